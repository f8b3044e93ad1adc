/*
 * Carries the settings between memory and one section of the user-area text. On loading,
 * SplitSections cuts the text into sections and ParseSectionText turns this program's own one into
 * pairs that go through WriteString into mSettings; on saving, BuildUserArea merges mSettings back
 * and JoinSections writes the whole text. The sections, their intact flag and the person they
 * belong to share mSectionsLock, while mSettings has its own lock. SaveUserArea sends nothing
 * unless a load for the same person came first and left the sections intact.
 */
#include "core/lyskomserverconfiguration.h"

#include "core/keybindings.h"

#include "core/requests.h"

#include <QDeadlineTimer>
#include <QMap>
#include <QMutexLocker>

const QByteArray TLyskomServerConfiguration::SectionName = "Ombrel";

// --- the user-area text -------------------------------------------------------------------

namespace UserArea {

namespace {

// Only separators (or nothing) from the 1-based position on.
bool OnlySeparatorsFrom(const QByteArray &Text, int Position)
{
    // A position past the end gives true, so the loops in SplitSections use this as their end test
    // and trailing blanks start no further item.
    for (int i = Position - 1; i < Text.size(); ++i) {
        const char c = Text.at(i);
        if (c != ' ' && c != '\n' && c != '\r' && c != '\t')
            return false;
    }
    return true;
}

} // namespace

// A line feed ends a pair in the section text, so a raw one inside a value would cut it short.
// Backslashes are doubled so that a value holding a backslash and an "n" does not come back as a
// line feed.
QByteArray EscapeValue(const QByteArray &Value)
{
    QByteArray escaped;
    escaped.reserve(Value.size());
    for (const char c : Value) {
        if (c == '\\')
            escaped += "\\\\";
        else if (c == '\n')
            escaped += "\\n";
        else
            escaped += c;
    }
    return escaped;
}

// Undoes EscapeValue in one pass from left to right, skipping the second character of each pair: a
// doubled backslash followed by "n" gives one backslash and "n", where two separate replacements
// could make a line feed of it. A backslash before another character, or at the very end, stays as
// it is.
QByteArray UnescapeValue(const QByteArray &Value)
{
    QByteArray value;
    value.reserve(Value.size());
    for (int i = 0; i < Value.size(); ++i) {
        const char c = Value.at(i);
        if (c == '\\' && i + 1 < Value.size()) {
            const char next = Value.at(i + 1);
            if (next == 'n') {
                value += '\n';
                ++i;
                continue;
            }
            if (next == '\\') {
                value += '\\';
                ++i;
                continue;
            }
        }
        value += c;
    }
    return value;
}

QByteArray BuildSectionText(const QList<QPair<QByteArray, QByteArray>> &Pairs)
{
    // Inserting replaces an earlier value, so the last pair of a key wins; BuildUserArea relies on
    // this. The map also gives the key order.
    QMap<QByteArray, QByteArray> sorted;
    for (const auto &pair : Pairs)
        sorted.insert(pair.first, pair.second);
    QByteArray text;
    for (auto it = sorted.cbegin(); it != sorted.cend(); ++it)
        text += ' ' + ToHollerith(it.key()) + ' ' + EscapeValue(it.value()) + '\n';
    return text;
}

QList<QPair<QByteArray, QByteArray>> ParseSectionText(const QByteArray &Text)
{
    QMap<QByteArray, QByteArray> pairs;
    int position = 1;
    while (position <= Text.size()) {
        QByteArray key;
        ReadHollerith(Text, position, key);
        // Exactly one blank separates key and value; further blanks belong to the value.
        if (position <= Text.size() && Text.at(position - 1) == ' ')
            ++position;
        const int end = Text.indexOf('\n', position - 1);
        // A last pair without a line feed runs to the end of the text.
        const int valueEnd = end < 0 ? Text.size() : end;
        const QByteArray value = Text.mid(position - 1, valueEnd - (position - 1));
        // valueEnd counts from 0 and position from 1: with the line feed at index 6, the next pair
        // starts at index 7, which is position 8.
        position = valueEnd + 2;
        if (!pairs.contains(key))
            pairs.insert(key, UnescapeValue(value));
    }
    QList<QPair<QByteArray, QByteArray>> list;
    for (auto it = pairs.cbegin(); it != pairs.cend(); ++it)
        list.append({it.key(), it.value()});
    return list;
}

QList<TUserAreaSection> SplitSections(const QByteArray &Text, bool *Intact)
{
    bool intact = true;
    QList<TUserAreaSection> sections;
    int position = 1;
    if (!OnlySeparatorsFrom(Text, position)) {
        QByteArray names;
        // The read stands before "&& intact" so that it runs, and moves the position on, even
        // after an earlier failure. The same holds for the reads below.
        intact = ReadHollerith(Text, position, names) && intact;
        int namePosition = 1;
        while (!OnlySeparatorsFrom(names, namePosition)) {
            TUserAreaSection section;
            intact = ReadHollerith(names, namePosition, section.Name) && intact;
            sections.append(section);
        }
        int count = 0;
        while (!OnlySeparatorsFrom(Text, position)) {
            QByteArray text;
            intact = ReadHollerith(Text, position, text) && intact;
            if (count < sections.size())
                sections[count].Text = text;
            else
                intact = false; // a text without a name is dropped
            ++count;
        }
        // Names left without a text keep an empty one, but the result no longer counts as intact.
        if (count < sections.size())
            intact = false;
    }
    if (Intact)
        *Intact = intact;
    return sections;
}

// The inverse of SplitSections for intact sections. One section "Ombrel" with the text "ab" gives
// the names text " 6HOmbrel", 9 bytes long, and so "9H 6HOmbrel 2Hab".
QByteArray JoinSections(const QList<TUserAreaSection> &Sections)
{
    QByteArray names;
    for (const TUserAreaSection &section : Sections)
        names += ' ' + ToHollerith(section.Name);
    QByteArray text = ToHollerith(names);
    for (const TUserAreaSection &section : Sections)
        text += ' ' + ToHollerith(section.Text);
    return text;
}

} // namespace UserArea

