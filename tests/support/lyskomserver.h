// Test fixtures around a real LysKOM server and the communications library.
//
// LyskomServer runs a private lyskomd (Debian's lyskom-server) in the foreground in a fresh
// temporary directory, on a free port of the IPv6 loopback, with a copy of the packaged
// English database: person 5 is the administrator, password "gazonk". The server is
// stopped by its own pid (SIGTERM, then SIGKILL after 5 s) from stop(), the destructor, an
// exit handler, std::terminate and fatal signals; the child also gets SIGKILL from the
// kernel when the thread that started it ends, so no server outlives its test program.
// Start servers from the test's main thread.
//
//   TestSupport::LyskomServer server;
//   QString error;
//   QVERIFY2(server.start(&error), qPrintable(error));
//   ILKCommunicationPtr c = TestSupport::connectAndLogin(server.port(), 5, "gazonk", &error);
#pragma once

#include <tervax/tervax.h>

#include <QByteArray>
#include <QList>
#include <QString>
#include <QTemporaryDir>

#include <memory>

namespace TestSupport {

class LyskomServer {
public:
    LyskomServer();
    ~LyskomServer();
    LyskomServer(const LyskomServer &) = delete;
    LyskomServer &operator=(const LyskomServer &) = delete;

    // Starts the server and waits (at most 15 s) until it answers a handshake.
    bool start(QString *error = nullptr);
    // SIGTERM, then SIGKILL after 5 s; waits for the process. Safe to call twice.
    void stop();
    bool isRunning() const;

    quint16 port() const { return m_port; }
    QString host() const { return QStringLiteral("::1"); }
    qint64 pid() const { return m_pid; }
    // The server's working directory (database, config, its log "server.out").
    QString directory() const;
    // What the server wrote to its standard error so far (for failure messages).
    QByteArray serverOutput() const;

private:
    bool startOnce(quint16 port, QString *error);

    std::unique_ptr<QTemporaryDir> m_dir;
    quint16 m_port = 0;
    qint64 m_pid = 0;
};

// True while a process with this pid exists (and is not a zombie of ours).
bool processExists(qint64 pid);

// The library's factory (the tests link the library directly).
ITervaxFactory *factory();

// Hollerith form of a text: "5Hhello".
QByteArray hollerith(const QByteArray &text);

// A name no earlier call in this process returned ("prefix 12345 3").
QByteArray uniqueName(const QByteArray &prefix);

// A connected communication object for ::1:port (no log-on); null on failure.
ILKCommunicationPtr connectTo(quint16 port, QString *error = nullptr,
                              const QByteArray &localUser = "test");
// Connected and logged on (login 62 "person H(password) 0"); null on failure.
ILKCommunicationPtr connectAndLogin(quint16 port, int person, const QByteArray &password,
                                    QString *error = nullptr);

// Executes one request and returns its transaction (completed, possibly failed).
ILKTransactionPtr execute(const ILKCommunicationPtr &comm, int request,
                          const QByteArray &arguments = {});
// Executes one request and returns its reply tree ("result", or "error_no" on failure).
ILKCollectionPtr request(const ILKCommunicationPtr &comm, int request,
                         const QByteArray &arguments = {});
// The error text of a failed transaction for test messages ("request 62 failed: error 4").
QString describeFailure(const ILKTransactionPtr &transaction);

// create-person-old (5). Note: before a log-on the server logs the session on as the new
// person. Returns the person number, 0 on failure.
int createPerson(const ILKCommunicationPtr &comm, const QByteArray &name,
                 const QByteArray &password, QString *error = nullptr);
// create-conf-old (10) with the 8 type bits given; returns the conference number, 0 on failure.
int createConference(const ILKCommunicationPtr &comm, const QByteArray &name,
                     const QByteArray &typeBits = "00000000", QString *error = nullptr);
// add-member-old (14) "conf person 100 0".
bool addMember(const ILKCommunicationPtr &comm, int conference, int person,
               QString *error = nullptr);
// create-text (86): the text (subject, LF, body) to the recipients, no aux items.
// Returns the text number, 0 on failure.
int createText(const ILKCommunicationPtr &comm, const QByteArray &text,
               const QList<int> &recipients, QString *error = nullptr);

} // namespace TestSupport
