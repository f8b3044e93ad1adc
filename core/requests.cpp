/*
 * Builds the argument texts of numbered requests, sends them and reads values out of the reply
 * trees. A request passes from an argument builder through MakeRequest to PostRequest or
 * ExecuteRequest, and its reply is read by path from GetReplyRoot, which puts an error tree where
 * there is no reply. Two thread-local chains steer the sending: the time left for server waits,
 * and requests posted early that ExecuteRequest by number collects instead of sending again.
 * Objects on either chain must be destroyed in reverse order of construction, on the thread that
 * made them.
 */
#include "core/requests.h"

#include "core/globals.h"
#include "platform/threads.h"

#include <QDate>
#include <QElapsedTimer>
#include <QThread>
#include <QTime>
#include <QTimeZone>

#include <cstring>

#include <algorithm>

// --- argument texts --------------------------------------------------------------------

QByteArray ToHollerith(const QByteArray &text)
{
    // The length counts bytes, not characters, so the text may itself hold spaces or an H: "abc"
    // becomes "3Habc" and an empty text "0H".
    return QByteArray::number(text.size()) + 'H' + text;
}

void FromHollerith(const QByteArray &text, int &last, QByteArray &result)
{
    // The first H ends the length. On return last is the number of bytes used up, so the rest of
    // the text starts at that 0-based index; 0 means that no H was found. For "3Habcd" h is 1,
    // result is "abc" and last is 5.
    const qsizetype h = text.indexOf('H');
    if (h < 0) {
        last = 0;
        result.clear();
        return;
    }
    bool ok = false;
    qlonglong n = text.left(h).toLongLong(&ok, 10);
    // A negative or unreadable length takes nothing; a length beyond the text takes the rest.
    if (!ok || n < 0)
        n = 0;
    const qsizetype available = text.size() - (h + 1);
    // The minimum is taken in 64 bits before narrowing, so a huge length cannot wrap. "9Hab" has 2
    // bytes available, giving "ab" and last 4.
    const qsizetype taken = qsizetype(qMin<qlonglong>(n, available));
    result = text.mid(h + 1, taken);
    last = int(h + 1 + taken);
}

bool ReadHollerith(const QByteArray &text, int &position, QByteArray &result)
{
    // position is 1-based on entry and on return, where it names the byte after the argument read,
    // so repeated calls walk through a list. In "3Habc 2Hde" a call with 1 gives "abc" and moves
    // position to 6, the space; the next call skips it, gives "de" and leaves 11, one past the
    // end.
    const qsizetype size = text.size();
    qsizetype start = position < 1 ? 0 : qsizetype(position) - 1; // 0-based
    qsizetype p = start;
    while (p < size && text.at(p) == ' ')
        ++p;
    const qsizetype h = p < size ? text.indexOf('H', p) : -1;
    if (h < 0) {
        // Without an H there is no length to go by: the whole remainder, leading spaces included,
        // is handed over and position moves past the end, so a loop over the arguments comes to a
        // stop.
        result = start < size ? text.mid(start) : QByteArray();
        position = int(size + 1);
        return false;
    }
    // Each byte counts as its code minus that of "0"; capped so that no text overflows it.
    constexpr qint64 cap = qint64(1) << 40;
    qint64 length = 0;
    // An H with nothing before it counts as length 0 and as malformed. The return value only
    // reports the form; result and position are set either way.
    bool wellFormed = h > p;
    for (qsizetype i = p; i < h; ++i) {
        const char c = text.at(i);
        if (c < '0' || c > '9')
            wellFormed = false;
        // A byte that is not a digit still enters the sum, so a bad length gives a definite
        // result. For "-3H" the sum goes to -3 and then -27, which takes nothing.
        length = length * 10 + (c - '0');
        // With the sum held within 2^40 after each byte, the next multiplication by 10 stays far
        // inside 64 bits.
        length = qBound(-cap, length, cap);
    }
    if (length > 0) {
        const qsizetype available = size - (h + 1);
        const qsizetype taken = qsizetype(qMin<qint64>(length, available));
        // Fewer bytes than announced: what is there is still returned, but the argument is
        // reported as malformed. "5Hab" gives "ab" and false.
        if (taken < length)
            wellFormed = false;
        result = text.mid(h + 1, taken);
        // The first + 1 steps over the H, the second turns the 0-based index into a 1-based
        // position.
        position = int(h + 1 + taken + 1);
    } else {
        result.clear();
        position = int(h + 2);
    }
    return wellFormed;
}

QByteArray BoolToText(bool value)
{
    return value ? QByteArrayLiteral("1") : QByteArrayLiteral("0");
}

QByteArray ArrayToText(const QList<QByteArray> &elements)
{
    // The count comes first, then the elements between braces, each after one space: two elements
    // a and b give "2 { a b }" and an empty list "0 { }". Elements go in as they are, so texts
    // must already have been through ToHollerith.
    QByteArray out = QByteArray::number(elements.size()) + " {";
    for (const QByteArray &e : elements)
        out += ' ' + e;
    out += " }";
    return out;
}

