/*
 * Keeps one conference's status and fetches it from the server on demand, in two independent
 * parts: a basic one and a full one, each with its own loaded flag. A getter runs the load it
 * depends on, which returns at once when the flag is set, and then copies the field under the
 * object's lock. The apply methods fill the fields and set the flag, and Invalidate clears both
 * flags so that the next getter asks again. Locks are nested here, as when a load calls an apply
 * method that calls a setter, so the lock has to be recursive. Text number mappings are not held
 * in the object but passed on to the session cache's text map.
 */
#include "core/lyskomconference.h"

#include "core/globals.h"
#include "core/requests.h"
#include "platform/cp1252.h"

#include <QIODevice>
#include <QLocale>

// The date follows the default locale's short format while the time is fixed to 24 hours with
// seconds. A null value comes out as a single space, since both halves are then empty.
QByteArray DumpDateTime(const QDateTime &value)
{
    const QLocale locale;
    const QString text = locale.toString(value.date(), QLocale::ShortFormat) + QLatin1Char(' ')
                         + value.time().toString(QStringLiteral("HH:mm:ss"));
    return Platform::toCp1252(text);
}

namespace {

// A loaded status holds the name: the library's name cache keeps it, so that a row showing
// the conference (the window thread's conference list) never asks the server for it.
void keepName(int32_t conference, const ILKTransactionPtr &transaction)
{
    // A reply without a name leaves the cached name as it was.
    const QVariant name = GetReplyValue(transaction, "result.name");
    if (!name.isValid())
        return;
    // Storing names is an optional interface of the cache: with no cache, or one that lacks it,
    // nothing is stored.
    if (const auto names = std::dynamic_pointer_cast<ILKCachePrefetch>(GetCache()))
        names->StoreName(conference, VariantToText(name));
}

void line(QIODevice &file, const QByteArray &text)
{
    file.write(text);
    file.write("\n");
}

QByteArray number(const char *label, qint64 value)
{
    return QByteArray(label) + QByteArray::number(value);
}

} // namespace

// Prints the fields as they stand and sends no request. The two flags at the end tell which parts
// have been loaded.
void TLyskomConferenceBase::Dump(QIODevice &file)
{
    line(file, "---------------");
    line(file, number(" Conference number: ", mConfNo));
    line(file, " Name             : " + mName);
    line(file, " Creation time    : " + DumpDateTime(mCreationTime));
    line(file, " Last written     : " + DumpDateTime(mLastWritten));
    line(file, number(" mCreator         : ", mCreator));
    line(file, number(" mPresentation    : ", mPresentation));
    line(file, number(" mSupervisor      : ", mSupervisor));
    line(file, number(" mPermittedSubmitters : ", mPermittedSubmitters));
    line(file, number(" mSuperConf       : ", mSuperConf));
    line(file, number(" mMsgOfDay        : ", mMsgOfDay));
    line(file, number(" mGarbDays        : ", mGarbDays));
    line(file, number(" mMemberCount     : ", mMemberCount));
    line(file, number(" mLowestLocalText : ", mLowestLocalText));
    // No field holds the highest number, so it is derived: lowest 101 with 50 texts gives 150. The
    // sum is made in 64 bits so that it cannot overflow on the way.
    line(file, number(" mHighestLocalText: ", qint64(mLowestLocalText) + mTextCount - 1));
    line(file, number(" mTextCount       : ", mTextCount));
    line(file, " bULoaded         : " + DumpFlag(bULoaded));
    line(file, " bFullLoaded      : " + DumpFlag(bFullLoaded));
}

// The loads hold no lock across their request: a thread that only reads the fields (the
// window thread) is never held up by the server. Two loads at once both apply the same reply.
void TLyskomConference::LoadBasic()
{
    {
        TLockableGuard guard(*this);
        if (bULoaded)
            return;
    }
    // Taken before the request, so that a session change during the wait shows in the comparison
    // afterwards.
    const quint64 generation = SessionGeneration();
    ILKTransactionPtr transaction;
    // A failed request leaves the flag false: the getter returns the value already held, and the
    // next call asks again.
    if (!ExecuteRequest(78, QByteArray::number(mConfNo), &transaction))
        return;
    // A reply of an earlier session says nothing about this one.
    if (generation != SessionGeneration())
        return;
    // Done before the lock is taken, so the cache is not called with this conference locked.
    keepName(mConfNo, transaction);
    // The flag is tested again because another thread may have finished the same load during the
    // request. Its values, and changes made to them since, are then kept.
    TLockableGuard guard(*this);
    if (!bULoaded)
        ApplyBasicReply(transaction);
}