// --- the store ------------------------------------------------------------------------------

namespace {

int FindOwnSection(const QList<TUserAreaSection> &Sections)
{
    for (int i = 0; i < Sections.size(); ++i) {
        // Ignoring letter case finds a section stored as "OMBREL" too, instead of having
        // BuildUserArea append a second one.
        if (Sections[i].Name.compare(TLyskomServerConfiguration::SectionName, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

} // namespace

TLyskomServerConfiguration::TLyskomServerConfiguration() : mSettings(true) {}

TLyskomServerConfiguration::~TLyskomServerConfiguration()
{
    ClearSections();
}

void TLyskomServerConfiguration::WriteString(const QByteArray &Name, const QByteArray &Value)
{
    // Find and Add stay under one lock, so that another writer cannot add the same key between
    // them.
    mSettings.Lock();
    int index = 0;
    if (mSettings.Find(TSortedStringStringItem(Name, QByteArray()), index))
        static_cast<TSortedStringStringItem &>(*mSettings.Get(index)).mValue = Value;
    else
        mSettings.Add(std::make_shared<TSortedStringStringItem>(Name, Value));
    mSettings.Unlock();
}

QByteArray TLyskomServerConfiguration::ReadString(const QByteArray &Name, const QByteArray &Default)
{
    // Default is given only when the key is missing; a setting stored as empty reads as empty.
    QByteArray value = Default;
    mSettings.Lock();
    int index = 0;
    if (mSettings.Find(TSortedStringStringItem(Name, QByteArray()), index))
        value = static_cast<TSortedStringStringItem &>(*mSettings.Get(index)).mValue;
    mSettings.Unlock();
    return value;
}

void TLyskomServerConfiguration::LoadUserArea(const QByteArray &Text)
{
    bool intact = false;
    const QList<TUserAreaSection> sections = UserArea::SplitSections(Text, &intact);
    {
        // The lock covers only the replacement. The settings below are written from the local
        // copy, so the settings lock is not taken inside this one here.
        QMutexLocker locker(&mSectionsLock);
        mSections = sections;
        mSectionsIntact = intact;
    }
    const int own = FindOwnSection(sections);
    if (own < 0)
        return;
    for (const auto &pair : UserArea::ParseSectionText(sections[own].Text))
        WriteString(pair.first, pair.second);
}

QByteArray TLyskomServerConfiguration::BuildUserArea()
{
    // Held until the text is joined, with the settings lock taken inside it; code that needs both
    // must keep this order.
    QMutexLocker locker(&mSectionsLock);
    int own = FindOwnSection(mSections);
    if (own < 0) {
        mSections.append({SectionName, QByteArray()});
        own = int(mSections.size()) - 1;
    }
    // The stored pairs come first, so keys that mSettings lacks survive: stored A=1 and B=2 with
    // the setting B=3 give A=1 and B=3.
    QList<QPair<QByteArray, QByteArray>> pairs = UserArea::ParseSectionText(mSections[own].Text);
    mSettings.Lock();
    for (int i = 0; i < mSettings.Count(); ++i) {
        const auto &item = static_cast<const TSortedStringStringItem &>(*mSettings.Get(i));
        pairs.append({item.mKey, item.mValue}); // later pairs win in BuildSectionText
    }
    mSettings.Unlock();
    mSections[own].Text = UserArea::BuildSectionText(pairs);
    return UserArea::JoinSections(mSections);
}

void TLyskomServerConfiguration::ClearSections()
{
    QMutexLocker locker(&mSectionsLock);
    mSections.clear();
    // Makes CanSaveUserArea refuse until a user area is loaded again, since saving now would drop
    // the other programs' sections.
    mSectionsIntact = false;
}

void TLyskomServerConfiguration::Reset()
{
    mSettings.Clear();
    // Empty settings mean no stored "Keymapping2": the default keys, as loading such a
    // user area gives. A person without a user area must still be able to read.
    mKeymapping.Lock();
    mKeymapping.Clear();
    SetDefaultKeyBindings(mKeymapping);
    mKeymapping.Unlock();
    QMutexLocker locker(&mSectionsLock);
    mSections.clear();
    mSectionsIntact = false;
    mUserAreaPerson = 0;
}

namespace {
int userAreaOf(const ILKTransactionPtr &personStat)
{
    return VariantToInt(GetReplyValue(personStat, "result.user_area"));
}
// The whole text: a cut one would lose its end when written back.
QByteArray userAreaTextArguments(int userArea)
{
    return QByteArray::number(userArea) + " 0 2147483647";
}
} // namespace

void TLyskomServerConfiguration::PostUserAreaTextAhead(TPostedAhead &ahead, int PersonNo)
{
    // Only looks at the get-person-stat already posted. If it is absent, late or failed, nothing
    // is posted here, and LoadUserAreaOfPerson still makes its own requests and reports the
    // failure.
    const ILKTransactionPtr personStat = ahead.Peek(49, QByteArray::number(PersonNo));
    if (!personStat || !personStat->WaitUnlock(Tervax::DefaultExecuteTimeoutMs) || personStat->Failed())
        return;
    if (const int userArea = userAreaOf(personStat); userArea != 0)
        ahead.Post(25, userAreaTextArguments(userArea));
}

TUserAreaLoad TLyskomServerConfiguration::LoadUserAreaOfPerson(int PersonNo, ILKTransactionPtr *FailedTransaction)
{
    auto fail = [&](const ILKTransactionPtr &transaction) {
        QMutexLocker locker(&mSectionsLock);
        // With no person recorded, saving is refused until a later load succeeds.
        mUserAreaPerson = 0;
        if (FailedTransaction)
            *FailedTransaction = transaction;
        return TUserAreaLoad::Failed;
    };
    ILKTransactionPtr transaction;
    if (!ExecuteRequest(49, QByteArray::number(PersonNo), &transaction))
        return fail(transaction);
    const int userArea = userAreaOf(transaction);
    if (userArea == 0) {
        QMutexLocker locker(&mSectionsLock);
        mSections.clear();
        // No user area means there is nothing to lose, so the empty list counts as intact and the
        // first save may create one.
        mSectionsIntact = true;
        mUserAreaPerson = PersonNo;
        return TUserAreaLoad::NoUserArea;
    }
    if (!ExecuteRequest(25, userAreaTextArguments(userArea), &transaction))
        return fail(transaction);
    LoadUserArea(VariantToText(GetReplyValue(transaction, "result")));
    QMutexLocker locker(&mSectionsLock);
    // Recorded only after the text is loaded. Loaded is returned even for a text that was not
    // intact; CanSaveUserArea then still refuses.
    mUserAreaPerson = PersonNo;
    return TUserAreaLoad::Loaded;
}

bool TLyskomServerConfiguration::CanSaveUserArea(int PersonNo) const
{
    QMutexLocker locker(&mSectionsLock);
    return PersonNo != 0 && mUserAreaPerson == PersonNo && mSectionsIntact;
}

TUserAreaSave TLyskomServerConfiguration::SaveUserArea(int PersonNo, ILKTransactionPtr *FailedTransaction)
{
    // Checks under mSectionsLock and releases it before BuildUserArea, which locks the same
    // non-recursive mutex.
    if (!CanSaveUserArea(PersonNo))
        return TUserAreaSave::NotRead;
    const QByteArray userArea = BuildUserArea();
    ILKTransactionPtr transaction;
    // The new text is created first because set-user-area needs its number. On CreateFailed the
    // second request is never sent.
    if (!ExecuteRequest(28, ToHollerith(userArea) + " 0 { }", &transaction)) {
        if (FailedTransaction)
            *FailedTransaction = transaction;
        return TUserAreaSave::CreateFailed;
    }
    const int textNo = VariantToInt(GetReplyValue(transaction, "result"));
    if (!ExecuteRequest(57, QByteArray::number(PersonNo) + ' ' + QByteArray::number(textNo), &transaction)) {
        if (FailedTransaction)
            *FailedTransaction = transaction;
        return TUserAreaSave::SetFailed;
    }
    return TUserAreaSave::Saved;
}