QByteArray IntArrayToText(const QList<int> &numbers)
{
    QList<QByteArray> elements;
    elements.reserve(numbers.size());
    for (int n : numbers)
        elements.append(QByteArray::number(n));
    return ArrayToText(elements);
}

QByteArray BitsToText(std::initializer_list<bool> bits)
{
    // One digit per flag in the order given, with neither count nor separator: true, false, true
    // gives "101".
    QByteArray out;
    for (bool b : bits)
        out += b ? '1' : '0';
    return out;
}

QByteArray BitsToText(const QList<bool> &bits)
{
    QByteArray out;
    for (bool b : bits)
        out += b ? '1' : '0';
    return out;
}

QByteArray JoinArguments(const QList<QByteArray> &parameters)
{
    QByteArray out;
    for (const QByteArray &p : parameters) {
        // The space depends on what has been written so far, not on the index. Empty parameters at
        // the front therefore leave no space, while an empty one further on leaves two in a row.
        if (!out.isEmpty())
            out += ' ';
        out += p;
    }
    return out;
}

// --- making requests -------------------------------------------------------------------

ILKTransactionPtr MakeRequest(int number, const QByteArray &arguments)
{
    ITervaxFactory *factory = GetTervaxFactory();
    ILKTransactionPtr transaction = factory ? factory->CreateTransaction() : nullptr;
    // Callers use the result without a null check, so a missing factory or transaction yields a
    // local transaction that has already failed, with error_no -1 as its reply.
    if (!transaction)
        return std::make_shared<Core::LocalTransaction>(number, arguments, Core::makeErrorReply(-1), true);
    transaction->SetRequest(number);
    transaction->SetArguments(arguments);
    return transaction;
}

namespace {
// Innermost bound of this thread; the enclosing ones are reached through mOuter.
thread_local Core::TServerWaitBound *waitBound = nullptr;

int loopLevel()
{
    // QThread::loopLevel may only be asked of the current thread, which is why bounds and their
    // checks stay on one thread.
    QThread *thread = QThread::currentThread();
    return thread ? thread->loopLevel() : 0;
}
} // namespace

namespace Core {

TServerWaitBound::TServerWaitBound(int boundMs, bool onlyOnWindowThread)
{
    // A bound skipped here is not linked into the chain, and the destructor leaves the chain alone
    // unless mActive is set.
    if (onlyOnWindowThread && !Platform::isWindowThread())
        return;
    mActive = true;
    mLeft = std::max(boundMs, 0);
    mLevel = loopLevel();
    mOuter = waitBound;
    // An inner bound can shorten the time but not extend it: with 3000 ms left outside, a new
    // bound of 5000 starts at 3000. A bound from another loop level is not in force here and so
    // does not limit this one.
    if (mOuter && mOuter->mLevel == mLevel && mOuter->mLeft < mLeft)
        mLeft = mOuter->mLeft;
    waitBound = this;
}

TServerWaitBound::~TServerWaitBound()
{
    // Puts back the bound that was current at construction, which is right only if bounds end in
    // the reverse order of their making.
    if (mActive)
        waitBound = mOuter;
}

// A bound is in force only in the event loop it was made in: a command that runs inside a
// nested loop (a box's) is not the bound's command.
int ServerWaitRemainingMs(int unbounded)
{
    // unbounded is what the caller gets when no bound is in force. ExecuteRequest treats a
    // negative result as no limit.
    if (!waitBound || waitBound->mLevel != loopLevel())
        return unbounded;
    // A non-negative unbounded also acts as a ceiling: with 8000 ms left and unbounded at 5000 the
    // answer is 5000. A negative one must be kept out of the minimum, or it would win and then be
    // clamped to 0, as if the time were spent.
    const qint64 left = unbounded >= 0 ? std::min<qint64>(waitBound->mLeft, unbounded) : waitBound->mLeft;
    return int(std::clamp<qint64>(left, 0, Tervax::DefaultExecuteTimeoutMs));
}

void ChargeServerWait(qint64 ms)
{
    const int level = loopLevel();
    // The wait is charged to each enclosing bound of the same loop level, since the time passed
    // for them too. With 10000 ms left outside and 4000 inside, a wait of 1500 leaves 8500 and
    // 2500. The walk stops at the first bound of another level.
    for (TServerWaitBound *bound = waitBound; bound && bound->mLevel == level; bound = bound->mOuter)
        bound->mLeft = std::max<qint64>(bound->mLeft - ms, 0);
}

} // namespace Core