void TLyskomConference::ApplyBasicReply(const ILKTransactionPtr &transaction)
{
    TLockableGuard guard(*this);
    mName = VariantToText(GetReplyValue(transaction, "result.name"));
    const ILKCollectionPtr type = GetReplyNode(transaction, "result.type");
    mAllowAnonymous = GetNodeFlag(type, "allow_anonymous");
    mLetterbox = GetNodeFlag(type, "letterbox");
    mOriginal = GetNodeFlag(type, "original");
    mRdProt = GetNodeFlag(type, "rd_prot");
    mSecret = GetNodeFlag(type, "secret");
    // The reply gives a highest number but the object stores a count, so the result depends on the
    // lowest number held at this moment.
    SetHighestLocalNo(VariantToInt(GetReplyValue(transaction, "result.highest_local_no")));
    mGarbDays = VariantToInt(GetReplyValue(transaction, "result.nice"));
    bULoaded = true;
}

// Takes the same course as LoadBasic, with its own request and flag.
void TLyskomConference::LoadFull()
{
    {
        TLockableGuard guard(*this);
        if (bFullLoaded)
            return;
    }
    const quint64 generation = SessionGeneration();
    ILKTransactionPtr transaction;
    if (!ExecuteRequest(50, QByteArray::number(mConfNo), &transaction))
        return;
    if (generation != SessionGeneration())
        return;
    keepName(mConfNo, transaction);
    TLockableGuard guard(*this);
    if (!bFullLoaded)
        ApplyFullReply(transaction);
}

// Leaves mAllowAnonymous and bULoaded untouched, so IsLetterbox still sends the basic request
// after a full load, although mLetterbox is filled here too.
void TLyskomConference::ApplyFullReply(const ILKTransactionPtr &transaction)
{
    TLockableGuard guard(*this);
    const ILKCollectionPtr result = GetReplyNode(transaction, "result");
    mName = GetNodeText(result, "name");
    mLetterbox = GetNodeFlag(result, "type.letterbox");
    mOriginal = GetNodeFlag(result, "type.original");
    mRdProt = GetNodeFlag(result, "type.rd_prot");
    mSecret = GetNodeFlag(result, "type.secret");
    mCreationTime = DecodeLyskomTime(GetNodeValue(result, "creation_time"));
    mLastWritten = DecodeLyskomTime(GetNodeValue(result, "last_written"));
    mCreator = GetNodeInt(result, "creator");
    mPresentation = GetNodeInt(result, "presentation");
    mSupervisor = GetNodeInt(result, "supervisor");
    mPermittedSubmitters = GetNodeInt(result, "permitted_submitters");
    mSuperConf = GetNodeInt(result, "super_conf");
    mMsgOfDay = GetNodeInt(result, "msg_of_day");
    mGarbDays = GetNodeInt(result, "nice");
    mMemberCount = GetNodeInt(result, "no_of_members");
    mLowestLocalText = GetNodeInt(result, "first_local_no");
    SetTextCount(GetNodeInt(result, "no_of_texts"));
    bFullLoaded = true;
}

// Only the flags are cleared. The old values stay and are what the getters return if the next load
// fails.
void TLyskomConference::Invalidate()
{
    TLockableGuard guard(*this);
    bULoaded = false;
    bFullLoaded = false;
}

void TLyskomConference::SetHighestLocalNo(int32_t n)
{
    TLockableGuard guard(*this);
    // With lowest 101, a highest number of 150 gives 50 texts, and 100 gives 0, an empty
    // conference.
    mTextCount = int32_t(qint64(n) - mLowestLocalText + 1);
}

void TLyskomConference::SetTextCount(int32_t n)
{
    TLockableGuard guard(*this);
    mTextCount = n;
}

