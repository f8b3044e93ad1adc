// Protocol A requests as the program makes them: argument texts, making and waiting for a
// request, reading the reply tree, decoding times, and reporting a failure to the user
// through the user message queue.
//
// Argument texts are bytes of the program's 8-bit text (Windows-1252); Hollerith lengths
// count those bytes.
#pragma once

#include "core/usermessagequeue.h"

#include <tervax/tervax.h>

#include <QByteArray>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QPair>
#include <QVariant>

#include <cstdint>
#include <initializer_list>

// --- argument texts --------------------------------------------------------------------

// 5Hhello; the empty text is 0H.
QByteArray ToHollerith(const QByteArray &text);

// Reads the Hollerith string at the start of text. The text before the first "H" read as
// a decimal number gives the length (0 when it is no number or is negative); result is
// that many bytes after the "H" (fewer when the text ends first); last is the 1-based
// position of the last byte taken (the position of the "H" when nothing was taken), so
// the caller goes on at last + 1. A text without "H" gives an empty result and last 0.
void FromHollerith(const QByteArray &text, int &last, QByteArray &result);

// Reads one Hollerith string at the 1-based position and moves the position past it:
// blanks at the position are skipped; the bytes up to the next "H" give the length, each
// counting as its code minus that of "0" in decimal place value; a length above 0 takes
// that many bytes after the "H" (at most what remains), a length of 0 or less gives the
// empty text and moves just past the "H". Without an "H" the result is the rest of the
// text from the starting position and the position moves to the end (length + 1).
// Returns false when the string was not well formed (a length that is not all digits, no
// "H", or fewer bytes than the length), so a caller can keep such text as it stands.
bool ReadHollerith(const QByteArray &text, int &position, QByteArray &result);

// "0" or "1".
QByteArray BoolToText(bool value);
// Elements written as they are: "3 { 7 9 12 }", the empty array "0 { }".
QByteArray ArrayToText(const QList<QByteArray> &elements);
QByteArray IntArrayToText(const QList<int> &numbers);
// A run of "0"/"1" in the given order.
QByteArray BitsToText(std::initializer_list<bool> bits);
QByteArray BitsToText(const QList<bool> &bits);
// Joins parameters with one blank.
QByteArray JoinArguments(const QList<QByteArray> &parameters);

// --- making requests -------------------------------------------------------------------

// A new transaction for the request, with its argument text (none for a request without
// parameters). Without a factory the transaction is a local one that fails with -1.
ILKTransactionPtr MakeRequest(int number, const QByteArray &arguments = QByteArray());
// Executes on the calling thread's communication object and waits for the reply or the
// failure. True on success. Without a communication object the transaction is not sent
// and the request counts as failed with -1 (GetReplyRoot then says so).
bool ExecuteRequest(const ILKTransactionPtr &transaction);
// MakeRequest + ExecuteRequest; transaction (when given) receives the transaction.
bool ExecuteRequest(int number, const QByteArray &arguments, ILKTransactionPtr *transaction = nullptr);

// Requests posted ahead, for the time the object lives, on the thread that made it: the
// next ExecuteRequest there with the same request and arguments waits for the posted one
// instead of sending it again. Lets a sequence send its independent requests together and
// still use each answer where the sequence needs it. Answers not taken are dropped.
class TPostedAhead {
public:
    TPostedAhead();
    ~TPostedAhead();
    TPostedAhead(const TPostedAhead &) = delete;
    TPostedAhead &operator=(const TPostedAhead &) = delete;
    void Post(int number, const QByteArray &arguments);
    // Connects and sends the requests right behind the handshake (ILKCommunication::
    // ConnectWith); false when the connect failed, and then each of them has failed with -1.
    bool ConnectWith(const ILKCommunicationPtr &communication, const QList<QPair<int, QByteArray>> &requests);
    // Takes the posted transaction of that request, null when none.
    ILKTransactionPtr Take(int number, const QByteArray &arguments);
    // The posted transaction of that request, left in place (to wait for it early); null
    // when none.
    ILKTransactionPtr Peek(int number, const QByteArray &arguments) const;

private:
    // By request and arguments, the same request posted twice taken in posting order; a
    // hash, as a log-on may post thousands.
    QHash<QPair<int, QByteArray>, QList<ILKTransactionPtr>> mEntries;
    TPostedAhead *mOuter;
};
// Takes that request's transaction from the calling thread's posted-ahead requests; null
// when it was not posted ahead. For code that posts its own batches.
ILKTransactionPtr TakePostedAhead(int number, const QByteArray &arguments);
// Posts without waiting; the outcome is not examined. False when it could not be posted.
bool PostRequest(const ILKTransactionPtr &transaction);