bool ExecuteRequest(const ILKTransactionPtr &transaction)
{
    if (!transaction)
        return false;
    // A local transaction has no server side. It must be caught before the connection is used, and
    // its outcome is already known.
    if (dynamic_cast<Core::LocalTransaction *>(transaction.get()))
        return !transaction->Failed();
    const ILKCommunicationPtr communication = GetCommunication();
    if (!communication)
        return false;
    const int bound = Core::ServerWaitRemainingMs();
    if (bound < 0) {
        communication->Execute(transaction);
        return transaction->IsComplete() && !transaction->Failed();
    }
    // Under a bound: once it is spent a request is not sent at all (it fails as timed out),
    // so nothing the command asks for after the failure reaches the server later.
    transaction->Lock();
    // Lock has been called before this Post, as in TPostedAhead, so that the wait is prepared
    // before an answer can come in. Keep that order.
    if (bound > 0)
        communication->Post(transaction);
    QElapsedTimer waited;
    waited.start();
    transaction->WaitUnlock(bound);
    Core::ChargeServerWait(waited.elapsed());
    // The outcome is read from the transaction, not from what WaitUnlock returned: success needs
    // an answer that is complete and is not a failure.
    return transaction->IsComplete() && !transaction->Failed();
}

namespace {
// Innermost TPostedAhead of this thread; Peek and Take go on to the outer ones through mOuter.
thread_local TPostedAhead *postedAhead = nullptr;
} // namespace

TPostedAhead::TPostedAhead() : mOuter(postedAhead)
{
    // From here on ExecuteRequest by number looks in this object first, until the destructor puts
    // the outer one back.
    postedAhead = this;
}

TPostedAhead::~TPostedAhead()
{
    postedAhead = mOuter;
}

void TPostedAhead::Post(int number, const QByteArray &arguments)
{
    ILKTransactionPtr t = MakeRequest(number, arguments);
    t->Lock();
    // Only a request that really went out is filed. Otherwise a later ExecuteRequest would wait
    // for an answer to something that was never sent, instead of trying anew.
    if (PostRequest(t))
        mEntries[{number, arguments}].append(t);
}

bool TPostedAhead::ConnectWith(const ILKCommunicationPtr &communication,
                               const QList<QPair<int, QByteArray>> &requests)
{
    if (!communication)
        return false;
    QList<ILKTransactionPtr> transactions;
    for (const auto &[number, arguments] : requests) {
        ILKTransactionPtr t = MakeRequest(number, arguments);
        // Local transactions cannot be sent, so they are neither filed nor handed to the
        // connection; ExecuteRequest will make a fresh request when asked for them.
        if (dynamic_cast<Core::LocalTransaction *>(t.get()))
            continue;
        t->Lock();
        transactions.append(t);
        // Filed under the number and the exact argument bytes. A later request matches only if its
        // text is the same to the last space, so both sides should build it with the same
        // function.
        mEntries[{number, arguments}].append(t);
    }
    return communication->ConnectWith(transactions);
}

ILKTransactionPtr TPostedAhead::Peek(int number, const QByteArray &arguments) const
{
    // Leaves the entry in place, so the same transaction can still be taken afterwards. Null means
    // that neither this object nor an outer one holds such a request.
    if (const auto it = mEntries.constFind({number, arguments}); it != mEntries.cend() && !it->isEmpty())
        return it->first();
    return mOuter ? mOuter->Peek(number, arguments) : nullptr;
}

ILKTransactionPtr TakePostedAhead(int number, const QByteArray &arguments)
{
    return postedAhead ? postedAhead->Take(number, arguments) : nullptr;
}

ILKTransactionPtr TPostedAhead::Take(int number, const QByteArray &arguments)
{
    if (const auto it = mEntries.find({number, arguments}); it != mEntries.end()) {
        // Requests with equal number and arguments are handed out in the order they were posted.
        // The key goes with its last transaction, which keeps each list found here non-empty, as
        // takeFirst requires.
        ILKTransactionPtr transaction = it->takeFirst();
        if (it->isEmpty())
            mEntries.erase(it);
        return transaction;
    }
    return mOuter ? mOuter->Take(number, arguments) : nullptr;
}

bool ExecuteRequest(int number, const QByteArray &arguments, ILKTransactionPtr *transaction)
{
    if (postedAhead) {
        // Taking removes the entry, so one early request serves one call; a second identical call
        // sends a new request unless it was posted twice.
        if (ILKTransactionPtr posted = postedAhead->Take(number, arguments)) {
            // Set before the wait, so the caller has the transaction to read an error from even
            // when this returns false.
            if (transaction)
                *transaction = posted;
            QElapsedTimer waited;
            waited.start();
            // The default timeout is passed as the unbounded value, so this wait has a limit even
            // when no TServerWaitBound is in force.
            posted->WaitUnlock(Core::ServerWaitRemainingMs(Tervax::DefaultExecuteTimeoutMs));
            Core::ChargeServerWait(waited.elapsed());
            return posted->IsComplete() && !posted->Failed();
        }
    }
    ILKTransactionPtr t = MakeRequest(number, arguments);
    if (transaction)
        *transaction = t;
    return ExecuteRequest(t);
}

bool PostRequest(const ILKTransactionPtr &transaction)
{
    // True means that the request was handed to the connection, not that it was answered. Null and
    // local transactions are turned down here, so callers can tell that no answer will follow.
    if (!transaction || dynamic_cast<Core::LocalTransaction *>(transaction.get()))
        return false;
    const ILKCommunicationPtr communication = GetCommunication();
    if (!communication)
        return false;
    communication->Post(transaction);
    return true;
}

