// Links in shown texts: the numbers in header lines and whatever in a body looks like a
// text number, a conference or person number, a web address or a mail address. A detector
// inserts text into a text control with each link run underlined, records every link with
// its character positions, and acts on a link when the user follows it.
//
// Links are found with the program's own pattern engine, so which of two overlapping
// candidates wins is decided by its order of trying, not by another engine's.
#pragma once

#include <QPoint>

#include "core/regexp.h"

#include <QByteArray>
#include <QString>
#include <QTextCharFormat>
#include <QUrl>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class QTextCursor;
class QTextEdit;

enum TKomLinkKind : quint8 { klAddress = 0, klText = 1, klConference = 2 };

// One recorded link. The run covers [StartPos, EndPos) of the control's positions.
class TKomLink {
public:
    int32_t Number = 0; // 0 for an address
    quint8 Kind = klAddress;
    int32_t StartPos = 0;
    int32_t EndPos = 0;
    QString URL; // the address to open (addresses only)

    void SetNumber(int32_t number) { Number = number; }
    void SetKind(quint8 kind) { Kind = kind; }
    void SetPos(int32_t start, int32_t end)
    {
        StartPos = start;
        EndPos = end;
    }
    void SetURL(const QString &url) { URL = url; }
};

// Conference and person numbers are 16-bit on the wire and text numbers 32-bit; a number
// outside these never becomes a link (the server would act on another object).
constexpr int32_t MaxConfNo = 65535;
bool IsValidTextNo(qint64 number);
bool IsValidConfNo(qint64 number);

// The link detector of one view.
class TRichEditKomLinks {
public:
    TRichEditKomLinks();
    ~TRichEditKomLinks();
    TRichEditKomLinks(const TRichEditKomLinks &) = delete;
    TRichEditKomLinks &operator=(const TRichEditKomLinks &) = delete;

    // Remembers the control and empties the link list.
    void Attach(QTextEdit *edit);
    void Clear();
    void AddLink(int32_t start, int32_t end, quint8 kind, const QString &address, int32_t number);

    // Inserts an 8-bit text at the range's end with its links; the range ends after it.
    // Plain runs get the format given, links the same format underlined. Always false.
    bool InsertWithLinks(QTextCursor &range, const QByteArray &text, const QTextCharFormat &format);
    // One underlined run showing the display text (the number when the display is empty).
    void InsertTextLink(QTextCursor &range, int32_t textNo, const QByteArray &display,
                        const QTextCharFormat &format);
    void InsertConfLink(QTextCursor &range, int32_t confNo, const QByteArray &display,
                        const QTextCharFormat &format);
    void InsertURLLink(QTextCursor &range, const QByteArray &display, const QByteArray &address,
                       const QTextCharFormat &format);

    // The first recorded link whose run holds the position; null when none does.
    const TKomLink *FindLinkAt(int32_t position) const;
    // A text is shown in the reading window, a conference gone to, an address opened.
    void FollowLink(int32_t position);
    // The attached control's mouse events on its viewport: a link is followed on a left
    // release over the link the press was on, without a drag (a double click's second press
    // follows nothing); the pointer shows a hand over links. Never consumes the event.
    void HandleMouse(QEvent *event);

    TRegexpState Patterns;
    std::vector<std::unique_ptr<TKomLink>> Links;
    QTextEdit *Edit = nullptr;

private:
    int32_t mPressedLink = -1;
    QPoint mPressPoint;

    void InsertLink(QTextCursor &range, quint8 kind, int32_t number, const QByteArray &display,
                    const QByteArray &address, const QTextCharFormat &format);
};

// Idle detectors, so that views made and freed often do not compile the patterns each time.
// The caller of AcquireKomLinks empties the links it gets.
TRichEditKomLinks *AcquireKomLinks();
void ReleaseKomLinks(TRichEditKomLinks *links);

// Classifies a word the user selected. Both number answers are left as they were when the
// word is not that kind; callers start them at 0. May ask the server for a name and a
// text status.
void ClassifyLink(const QByteArray &word, bool &isText, bool &isConference, bool &isAddress,
                  QByteArray &address, int32_t &confNo, int32_t &textNo);

// --- the one way an address leaves the program ---------------------------------------------

// The address a followed link opens: a leading "URL:" (in any case) dropped; null when it
// is not an http, https, ftp or mailto address.
QUrl AddressToOpen(const QString &address);
// Opens the address when AddressToOpen accepts it, on the window thread; false when refused.
bool OpenURL(const QString &address);

// True when the address was handed to a program; false makes OpenURL say that none could be.
using TUrlOpener = std::function<bool(const QUrl &)>;
// Replaces what opens an accepted address (the desktop's handler by default); an empty
// function restores the default.
void SetUrlOpener(TUrlOpener opener);