namespace Core {
// How long one window command may wait on the server in all.
constexpr int WindowWaitBoundMs = 2000;

// For as long as it lives, the requests its thread waits for (ExecuteRequest, and the waits
// that ask ServerWaitRemainingMs) share one budget of waiting: the time spent waiting on the
// server is charged to it (time in a box the user answers is not), and once it is spent a
// request is not sent and fails as timed out (-2). So one command waits at most the bound in
// all, however many requests it makes. Bounds nest; an inner one is never larger than what
// its outer one has left. A bound holds in the event loop it was made in, not in a nested one
// (a box's) that runs other commands meanwhile. With onlyOnWindowThread it is in force only when made on the window
// thread (a command that workers run too waits as before there).
class TServerWaitBound {
public:
    explicit TServerWaitBound(int boundMs = WindowWaitBoundMs, bool onlyOnWindowThread = true);
    ~TServerWaitBound();
    TServerWaitBound(const TServerWaitBound &) = delete;
    TServerWaitBound &operator=(const TServerWaitBound &) = delete;

private:
    bool mActive = false;
    int mLevel = 0;
    qint64 mLeft = 0;
    TServerWaitBound *mOuter = nullptr;
    friend int ServerWaitRemainingMs(int unbounded);
    friend void ChargeServerWait(qint64 ms);
};

// What the calling thread may still wait on the server: the rest of the bound in force
// (0 once it is spent), else `unbounded` (negative: no bound), the smaller of the two.
int ServerWaitRemainingMs(int unbounded = -1);
// Charges time spent waiting on the server to the bounds in force on the calling thread.
void ChargeServerWait(qint64 ms);

// One wait for several requests posted together: it ends after ownMs or when the bound in
// force is spent, whichever comes first, and charges the time it took when it goes.
class TServerWait {
public:
    explicit TServerWait(int ownMs) : mDeadline(ServerWaitRemainingMs(ownMs)) { mClock.start(); }
    ~TServerWait() { ChargeServerWait(mClock.elapsed()); }
    TServerWait(const TServerWait &) = delete;
    TServerWait &operator=(const TServerWait &) = delete;
    qint64 remainingTime() const { return mDeadline.remainingTime(); }

private:
    QDeadlineTimer mDeadline;
    QElapsedTimer mClock;
};
} // namespace Core

// --- conference and user requests ------------------------------------------------------
// Each makes its request with the argument text in Protocol A order; nothing is sent.

namespace Core {
// change-name (3): the conference or person, its new name.
ILKTransactionPtr ChangeNameRequest(int32_t conference, const QByteArray &newName);
// create-person-old (5).
ILKTransactionPtr CreatePersonOldRequest(const QByteArray &name, const QByteArray &password);
// set-passwd (8): whose password, the old password (or the changer's own), the new one.
ILKTransactionPtr SetPasswdRequest(int32_t person, const QByteArray &oldPassword, const QByteArray &newPassword);
// query-read-texts-old (9).
ILKTransactionPtr QueryReadTextsOldRequest(int32_t person, int32_t conference);
// create-conf-old (10): the name and the eight type bits.
ILKTransactionPtr CreateConfOldRequest(const QByteArray &name, const QByteArray &typeBits);
// delete-conf (11).
ILKTransactionPtr DeleteConfRequest(int32_t conference);
// add-member-old (14).
ILKTransactionPtr AddMemberOldRequest(int32_t conference, int32_t person, int priority, int position);
// sub-member (15).
ILKTransactionPtr SubMemberRequest(int32_t conference, int32_t person);
// set-etc-motd (17): text 0 removes the message of the day.
ILKTransactionPtr SetEtcMotdRequest(int32_t conference, int32_t textNo);
// set-unread (40).
ILKTransactionPtr SetUnreadRequest(int32_t conference, int32_t unread);
// get-conf-stat (91).
ILKTransactionPtr GetConfStatRequest(int32_t conference);
} // namespace Core
// --- find, marked texts and statistics: one builder per request ---------------------------