// --- conference and user requests ------------------------------------------------------

namespace Core {

namespace {

QByteArray numbers(std::initializer_list<qint64> values)
{
    QByteArray out;
    for (qint64 value : values) {
        // A number is never an empty text, so this test is false only for the first value: 7 and
        // 12 give "7 12".
        if (!out.isEmpty())
            out += ' ';
        out += QByteArray::number(value);
    }
    return out;
}

} // namespace

ILKTransactionPtr ChangeNameRequest(int32_t conference, const QByteArray &newName)
{
    // Conference 6 with the new name "Ab" gives "6 2HAb".
    return MakeRequest(3, numbers({conference}) + ' ' + ToHollerith(newName));
}

ILKTransactionPtr CreatePersonOldRequest(const QByteArray &name, const QByteArray &password)
{
    return MakeRequest(5, ToHollerith(name) + ' ' + ToHollerith(password));
}

ILKTransactionPtr SetPasswdRequest(int32_t person, const QByteArray &oldPassword, const QByteArray &newPassword)
{
    // The old password goes before the new one. Both parameters have the same type, so the
    // compiler does not notice a swap.
    return MakeRequest(8, numbers({person}) + ' ' + ToHollerith(oldPassword) + ' ' + ToHollerith(newPassword));
}

ILKTransactionPtr QueryReadTextsOldRequest(int32_t person, int32_t conference)
{
    // The person comes first here, while the member requests below put the conference first.
    return MakeRequest(9, numbers({person, conference}));
}

ILKTransactionPtr CreateConfOldRequest(const QByteArray &name, const QByteArray &typeBits)
{
    // typeBits goes in unchanged and without a length, in the form BitsToText makes.
    return MakeRequest(10, ToHollerith(name) + ' ' + typeBits);
}

ILKTransactionPtr DeleteConfRequest(int32_t conference)
{
    return MakeRequest(11, numbers({conference}));
}

ILKTransactionPtr AddMemberOldRequest(int32_t conference, int32_t person, int priority, int position)
{
    return MakeRequest(14, numbers({conference, person, priority, position}));
}

ILKTransactionPtr SubMemberRequest(int32_t conference, int32_t person)
{
    return MakeRequest(15, numbers({conference, person}));
}

ILKTransactionPtr SetEtcMotdRequest(int32_t conference, int32_t textNo)
{
    return MakeRequest(17, numbers({conference, textNo}));
}

ILKTransactionPtr SetUnreadRequest(int32_t conference, int32_t unread)
{
    return MakeRequest(40, numbers({conference, unread}));
}

ILKTransactionPtr GetConfStatRequest(int32_t conference)
{
    return MakeRequest(91, numbers({conference}));
}

} // namespace Core

// --- reading replies -------------------------------------------------------------------

ILKCollectionPtr GetReplyRoot(const ILKTransactionPtr &transaction)
{
    ILKCollectionPtr root = transaction ? transaction->GetResponse() : nullptr;
    // The result is never null, so readers need no check of their own: a null transaction, or one
    // without a response, reads as a reply with error_no -1.
    return root ? root : Core::makeErrorReply(-1);
}

QVariant GetReplyValue(const ILKTransactionPtr &transaction, const QByteArray &path)
{
    return GetNodeValue(GetReplyRoot(transaction), path);
}

ILKCollectionPtr GetReplyNode(const ILKTransactionPtr &transaction, const QByteArray &path)
{
    return GetNodeChild(GetReplyRoot(transaction), path);
}

QVariant GetNodeValue(const ILKCollectionPtr &node, const QByteArray &path)
{
    return node ? node->GetValue(path) : QVariant();
}

ILKCollectionPtr GetNodeChild(const ILKCollectionPtr &node, const QByteArray &path)
{
    // A value that is not a node converts to a null pointer, as does a missing one. The helpers
    // here accept a null node, so look-ups can be chained without checks in between.
    return GetNodeValue(node, path).value<ILKCollectionPtr>();
}

QVariant GetNodeItem(const ILKCollectionPtr &node, int index)
{
    // An index outside the node gives an invalid QVariant, the same answer as for a null node.
    if (!node || index < 0 || index >= node->GetCount())
        return QVariant();
    return node->GetItem(index);
}

ILKCollectionPtr GetNodeItemNode(const ILKCollectionPtr &node, int index)
{
    return GetNodeItem(node, index).value<ILKCollectionPtr>();
}

int GetNodeCount(const ILKCollectionPtr &node)
{
    return node ? node->GetCount() : 0;
}

bool NodeHasField(const ILKCollectionPtr &node, const QByteArray &name)
{
    return node && node->IndexOf(name) >= 0;
}

