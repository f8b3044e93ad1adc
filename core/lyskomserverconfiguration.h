// The personal settings store, kept on the server in the person's user area, in this
// program's section "Ombrel". The sections of other programs are kept as the exact bytes
// read and written back unchanged.
//
// User-area text: H(names) and, for every section in the same order, a blank and
// H(section text), where H is a Hollerith string and the names text holds a blank and
// H(name) per section. This program's section holds, per setting in key order, a blank,
// H(key), a blank, the value and a line feed; in values a line feed is written as the two
// characters "\n" and a backslash as "\\".
#pragma once

#include "core/lyskomconfiguration.h"

#include <tervax/tervax.h>

class TPostedAhead;

#include <QByteArray>
#include <QList>
#include <QMutex>

struct TUserAreaSection {
    QByteArray Name;
    // The section text as read (or as this program last built it).
    QByteArray Text;
};

enum class TUserAreaLoad { Loaded, NoUserArea, Failed };
enum class TUserAreaSave { Saved, NotRead, CreateFailed, SetFailed };

class TLyskomServerConfiguration : public TLyskomConfiguration {
public:
    static const QByteArray SectionName; // "Ombrel"

    TLyskomServerConfiguration();
    ~TLyskomServerConfiguration() override;

    void WriteString(const QByteArray &Name, const QByteArray &Value) override;
    QByteArray ReadString(const QByteArray &Name, const QByteArray &Default) override;

    // Replaces the sections by those of Text and copies this program's section (the first
    // whose name is "Ombrel" in any letter case) into the settings. Settings not in it keep
    // their values.
    void LoadUserArea(const QByteArray &Text);
    // The user-area text with the settings merged into this program's section, which is
    // appended when there is none. Other sections come back as read.
    QByteArray BuildUserArea();
    void ClearSections();
    // Empties the settings, the key bindings and the sections, and forgets whose user area
    // was read: a log-on starts from here.
    void Reset();

    // Fetches the person's user area (get-person-stat, get-text) and loads it. Only after
    // Loaded or NoUserArea may that person's user area be saved. On Failed the failed
    // transaction is given for the report and nothing is loaded.
    // Its waits are bounded by a Core::TServerWaitBound in force on the calling thread.
    TUserAreaLoad LoadUserAreaOfPerson(int PersonNo, ILKTransactionPtr *FailedTransaction = nullptr);
    // For a log-on that posted get-person-stat ahead: once its answer is in, posts the
    // user area's get-text ahead too, so that it travels with what else is posted then.
    static void PostUserAreaTextAhead(TPostedAhead &ahead, int PersonNo);
    // Saves the built user area as a new text (create-text-old) and makes it the person's
    // user area (set-user-area). NotRead, and nothing sent, unless this person's user area
    // was read in full since the last Reset: an unread one would be overwritten.
    TUserAreaSave SaveUserArea(int PersonNo, ILKTransactionPtr *FailedTransaction = nullptr);
    // Whether SaveUserArea would send anything for the person.
    bool CanSaveUserArea(int PersonNo) const;

    // The program's settings: key/value pairs, keys compared byte by byte.
    TSortedList mSettings;

private:
    // Sections of the last loaded user area in stored order, and whose it is.
    QList<TUserAreaSection> mSections;
    // Set when every section of the loaded text could be told apart, so that writing the
    // others back keeps them whole.
    bool mSectionsIntact = false;
    int mUserAreaPerson = 0;
    mutable QMutex mSectionsLock;
};

// The parts of the user-area text, for the store above and its tests.
namespace UserArea {
// Every pair in key order: blank, H(key), blank, escaped value, line feed.
QByteArray BuildSectionText(const QList<QPair<QByteArray, QByteArray>> &Pairs);
// The pairs of a section text in key order; of a key given twice the first stays.
QList<QPair<QByteArray, QByteArray>> ParseSectionText(const QByteArray &Text);
QByteArray EscapeValue(const QByteArray &Value);
QByteArray UnescapeValue(const QByteArray &Value);
// Splits a user area into its sections. *Intact (when given) tells whether every name and
// section text was a well-formed Hollerith string, with one text per name and nothing but
// blanks and line ends left over.
QList<TUserAreaSection> SplitSections(const QByteArray &Text, bool *Intact = nullptr);
QByteArray JoinSections(const QList<TUserAreaSection> &Sections);
} // namespace UserArea
