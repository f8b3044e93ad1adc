// The communications library's public interfaces: a Protocol A connection, transactions,
// reply and event trees, receivers and the name/text-map cache. The program reaches the
// implementation only through the factory below, resolved from the shared library at run time.
#pragma once

#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QVariant>
#include <QVariantList>

#include <functional>
#include <memory>

class ILKCollection;
class ILKTransaction;
class ILKCommunication;
class ILKEventSink;
class ILKNotifier;
class ILKCache;
class ILKTextMap;

using ILKCollectionPtr = std::shared_ptr<ILKCollection>;
using ILKTransactionPtr = std::shared_ptr<ILKTransaction>;
using ILKCommunicationPtr = std::shared_ptr<ILKCommunication>;
using ILKEventSinkPtr = std::shared_ptr<ILKEventSink>;
using ILKNotifierPtr = std::shared_ptr<ILKNotifier>;
using ILKCachePtr = std::shared_ptr<ILKCache>;
using ILKTextMapPtr = std::shared_ptr<ILKTextMap>;

Q_DECLARE_METATYPE(ILKCollectionPtr)

namespace Tervax {

// Local failure codes, stored as "error_no" in the reply of a transaction that failed
// without an error from the server.
enum LocalError : int {
    NotConnected = -1,   // "Not connected to the server"
    TimedOut = -2,       // "No answer from the server in time"
    ConnectionLost = -3, // "The connection to the server was lost"
    BadReply = -4,       // "The server's answer could not be read"
    BadArguments = -5,   // "The request was not sent: its arguments are malformed"
};

// Advise kinds.
enum AdviseKind : int {
    AdviseAsyncMessages = 3,
    AdviseConnectionStatus = 4,
};

// OnStatus values.
enum ConnectionStatus : int {
    StatusConnected = 0,
    StatusConnectionLost = 1,
};

// OnEvent values.
enum EventAnswer : int {
    EventTaken = 0,
    // The receiver's queue is full: the library reads the socket no further while it
    // waits for no reply, until the receiver calls ILKEventFlow::ResumeEvents. TCP then
    // holds the server back; replies still arrive, since reading goes on while a request
    // is outstanding.
    EventHoldBack = 1,
};

constexpr int DefaultExecuteTimeoutMs = 60000;
constexpr int ConnectTimeoutMs = 30000;

} // namespace Tervax

// A node of a reply or event tree. Leaves are QVariant holding a QByteArray (the token's
// bytes: numbers in decimal, flags "0"/"1", Hollerith strings as raw bytes); sub-nodes
// are QVariant holding an ILKCollectionPtr. Trees are immutable once built and may be
// read from any thread. Reading a path that does not exist gives an invalid QVariant.
class ILKCollection {
public:
    virtual ~ILKCollection() = default;
    virtual int GetCount() const = 0;
    virtual QVariant GetItem(int index) const = 0;
    // Index of the first field with this name, negative when absent.
    virtual int IndexOf(const QByteArray &name) const = 0;
    virtual QByteArray GetItemName(int index) const = 0;
    // A field by name or dotted path ("result.type.rd_prot").
    virtual QVariant GetValue(const QByteArray &path) const = 0;
    // Every item in order (the enumerator).
    virtual QVariantList GetEnumerator() const = 0;

    // Conveniences over the above.
    ILKCollectionPtr GetNode(const QByteArray &path) const
    {
        return GetValue(path).value<ILKCollectionPtr>();
    }
    ILKCollectionPtr GetItemNode(int index) const { return GetItem(index).value<ILKCollectionPtr>(); }
};

// The notifier of posted transactions (the communication object).
class ILKNotifier {
public:
    virtual ~ILKNotifier() = default;
};

class ILKTransaction {
public:
    virtual ~ILKTransaction() = default;
    virtual void SetRequest(int number) = 0;
    virtual int GetRequest() const = 0;
    // The argument text, in the program's 8-bit encoding; empty for a request without
    // parameters.
    virtual void SetArguments(const QByteArray &arguments) = 0;
    virtual QByteArray GetArguments() const = 0;
    // The reply tree: "result" on success, "error_no" (and "error_status") on failure.
    // Empty until the transaction completed.
    virtual ILKCollectionPtr GetResponse() const = 0;
    virtual void SetNotifier(const ILKNotifierPtr &notifier) = 0;
    virtual bool Failed() const = 0;
    // Marks a transaction that is about to be posted, so that WaitUnlock can wait for it.
    virtual void Lock() = 0;
    // Waits until the posted transaction completed (true) or the time-out passed (false).
    // A transaction that timed out here counts as failed (error_no -2) and a reply that
    // arrives later is dropped.
    virtual bool WaitUnlock(int ms) = 0;
    // True once a reply or a failure is in.
    virtual bool IsComplete() const = 0;
};

// Receivers are called on the library's own I/O thread and must only queue.
class ILKEventSink {
public:
    virtual ~ILKEventSink() = default;
    // An asynchronous message; the tree holds "Event" (its number) and its fields.
    // Returns EventTaken, or EventHoldBack when the receiver's queue is full.
    virtual int OnEvent(int number, const ILKCollectionPtr &event) = 0;
    virtual int OnStatus(int status) = 0;
};