int VariantToInt(const QVariant &value)
{
    // Reply values that arrive as bytes are parsed as decimal, with surrounding blanks allowed: "
    // 42 " gives 42. "4x", a missing value or a number too large for int gives 0, so a caller
    // cannot tell these from a real 0.
    if (value.typeId() == QMetaType::QByteArray) {
        // Read in place: no trimmed copy.
        bool ok = false;
        // The cast is valid only because the type was checked just above, and the pointer only as
        // long as value lives.
        const QByteArray *bytes = static_cast<const QByteArray *>(value.constData());
        const int n = QByteArrayView(*bytes).trimmed().toInt(&ok, 10);
        return ok ? n : 0;
    }
    bool ok = false;
    const int n = value.toInt(&ok);
    return ok ? n : 0;
}

QByteArray VariantToText(const QVariant &value)
{
    if (value.typeId() == QMetaType::QByteArray)
        return value.toByteArray();
    // Nodes and missing values read as an empty text; other types, such as an int, are converted
    // to their text form.
    if (!value.isValid() || value.canConvert<ILKCollectionPtr>())
        return QByteArray();
    return value.toByteArray();
}

bool VariantToFlag(const QVariant &value)
{
    // Only the exact text "1" is true; "0", "2", " 1" and a missing field are false.
    return VariantToText(value) == "1";
}

int GetNodeInt(const ILKCollectionPtr &node, const QByteArray &path)
{
    return VariantToInt(GetNodeValue(node, path));
}

// path is borrowed rather than copied: it must be non-null, end in a zero byte and stay alive
// during the call. String literals meet this.
QVariant GetNodeValue(const ILKCollectionPtr &node, const char *path)
{
    // The name is not copied for the look-up.
    return GetNodeValue(node, QByteArray::fromRawData(path, qsizetype(std::strlen(path))));
}

int GetNodeInt(const ILKCollectionPtr &node, const char *path)
{
    return VariantToInt(GetNodeValue(node, path));
}

QByteArray GetNodeText(const ILKCollectionPtr &node, const char *path)
{
    return VariantToText(GetNodeValue(node, path));
}

bool GetNodeFlag(const ILKCollectionPtr &node, const char *path)
{
    return VariantToFlag(GetNodeValue(node, path));
}

QByteArray GetNodeText(const ILKCollectionPtr &node, const QByteArray &path)
{
    return VariantToText(GetNodeValue(node, path));
}

bool GetNodeFlag(const ILKCollectionPtr &node, const QByteArray &path)
{
    return VariantToFlag(GetNodeValue(node, path));
}

QDateTime DecodeLyskomTime(const QVariant &value)
{
    return DecodeLyskomTime(value.value<ILKCollectionPtr>());
}

QDateTime DecodeLyskomTime(const ILKCollectionPtr &node)
{
    // The system zone as a zone object: a local-time QDateTime would consult the C library's
    // time zone (tzset, a stat of /etc/localtime) for every time decoded. Same local date and
    // time, same instant.
    static const QTimeZone zone = QTimeZone::systemTimeZone();
    const int seconds = GetNodeInt(node, "seconds");
    const int minutes = GetNodeInt(node, "minutes");
    const int hours = GetNodeInt(node, "hours");
    int day = GetNodeInt(node, "mday");
    // The reply counts months from 0 and years from 1900, while QDate counts months from 1 and
    // takes the full year.
    int month = GetNodeInt(node, "month") + 1;
    int year = GetNodeInt(node, "year");
    // Servers of 1999 counted the days of December on into the new year.
    if (year == 99 && month == 12 && day > 31) {
        // Day 32 of December 1999 becomes year 100, month 1, day 1, which is 1 January 2000. This
        // must happen before the QDate is made, or the date would be invalid and fall back to
        // 1990.
        year = 100;
        month = 1;
        day -= 31;
    }
    QDate date(year + 1900, month, day);
    // Date and time fall back separately. A null node reads as zeros, so day 0 gives 1 January
    // 1990 while 00:00:00 stands; a second of 60 makes the time 01:00:00 but keeps the date.
    if (!date.isValid())
        date = QDate(1990, 1, 1);
    QTime time(hours, minutes, seconds, 0);
    if (!time.isValid())
        time = QTime(1, 0, 0);
    // zone is looked up on the first call and then kept, so times decoded later use the same zone
    // object.
    return zone.isValid() ? QDateTime(date, time, zone) : QDateTime(date, time);
}

// --- find, marked texts and statistics ------------------------------------------------------

ILKTransactionPtr GetMarksRequest() { return MakeRequest(23); }

ILKTransactionPtr MarkTextRequest(int32_t textNo, int32_t markType)
{
    return MakeRequest(72, QByteArray::number(textNo) + ' ' + QByteArray::number(markType));
}

ILKTransactionPtr UnmarkTextRequest(int32_t textNo) { return MakeRequest(73, QByteArray::number(textNo)); }

ILKTransactionPtr GetWholeTextRequest(int32_t textNo)
{
    return MakeRequest(25, QByteArray::number(textNo) + " 0 1000000");
}

ILKTransactionPtr GetPersonStatRequest(int32_t person) { return MakeRequest(49, QByteArray::number(person)); }

