// How windows below the writing windows reach them: the write window for a new text, a
// comment, a footnote, a presentation or a message of the day, and the name dialog. The
// writing windows register their implementation at start-up; until then, and in programs
// without windows, a default that opens nothing and cancels every name dialog stands in.
//
// Every method is called on the window thread.
#pragma once

#include <QByteArray>
#include <QList>

#include <cstdint>
#include <memory>

namespace Core {

// What a new write window is to carry, queued in this order before ApplyPending.
struct TWriteRequest {
    QList<int32_t> recipients;    // AddRecipient
    QList<int32_t> comments;      // AddCommentTo
    QList<int32_t> footnotes;     // AddFootnoteTo
    QList<int32_t> presentations; // AddPresentationFor
    QList<int32_t> motds;         // AddMotdFor
    QByteArray initialSubject;
    bool focusBody = false;
};

class IWriteWindowOpener {
public:
    virtual ~IWriteWindowOpener() = default;
    // A new write window, filled, shown, ApplyPending called.
    virtual void OpenWriteWindow(const TWriteRequest &request) {}
    // The write window for the presentation of a conference or person: kinds 1 persons,
    // 2 conferences (the presentation conference is chosen from it).
    virtual void WritePresentation(int32_t conference, int kinds) {}
    virtual void WriteMessageOfTheDay(int32_t conference) {}
    // The name dialog: kinds 1 persons, 2 conferences, 3 both. The chosen number, -1 when
    // cancelled.
    virtual int32_t GetNameDialog(const QByteArray &caption, const QByteArray &initialText, int kinds)
    {
        return -1;
    }
};

// Null restores the default.
void RegisterWriteWindowOpener(std::shared_ptr<IWriteWindowOpener> opener);
// Never null.
std::shared_ptr<IWriteWindowOpener> WriteWindowOpener();

} // namespace Core