class ILKCommunication : public ILKNotifier {
public:
    virtual void SetHost(const QString &host) = 0;
    virtual void SetPort(const QString &port) = 0;
    virtual void SetUseProxy(bool useProxy) = 0;
    virtual void SetProxyHost(const QString &host) = 0;
    virtual void SetProxyPort(const QString &port) = 0;
    virtual void SetLocalUserName(const QByteArray &name) = 0;
    // Connects and does the handshake; false when that failed (within 30 s).
    virtual bool Connect() = 0;
    // Connects and sends these requests right behind the handshake, before the server's
    // answer to it (the server takes requests there); true when the handshake succeeded.
    // When it fails, each of them fails with -1. By default: Connect, then Post each.
    virtual bool ConnectWith(const QList<ILKTransactionPtr> &ahead)
    {
        const bool connected = Connect();
        for (const ILKTransactionPtr &transaction : ahead)
            Post(transaction);
        return connected;
    }
    virtual bool Disconnect() = 0;
    virtual bool IsConnected() const = 0;
    // Sends the transaction and returns at once.
    virtual void Post(const ILKTransactionPtr &transaction) = 0;
    // Sends the transaction and waits for its reply (at most 60 s). Fails at once when
    // called on the library's I/O thread.
    virtual void Execute(const ILKTransactionPtr &transaction) = 0;
    virtual int Advise(int kind, const ILKEventSinkPtr &receiver) = 0;
    // Removes a receiver; waits for a call to it in progress unless called from inside it.
    virtual void Unadvise(int cookie) = 0;
    virtual bool GetTraceLog() const = 0;
    virtual void SetTraceLog(bool on) = 0;
    virtual void SetTraceFileName(const QString &fileName) = 0;
    // Disconnects, stops the I/O thread and turns this object into a closed one that fails
    // every later call with -1.
    virtual void Shutdown() = 0;
};

// Flow control of asynchronous messages, offered by the library's communication object
// beside ILKCommunication (reached with a cast).
class ILKEventFlow {
public:
    virtual ~ILKEventFlow() = default;
    // A receiver that answered EventHoldBack has room again: reading goes on. Any thread.
    virtual void ResumeEvents() = 0;
};

// The traffic of a communication object since it was made (all connections together):
// bytes written to and read from the socket, transactions the server answered (replies and
// error replies) and asynchronous messages received. The library's communication object
// offers it beside ILKCommunication; a program reaches it with a cast.
class ILKCommunicationStatistics {
public:
    virtual ~ILKCommunicationStatistics() = default;
    virtual void GetStatistics(qint64 &bytesSent, qint64 &bytesReceived, qint64 &transactions,
                               qint64 &asyncMessages) const = 0;
};

// Why the last connection ended, beside ILKCommunication (reached with a cast). Set before
// the receivers hear "connection lost", so a receiver may read it inside that call.
class ILKConnectionLoss {
public:
    virtual ~ILKConnectionLoss() = default;
    // The reason, as the trace gives it, when the link was lost (the server closed it, a
    // socket error, a framing error, a time-out); empty while connected and when the
    // program itself closed it (Disconnect, Shutdown).
    virtual QString LastLossReason() const = 0;
};

class ILKTextMap {
public:
    virtual ~ILKTextMap() = default;
    // The global text number of a local number, 0 when there is none.
    virtual int LocalToGlobal(int conference, int local) = 0;
    // Records a mapping; text 0 removes it.
    virtual void AddMapping(int conference, int local, int text) = 0;
    // The first local number in [from, to] that has a text, 0 or less when none.
    virtual int FindNextExisting(int conference, int from, int to) = 0;
};

// A companion of ILKCache that the cache object also offers (ask with
// std::dynamic_pointer_cast): fills its tables for many items at once.
class ILKCachePrefetch {
public:
    virtual ~ILKCachePrefetch() = default;
    // For every (conference, local number) whose number the map does not describe yet,
    // asks for the block from that number on; all requests are posted together and awaited
    // together. A request that fails leaves its conference to be asked on its next miss.
    virtual void PrefetchBlocks(const QList<QPair<int, int>> &conferenceAndLocal) = 0;
    // Asks for the names not cached yet, all requests posted together and awaited together.
    // A name that fails is asked again on its next use.
    virtual void PrefetchNames(const QList<int> &conferences) = 0;
    // The same, running meanwhile() once the requests are posted and before they are
    // awaited (also when none was needed), so that the caller's own independent requests go
    // out behind them in the same flight.
    virtual void PrefetchNamesWhile(const QList<int> &conferences, const std::function<void()> &meanwhile) = 0;
    // A name the caller read from a conference status it asked for itself.
    virtual void StoreName(int conference, const QByteArray &name) = 0;
};

class ILKCacheDebug {
public:
    virtual ~ILKCacheDebug() = default;
    virtual QByteArray DumpText() = 0;
};

class ILKCache : public ILKCacheDebug {
public:
    virtual void SetCommunication(const ILKCommunicationPtr &communication) = 0;
    // 0 when found (name set), nonzero otherwise.
    virtual int GetConfName(QByteArray &name, int conference) = 0;
    virtual ILKTextMapPtr GetTextMap() = 0;
    virtual void Clear() = 0;
};

// The factory the library exports as "TervaxGetFactory".
class ITervaxFactory {
public:
    virtual ~ITervaxFactory() = default;
    virtual ILKCommunicationPtr CreateCommunication() = 0; // CoLKCommunication
    virtual ILKTransactionPtr CreateTransaction() = 0;     // CoLKTransaction
    virtual ILKCachePtr CreateCache() = 0;                 // CoLKCache
};

extern "C" {
using TervaxGetFactoryFn = ITervaxFactory *(*)();
}
#define TERVAX_FACTORY_SYMBOL "TervaxGetFactory"