QByteArray TLyskomConference::Name()
{
    bool loaded;
    {
        TLockableGuard guard(*this);
        // Both replies carry the name, so either load will do and a full one saves the basic
        // request.
        loaded = bULoaded || bFullLoaded;
    }
    if (!loaded)
        LoadBasic();
    TLockableGuard guard(*this);
    return mName;
}

// The return type is that of the field, by value: the copy is made before the guard releases the
// lock. A getter may wait for the server when its part is not loaded.
#define BASIC_GETTER(Getter, field)                                                                         \
    decltype(TLyskomConferenceBase::field) TLyskomConference::Getter()                                     \
    {                                                                                                      \
        LoadBasic();                                                                                       \
        TLockableGuard guard(*this);                                                                       \
        return field;                                                                                      \
    }
#define FULL_GETTER(Getter, field)                                                                          \
    std::remove_const_t<decltype(TLyskomConferenceBase::field)> TLyskomConference::Getter()                \
    {                                                                                                      \
        LoadFull();                                                                                        \
        TLockableGuard guard(*this);                                                                       \
        return field;                                                                                      \
    }

BASIC_GETTER(IsLetterbox, mLetterbox)
BASIC_GETTER(IsOriginal, mOriginal)
FULL_GETTER(CreationTime, mCreationTime)
FULL_GETTER(LastWritten, mLastWritten)
FULL_GETTER(LowestLocalNo, mLowestLocalText)
FULL_GETTER(MemberCount, mMemberCount)
FULL_GETTER(MsgOfDay, mMsgOfDay)
FULL_GETTER(Presentation, mPresentation)
FULL_GETTER(SuperConf, mSuperConf)
FULL_GETTER(Supervisor, mSupervisor)
FULL_GETTER(TextCount, mTextCount)

int32_t TLyskomConference::HighestLocalNo()
{
    // If the full status was already in, a basic load here recomputes the count from the newly
    // received highest number. Otherwise the full load inside TextCount comes second and its count
    // stands.
    LoadBasic();
    const int32_t count = TextCount();
    TLockableGuard guard(*this);
    // The inverse of SetHighestLocalNo; an empty conference yields one less than its lowest
    // number.
    return int32_t(qint64(mLowestLocalText) + count - 1);
}

void TLyskomConference::AddFilteredSubject(const QByteArray &subject)
{
    TLockableGuard guard(*this);
    // Decoded before folding, so that letters outside ASCII match regardless of case as well.
    // IsSubjectFiltered must build its key in the same way, and it compares whole subjects, not
    // parts.
    mFilteredSubjects.emplace(Platform::fromCp1252(subject).toCaseFolded(), subject);
}

bool TLyskomConference::IsSubjectFiltered(const QByteArray &subject)
{
    TLockableGuard guard(*this);
    return mFilteredSubjects.count(Platform::fromCp1252(subject).toCaseFolded()) != 0;
}

// Returns 0 when there is no cache or no text map.
int32_t TLyskomConference::LocalToGlobal(int32_t localNo)
{
    // The local pointer keeps the cache alive while its map is in use.
    const ILKCachePtr cache = GetCache();
    const ILKTextMapPtr map = cache ? cache->GetTextMap() : nullptr;
    return map ? map->LocalToGlobal(mConfNo, localNo) : 0;
}

// Without a text map the pair is dropped silently.
void TLyskomConference::AddTextMapping(int32_t localNo, int32_t textNo)
{
    const ILKCachePtr cache = GetCache();
    if (const ILKTextMapPtr map = cache ? cache->GetTextMap() : nullptr)
        map->AddMapping(mConfNo, localNo, textNo);
}

// The range is passed on unchanged, so the text map decides how its ends are treated; 0 is
// returned when there is no map.
int32_t TLyskomConference::FindNextExistingText(int32_t from, int32_t to)
{
    const ILKCachePtr cache = GetCache();
    const ILKTextMapPtr map = cache ? cache->GetTextMap() : nullptr;
    return map ? map->FindNextExisting(mConfNo, from, to) : 0;
}

void TLyskomConference::Dump(QIODevice &file)
{
    TLyskomConferenceBase::Dump(file);
}