ILKTransactionPtr GetConfStatOldRequest(int32_t conference)
{
    return MakeRequest(50, QByteArray::number(conference));
}

static QByteArray membersArguments(int32_t conference, int32_t first, int32_t count)
{
    // Shared by both member requests, which take the same arguments but are answered in different
    // forms; see ReadMembersReply.
    return QByteArray::number(conference) + ' ' + QByteArray::number(first) + ' ' + QByteArray::number(count);
}

ILKTransactionPtr GetMembersRequest(int32_t conference, int32_t first, int32_t count)
{
    return MakeRequest(101, membersArguments(conference, first, count));
}

ILKTransactionPtr GetMembersOldRequest(int32_t conference, int32_t first, int32_t count)
{
    return MakeRequest(48, membersArguments(conference, first, count));
}

QList<TMarkEntry> ReadMarksReply(const ILKTransactionPtr &transaction)
{
    QList<TMarkEntry> marks;
    // A failed reply has no "result", so the count is 0 and the list comes back empty. A caller
    // that must tell failure from having no marks has to check the transaction.
    const ILKCollectionPtr result = GetReplyNode(transaction, "result");
    const int count = GetNodeCount(result);
    for (int i = 0; i < count; ++i) {
        const ILKCollectionPtr mark = GetNodeItemNode(result, i);
        marks.append({GetNodeInt(mark, "text_no"), GetNodeInt(mark, "type")});
    }
    return marks;
}

QList<TMemberEntry> ReadMembersReply(const ILKTransactionPtr &transaction, bool old)
{
    QList<TMemberEntry> members;
    const ILKCollectionPtr result = GetReplyNode(transaction, "result");
    const int count = GetNodeCount(result);
    for (int i = 0; i < count; ++i) {
        TMemberEntry entry;
        // old must match the request that was sent. The old form lists bare person numbers, so
        // AddedBy and AddedAt keep their initial values; the newer form lists nodes with named
        // fields.
        if (old) {
            entry.Member = VariantToInt(GetNodeItem(result, i));
        } else {
            const ILKCollectionPtr member = GetNodeItemNode(result, i);
            entry.Member = GetNodeInt(member, "member");
            entry.AddedBy = GetNodeInt(member, "added_by");
            entry.AddedAt = DecodeLyskomTime(GetNodeValue(member, "added_at"));
        }
        members.append(entry);
    }
    return members;
}

// --- failures ----------------------------------------------------------------------------

const LyskomErrorMsgType LyskomErrorTable[] = {
    {"No error has occured", 0},
    {"Not implemented yet", 2},
    {"No longer implemented", 3},
    {"Wrong or illegal password", 4},
    {"String too long", 5},
    {"Not logged in.", 6},
    {"System is in \"singel-user mode\"", 7},
    {"Attempt to use conference number 0.", 8},
    {"Undefined or secret conference", 9},
    {"Undefined or secret person", 10},
    {"No \"read/write permission\"", 11},
    {"No permission", 12},
    {"Not member in conf", 13},
    {"No such global text-no, or no access", 14},
    {"Can't use text no 0", 15},
    {"No such local text-no", 16},
    {"Can't use local text no 0", 17},
    {"Too short or too long or contains illegal chars", 18},
    {"Index out of range.", 19},
    {"Already exists", 20},
    {"Already exists ", 21},
    {"Cannot be secret and !rd-prot", 22},
    {"Cannot change letter-box flag", 23},
    {"Database is corrupted.", 24},
    {"Illegal misc field.", 25},
    {"Info-type parameter was illegal.", 26},
    {"Already recipient to this text.", 27},
    {"Already comment to this text.", 28},
    {"Already footnote to this text.", 29},
    {"Not recipient", 30},
    {"Not comment to this text.", 31},
    {"Not footnote to this text.", 32},
    {"Too many recipients", 33},
    {"Too many comments", 34},
    {"Too many footnotes", 35},
    {"Too many marks.", 36},
    {"Only the author may add footnotes or delete texts.", 37},
    {"Can't connect to specified server", 38},
    {"Couldn't get memory for result", 39},
    {"Client can't understand server", 40},
    {"Client thinks that server says it can't understand client.", 41},
    {"This session doesn't exist", 42},
    {"Regexp compilation failed", 43},
    {"Attempt to unmark an unmarked text", 44},
    {"Temporary failure.  Try again later", 45},
    {"An array sent to the server was too big.", 46},
    {"Anonymous text not allowed in conference.", 47},
    {"Illegal Aux item.", 48},
    {"Attempt to manipulate an aux-item without enough permissions.", 49},
    {"Unknown async type.", 50},
    {"Internal server error.", 51},
    {"Server feature disabled.", 52},
    {"Message not sent.", 53},
    {"Invalid membership type.", 54},
    // Failures found by the program itself, without an error from the server.
    {"Not connected to the server", -1},
    {"No answer from the server in time", -2},
    {"The connection to the server was lost", -3},
    {"The server's answer could not be read", -4},
    {"The request was not sent: its arguments are malformed", -5},
};
// Computed from the array, so entries can be added to the table without touching a count.
const int LyskomErrorTableCount = int(sizeof(LyskomErrorTable) / sizeof(LyskomErrorTable[0]));