// get-marks (23).
ILKTransactionPtr GetMarksRequest();
// mark-text (72) "text type".
ILKTransactionPtr MarkTextRequest(int32_t textNo, int32_t markType);
// unmark-text (73) "text".
ILKTransactionPtr UnmarkTextRequest(int32_t textNo);
// get-text (25) of the whole text: "text 0 1000000".
ILKTransactionPtr GetWholeTextRequest(int32_t textNo);
// get-person-stat (49) "person".
ILKTransactionPtr GetPersonStatRequest(int32_t person);
// get-conf-stat-old (50) "conference"; get-conf-stat (91) is Core::GetConfStatRequest.
ILKTransactionPtr GetConfStatOldRequest(int32_t conference);
// get-members (101) and get-members-old (48) "conference first count".
ILKTransactionPtr GetMembersRequest(int32_t conference, int32_t first, int32_t count);
ILKTransactionPtr GetMembersOldRequest(int32_t conference, int32_t first, int32_t count);
// query-read-texts-old (9) is Core::QueryReadTextsOldRequest.

// One mark of the get-marks reply.
struct TMarkEntry {
    int32_t TextNo = 0;
    int32_t Type = 0;
    bool operator==(const TMarkEntry &) const = default;
};
// The marks of a successful get-marks reply, in reply order.
QList<TMarkEntry> ReadMarksReply(const ILKTransactionPtr &transaction);

// One member of a get-members (or get-members-old) reply; the old reply gives only the
// person, so added-by is 0 and added-at invalid.
struct TMemberEntry {
    int32_t Member = 0;
    int32_t AddedBy = 0;
    QDateTime AddedAt;
};
// The members of a successful reply, in reply order; old tells get-members-old's form.
QList<TMemberEntry> ReadMembersReply(const ILKTransactionPtr &transaction, bool old);

// --- reading replies -------------------------------------------------------------------

// The reply tree. A transaction that never completed (not sent) gives a tree holding
// error_no -1. Never null.
ILKCollectionPtr GetReplyRoot(const ILKTransactionPtr &transaction);
// A field by name or dotted path ("result", "result.type.rd_prot").
QVariant GetReplyValue(const ILKTransactionPtr &transaction, const QByteArray &path);
ILKCollectionPtr GetReplyNode(const ILKTransactionPtr &transaction, const QByteArray &path);
// The same on any node; a null node gives an invalid value or a null node.
QVariant GetNodeValue(const ILKCollectionPtr &node, const QByteArray &path);
ILKCollectionPtr GetNodeChild(const ILKCollectionPtr &node, const QByteArray &path);
// The item at a 0-based index of a list node.
QVariant GetNodeItem(const ILKCollectionPtr &node, int index);
ILKCollectionPtr GetNodeItemNode(const ILKCollectionPtr &node, int index);
int GetNodeCount(const ILKCollectionPtr &node);
// True when the node has the field (IndexOf not negative).
bool NodeHasField(const ILKCollectionPtr &node, const QByteArray &name);

// Value conversions: a number from its decimal text (0 when it is none), the text's bytes,
// a flag true exactly when the value is "1".
int VariantToInt(const QVariant &value);
QByteArray VariantToText(const QVariant &value);
bool VariantToFlag(const QVariant &value);
int GetNodeInt(const ILKCollectionPtr &node, const QByteArray &path);
// The same for a name written in the code, read without copying it.
int GetNodeInt(const ILKCollectionPtr &node, const char *path);
QByteArray GetNodeText(const ILKCollectionPtr &node, const char *path);
bool GetNodeFlag(const ILKCollectionPtr &node, const char *path);
QVariant GetNodeValue(const ILKCollectionPtr &node, const char *path);
QByteArray GetNodeText(const ILKCollectionPtr &node, const QByteArray &path);
bool GetNodeFlag(const ILKCollectionPtr &node, const QByteArray &path);

// A Protocol A time node as local date and time, no time-zone conversion.
QDateTime DecodeLyskomTime(const QVariant &value);
QDateTime DecodeLyskomTime(const ILKCollectionPtr &node);

// --- failures ----------------------------------------------------------------------------

struct LyskomErrorMsgType {
    const char *Text;
    int Code;
};
// The server's error codes (0, 2 to 54) followed by the local codes -1 to -5.
extern const LyskomErrorMsgType LyskomErrorTable[];
extern const int LyskomErrorTableCount;
// The text for a failure whose reply carries no usable error number.
extern const char *const NoErrorNumberText;

// The table's text of a code, or "Unknown error #" and the code.
QByteArray LyskomErrorText(int code);

// Queues exactly one user message: kind, the sentence and CR LF (nothing when the
// sentence is empty), and the error's text. kind is 'i' or '!'.
void ReportLyskomError(const ILKCollectionPtr &replyRoot, const QByteArray &sentence, char kind);
void ReportLyskomError(const ILKTransactionPtr &transaction, const QByteArray &sentence, char kind);