const char *const NoErrorNumberText = "The request failed without an error number";

QByteArray LyskomErrorText(int code)
{
    // Searched by Code because a code is not its index: code 1 has no entry and the program's own
    // codes are negative. An unlisted code such as 99 gives "Unknown error #99".
    for (int i = 0; i < LyskomErrorTableCount; ++i) {
        if (LyskomErrorTable[i].Code == code)
            return QByteArray(LyskomErrorTable[i].Text);
    }
    return "Unknown error #" + QByteArray::number(code);
}

void ReportLyskomError(const ILKCollectionPtr &replyRoot, const QByteArray &sentence, char kind)
{
    QByteArray text;
    bool ok = false;
    const QVariant value = GetNodeValue(replyRoot, "error_no");
    const int code = VariantToText(value).trimmed().toInt(&ok, 10);
    // This is only called for failures: one without a usable number, or with 0, is still
    // a failure and must not read as "no error".
    if (!ok || code == 0)
        text = NoErrorNumberText;
    else
        text = LyskomErrorText(code);
    // The first byte of a message is its kind, not text. Then come the caller's sentence on a line
    // of its own, if there is one, and the error text.
    QByteArray message(1, kind);
    if (!sentence.isEmpty())
        message += sentence + "\r\n";
    message += text;
    QueueUserMessage(message);
}

void ReportLyskomError(const ILKTransactionPtr &transaction, const QByteArray &sentence, char kind)
{
    ReportLyskomError(GetReplyRoot(transaction), sentence, kind);
}

// --- local trees and transactions ------------------------------------------------------

namespace Core {

LocalCollection::LocalCollection(std::initializer_list<QPair<QByteArray, QVariant>> items) : m_items(items) {}

std::shared_ptr<LocalCollection> LocalCollection::make(std::initializer_list<QPair<QByteArray, QVariant>> items)
{
    return std::make_shared<LocalCollection>(items);
}

LocalCollection &LocalCollection::add(const QByteArray &name, const QVariant &value)
{
    m_items.append({name, value});
    return *this;
}

LocalCollection &LocalCollection::add(const QByteArray &name, const ILKCollectionPtr &node)
{
    // Wrapped as an ILKCollectionPtr, the exact type that GetValue and GetNodeChild ask for when
    // they unpack a child.
    m_items.append({name, QVariant::fromValue(node)});
    return *this;
}

int LocalCollection::GetCount() const
{
    return int(m_items.size());
}

QVariant LocalCollection::GetItem(int index) const
{
    if (index < 0 || index >= m_items.size())
        return QVariant();
    return m_items.at(index).second;
}

int LocalCollection::IndexOf(const QByteArray &name) const
{
    // Items keep the order in which they were added and names may repeat; a look-up by name finds
    // the first one.
    for (int i = 0; i < m_items.size(); ++i) {
        if (m_items.at(i).first == name)
            return i;
    }
    return -1;
}

QByteArray LocalCollection::GetItemName(int index) const
{
    if (index < 0 || index >= m_items.size())
        return QByteArray();
    return m_items.at(index).first;
}

QVariant LocalCollection::GetValue(const QByteArray &path) const
{
    const qsizetype dot = path.indexOf('.');
    // Takes the name before the first dot and passes the rest to the child: for "a.b.c" the item
    // "a" is asked for "b.c". An item whose own name holds a dot can therefore be reached only by
    // index.
    const QByteArray head = dot < 0 ? path : path.left(dot);
    const int index = IndexOf(head);
    if (index < 0)
        return QVariant();
    const QVariant value = m_items.at(index).second;
    if (dot < 0)
        return value;
    // With path left over, an item that is not a node ends the look-up with an invalid value.
    const ILKCollectionPtr child = value.value<ILKCollectionPtr>();
    return child ? child->GetValue(path.mid(dot + 1)) : QVariant();
}

QVariantList LocalCollection::GetEnumerator() const
{
    QVariantList out;
    for (const auto &item : m_items)
        out.append(item.second);
    return out;
}

LocalTransaction::LocalTransaction(int number, const QByteArray &arguments, ILKCollectionPtr response, bool failed)
    : m_number(number), m_arguments(arguments), m_response(std::move(response)), m_failed(failed)
{
}

void LocalTransaction::SetRequest(int number)
{
    // Changes only what GetRequest reports; the response and the failed flag stay as they were
    // constructed.
    m_number = number;
}

int LocalTransaction::GetRequest() const
{
    return m_number;
}

void LocalTransaction::SetArguments(const QByteArray &arguments)
{
    m_arguments = arguments;
}

QByteArray LocalTransaction::GetArguments() const
{
    return m_arguments;
}

ILKCollectionPtr LocalTransaction::GetResponse() const
{
    return m_response;
}

// The notifier is dropped and never called, since there is no later moment of completion; code
// using a local transaction must not wait for one.
void LocalTransaction::SetNotifier(const ILKNotifierPtr &) {}

bool LocalTransaction::Failed() const
{
    return m_failed;
}

void LocalTransaction::Lock() {}

bool LocalTransaction::WaitUnlock(int)
{
    // There is nothing to wait for, so this returns at once whatever the timeout. Together with
    // IsComplete, also true without condition, it leaves Failed as the only sign of the outcome.
    return true;
}

bool LocalTransaction::IsComplete() const
{
    return true;
}

ILKCollectionPtr makeErrorReply(int code)
{
    // The code is stored as text, which is how ReportLyskomError reads error_no; a negative code
    // selects one of the program's own messages at the end of LyskomErrorTable.
    return LocalCollection::make({{"error_no", QByteArray::number(code)}});
}

QByteArray SendMessageArguments(int32_t recipient, const QByteArray &message)
{
    // Recipient 5 and the message "Hi" give "5 2HHi".
    return QByteArray::number(recipient) + ' ' + ToHollerith(message);
}

QByteArray WhoIsOnDynamicArguments(bool wantVisible, bool wantInvisible, int32_t activeLast)
{
    return BoolToText(wantVisible) + ' ' + BoolToText(wantInvisible) + ' ' + QByteArray::number(activeLast);
}

} // namespace Core