namespace Core {

// A reply-like tree built in the program: the local failure of an unsent request, and
// fakes in tests. Leaves are QByteArray values, sub-nodes ILKCollectionPtr.
class LocalCollection : public ILKCollection {
public:
    LocalCollection() = default;
    LocalCollection(std::initializer_list<QPair<QByteArray, QVariant>> items);
    static std::shared_ptr<LocalCollection> make(std::initializer_list<QPair<QByteArray, QVariant>> items = {});
    LocalCollection &add(const QByteArray &name, const QVariant &value);
    LocalCollection &add(const QByteArray &name, const ILKCollectionPtr &node);

    int GetCount() const override;
    QVariant GetItem(int index) const override;
    int IndexOf(const QByteArray &name) const override;
    QByteArray GetItemName(int index) const override;
    QVariant GetValue(const QByteArray &path) const override;
    QVariantList GetEnumerator() const override;

private:
    QList<QPair<QByteArray, QVariant>> m_items;
};

// A transaction that is complete from the start with the given reply and outcome. For the
// program's own unsent requests and for tests.
class LocalTransaction : public ILKTransaction {
public:
    LocalTransaction(int number, const QByteArray &arguments, ILKCollectionPtr response, bool failed);
    void SetRequest(int number) override;
    int GetRequest() const override;
    void SetArguments(const QByteArray &arguments) override;
    QByteArray GetArguments() const override;
    ILKCollectionPtr GetResponse() const override;
    void SetNotifier(const ILKNotifierPtr &notifier) override;
    bool Failed() const override;
    void Lock() override;
    bool WaitUnlock(int ms) override;
    bool IsComplete() const override;

private:
    int m_number;
    QByteArray m_arguments;
    ILKCollectionPtr m_response;
    bool m_failed;
};

// A tree holding only error_no with the code.
ILKCollectionPtr makeErrorReply(int code);

// --- argument texts of single requests ---------------------------------------------------

// send-message (53): the recipient (0: everyone) and the message, "12 5Hhello".
QByteArray SendMessageArguments(int32_t recipient, const QByteArray &message);
// who-is-on-dynamic (83): "1 0 0" asks for the visible sessions only, with no limit on
// their last activity.
QByteArray WhoIsOnDynamicArguments(bool wantVisible, bool wantInvisible, int32_t activeLast);

} // namespace Core

// --- argument texts of the requests that change a text or a conference --------------------

namespace Core {

// The recipient types of add-recipient.
enum RecipientType : int32_t { RecipientRcpt = 0, RecipientCc = 1, RecipientBcc = 15 };

// add-recipient (30): "text conference type".
QByteArray AddRecipientArguments(int32_t textNo, int32_t confNo, int32_t type);
// sub-recipient (31): "text conference".
QByteArray SubRecipientArguments(int32_t textNo, int32_t confNo);
// add-comment (32) and sub-comment (33): "comment commented"; the first text becomes (or
// stops being) a comment to the second.
QByteArray AddCommentArguments(int32_t textNo, int32_t commentedNo);
QByteArray SubCommentArguments(int32_t textNo, int32_t commentedNo);
// add-footnote (37) and sub-footnote (38): "footnote footnoted".
QByteArray AddFootnoteArguments(int32_t textNo, int32_t footnotedNo);
QByteArray SubFootnoteArguments(int32_t textNo, int32_t footnotedNo);

// One aux item to add: the flags are the eight characters as given, the data its bytes.
struct AuxItemInput {
    int32_t Tag = 0;
    QByteArray Flags = "00000000";
    int32_t InheritLimit = 0;
    QByteArray Data;
};
// modify-text-info (92) and modify-conf-info (93): the object, the aux numbers to delete,
// then the items to add. An add list that holds items is set off by two blanks, as the
// program has always written it.
QByteArray ModifyTextInfoArguments(int32_t textNo, const QList<int32_t> &deleted, const QList<AuxItemInput> &added);
QByteArray ModifyConfInfoArguments(int32_t confNo, const QList<int32_t> &deleted, const QList<AuxItemInput> &added);

// set-conf-type (21): "conference bits".
QByteArray SetConfTypeArguments(int32_t confNo, const QByteArray &typeBits);
// set-super-conf (20) and set-supervisor (18): "conference other".
QByteArray SetSuperConfArguments(int32_t confNo, int32_t superConf);
QByteArray SetSupervisorArguments(int32_t confNo, int32_t supervisor);

} // namespace Core