// --- argument texts of the requests that change a text or a conference --------------------

namespace Core {

namespace {

QByteArray twoNumbers(int32_t a, int32_t b)
{
    return QByteArray::number(a) + ' ' + QByteArray::number(b);
}

QByteArray modifyInfoArguments(int32_t object, const QList<int32_t> &deleted, const QList<AuxItemInput> &added)
{
    // Object number, then the numbers to delete, then the items to add; both lists are written
    // even when empty, so 12 with no changes gives "12 0 { } 0 { }".
    QByteArray out = QByteArray::number(object) + ' ' + IntArrayToText(deleted) + ' ';
    if (added.isEmpty())
        return out + ArrayToText({});
    QList<QByteArray> items;
    items.reserve(added.size());
    // Each item is tag, flags, inherit limit and data, with only the data length-prefixed; Flags
    // goes in as given. Tag 1, flags "00000000", limit 0 and data "ab" give "1 00000000 0 2Hab".
    for (const AuxItemInput &item : added)
        items.append(QByteArray::number(item.Tag) + ' ' + item.Flags + ' ' + QByteArray::number(item.InheritLimit)
                     + ' ' + ToHollerith(item.Data));
    // out already ends in a space, so two spaces stand before a non-empty list. This counts when
    // texts are compared byte for byte, as the entries of TPostedAhead are.
    return out + ' ' + ArrayToText(items);
}

} // namespace

QByteArray AddRecipientArguments(int32_t textNo, int32_t confNo, int32_t type)
{
    // The text comes first, then the conference, then the type; 100, 6 and 1 give "100 6 1".
    return twoNumbers(textNo, confNo) + ' ' + QByteArray::number(type);
}

QByteArray SubRecipientArguments(int32_t textNo, int32_t confNo)
{
    return twoNumbers(textNo, confNo);
}

QByteArray AddCommentArguments(int32_t textNo, int32_t commentedNo)
{
    // The text that is the comment comes first, the one it comments second. Both are plain
    // numbers, so a swap compiles and would link them the other way round.
    return twoNumbers(textNo, commentedNo);
}

QByteArray SubCommentArguments(int32_t textNo, int32_t commentedNo)
{
    return twoNumbers(textNo, commentedNo);
}

QByteArray AddFootnoteArguments(int32_t textNo, int32_t footnotedNo)
{
    return twoNumbers(textNo, footnotedNo);
}

QByteArray SubFootnoteArguments(int32_t textNo, int32_t footnotedNo)
{
    return twoNumbers(textNo, footnotedNo);
}

QByteArray ModifyTextInfoArguments(int32_t textNo, const QList<int32_t> &deleted, const QList<AuxItemInput> &added)
{
    return modifyInfoArguments(textNo, deleted, added);
}

QByteArray ModifyConfInfoArguments(int32_t confNo, const QList<int32_t> &deleted, const QList<AuxItemInput> &added)
{
    return modifyInfoArguments(confNo, deleted, added);
}

QByteArray SetConfTypeArguments(int32_t confNo, const QByteArray &typeBits)
{
    // As in CreateConfOldRequest, the bits are sent unquoted and must already be a string of 0 and
    // 1.
    return QByteArray::number(confNo) + ' ' + typeBits;
}

QByteArray SetSuperConfArguments(int32_t confNo, int32_t superConf)
{
    // The conference being changed comes first and its new value second, as in
    // SetSupervisorArguments.
    return twoNumbers(confNo, superConf);
}

QByteArray SetSupervisorArguments(int32_t confNo, int32_t supervisor)
{
    return twoNumbers(confNo, supervisor);
}

} // namespace Core
