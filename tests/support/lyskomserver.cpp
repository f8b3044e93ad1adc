/*
 * Runs a private server process for tests and wraps the communication library's request call in
 * small helpers. start() picks a port, and startOnce() fills a temporary directory, forks,
 * executes the server and probes it until a handshake succeeds. The pid is kept in m_pid for the
 * object and in the global table g_servers for the exit, terminate and signal handlers, which know
 * nothing of the objects. A path that ends a server takes its pid out of the table, since the
 * kernel may reuse the number. The request helpers build argument text and pass it through
 * execute().
 */
#include "lyskomserver.h"

#include <QDir>
#include <QFile>
#include <QThread>

#include <arpa/inet.h>
#include <csignal>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <vector>

extern "C" ITervaxFactory *TervaxGetFactory();

namespace TestSupport {

namespace {

constexpr const char *ServerBinary = "/usr/sbin/lyskomd";
constexpr const char *DataDir = "/usr/share/lyskom-server/default/";
constexpr const char *AuxItems = "/etc/lyskom-server/aux-items.conf";

// Pids of running servers, readable from signal handlers.
constexpr int MaxServers = 32;
// A fixed table of atomics, because a signal handler must neither take a lock nor allocate. Zero
// marks a free slot.
std::atomic<pid_t> g_servers[MaxServers];

// Claims the first free slot by compare-and-exchange, so threads can register at the same time.
// With all 32 slots taken the pid is not recorded, and the handlers do not know that server.
void registerPid(pid_t pid)
{
    for (auto &slot : g_servers) {
        // Reset for each slot, because a failed exchange overwrites it with the value it found.
        pid_t expected = 0;
        if (slot.compare_exchange_strong(expected, pid))
            return;
    }
}

void unregisterPid(pid_t pid)
{
    // Finds nothing, and does nothing, when a handler has already emptied the slot.
    for (auto &slot : g_servers) {
        pid_t expected = pid;
        if (slot.compare_exchange_strong(expected, 0))
            return;
    }
}

// Async-signal-safe: kill every server of ours outright.
void killAllNow()
{
    for (auto &slot : g_servers) {
        // The pid leaves the table before the kill, so a second handler running meanwhile finds
        // zero and does not signal it again.
        const pid_t pid = slot.exchange(0);
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
}

bool sleepMs(int ms)
{
    // For example, 1500 ms becomes 1 s and 500000000 ns; the nanosecond part has to stay below one
    // second. The result is false when a signal cuts the sleep short.
    timespec ts{ms / 1000, (ms % 1000) * 1000000L};
    return ::nanosleep(&ts, nullptr) == 0;
}

// SIGTERM, SIGKILL after 5 s; reaps the child.
void terminate(pid_t pid)
{
    if (pid <= 0)
        return;
    ::kill(pid, SIGTERM);
    // 500 rounds of 10 ms make up the 5 s of grace.
    for (int i = 0; i < 500; ++i) {
        const pid_t r = ::waitpid(pid, nullptr, WNOHANG);
        // ECHILD means the child was already reaped elsewhere, for example by killAllNow(), so
        // there is nothing left to wait for.
        if (r == pid || (r < 0 && errno == ECHILD))
            return;
        sleepMs(10);
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}

void stopAllAtExit()
{
    // Servers are stopped one after the other, each with its own grace period. Empty slots yield
    // 0, which terminate() ignores.
    for (auto &slot : g_servers) {
        const pid_t pid = slot.exchange(0);
        terminate(pid);
    }
}

constexpr int FatalSignals[] = {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL, SIGTERM, SIGINT, SIGHUP};
// Runs parallel to FatalSignals: entry i holds the action that signal i had before ours was
// installed.
struct sigaction g_previous[sizeof(FatalSignals) / sizeof(FatalSignals[0])];
std::terminate_handler g_previousTerminate = nullptr;

void onFatalSignal(int sig, siginfo_t *info, void *context)
{
    // Comes first because the handler called below may end the process instead of returning.
    killAllNow();
    // Hand the signal on to whoever handled it before us (the test framework, a sanitizer).
    for (std::size_t i = 0; i < std::size(FatalSignals); ++i) {
        if (FatalSignals[i] != sig)
            continue;
        const struct sigaction &old = g_previous[i];
        // The flag decides which of the two handler fields is valid; they may share storage but
        // take different arguments.
        if ((old.sa_flags & SA_SIGINFO) && old.sa_sigaction) {
            old.sa_sigaction(sig, info, context);
            return;
        }
        // When the old action was default or ignore there is no function to call. The old action
        // is then put back and the signal raised again, so that a default SIGTERM, for instance,
        // still ends the process with the status its parent expects.
        if (old.sa_handler != SIG_DFL && old.sa_handler != SIG_IGN && old.sa_handler) {
            old.sa_handler(sig);
            return;
        }
        ::sigaction(sig, &old, nullptr);
        ::raise(sig);
        return;
    }
}

void onTerminate()
{
    killAllNow();
    if (g_previousTerminate)
        g_previousTerminate();
    // Reached when there is no previous handler or it returned. The SIGABRT raised here passes
    // through onFatalSignal(), which finds the table already emptied.
    std::abort();
}

// Installed when the first server starts, so that they come after the test framework's own
// handlers and pass signals on to them.
void installHandlersOnce()
{
    static std::once_flag once;
    // The old terminate handler and signal actions are saved just once. A second run would save
    // our own handlers as the previous ones, and they would then call themselves.
    std::call_once(once, [] {
        std::atexit(stopAllAtExit);
        g_previousTerminate = std::set_terminate(onTerminate);
        for (std::size_t i = 0; i < std::size(FatalSignals); ++i) {
            struct sigaction sa;
            std::memset(&sa, 0, sizeof sa);
            sa.sa_sigaction = onFatalSignal;
            // SA_RESETHAND gives a second fault inside the handler the default action instead of a
            // recursion. SA_NODEFER leaves the signal unblocked, so the raise() in onFatalSignal()
            // takes effect at once.
            sa.sa_flags = SA_SIGINFO | SA_RESETHAND | SA_NODEFER;
            sigemptyset(&sa.sa_mask);
            ::sigaction(FatalSignals[i], &sa, &g_previous[i]);
        }
    });
}

// Binds to port 0 to let the kernel choose, and reads the choice back. The socket is closed before
// the server binds the port, so another process can take it in between; start() then tries again
// with a new one. Returns 0 on failure.
quint16 freePort()
{
    const int fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return 0;
    sockaddr_in6 addr{};
    addr.sin6_family = AF_INET6;
    addr.sin6_addr = in6addr_loopback;
    addr.sin6_port = 0;
    quint16 port = 0;
    socklen_t len = sizeof addr;
    if (::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0
        && ::getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len) == 0)
        port = ntohs(addr.sin6_port);
    ::close(fd);
    return port;
}

// One handshake with a raw socket: true when the server answered "LysKOM\n".
bool handshakeOnce(quint16 port)
{
    const int fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_in6 addr{};
    addr.sin6_family = AF_INET6;
    addr.sin6_addr = in6addr_loopback;
    addr.sin6_port = htons(port);
    bool ok = false;
    if (::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0) {
        const char hello[] = "A5Hprobe\n";
        // sizeof counts the terminating zero, which must not be sent: 10 bytes in the array, 9 on
        // the wire.
        if (::send(fd, hello, sizeof hello - 1, MSG_NOSIGNAL) == ssize_t(sizeof hello - 1)) {
            std::string got;
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
            // The answer is 7 bytes long and may arrive in pieces, so they are collected until it
            // is complete or 2 s have passed. Waiting 100 ms at a time keeps the deadline checked.
            while (got.size() < 7 && std::chrono::steady_clock::now() < deadline) {
                pollfd p{fd, POLLIN, 0};
                if (::poll(&p, 1, 100) <= 0)
                    continue;
                char buf[16];
                const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
                if (n <= 0)
                    break;
                got.append(buf, std::size_t(n));
            }
            // An exact comparison: an early close, a different greeting or extra bytes in the last
            // read count as failure.
            ok = got == "LysKOM\n";
        }
    }
    ::close(fd);
    return ok;
}

// Builds the configuration with every file path inside dir, so that servers running side by side
// share no database, lock or log. With dir "/tmp/x" the data file line reads "Data file:
// /tmp/x/lyskomd-data".
QByteArray configText(const QString &dir, quint16 port)
{
    const QByteArray d = QFile::encodeName(dir);
    QByteArray c;
    auto line = [&](const char *key, const QByteArray &value) {
        c += key;
        c += ": ";
        c += value;
        c += '\n';
    };
    auto path = [&](const char *key, const char *file) { line(key, d + '/' + file); };
    line("Prefix", d);
    line("Client host", "::1");
    line("Client port", QByteArray::number(port));
    line("Max conferences", "4765");
    line("Max texts", "2000000");
    line("Force ISO 8859-1", "yes");
    // With "Use DNS: no" lyskomd 2.1.2 stops reading a client after the handshake.
    line("Ident-authentication", "off");
    line("Sync interval", "5 minutes");
    path("Data file", "lyskomd-data");
    path("Backup file", "lyskomd-backup");
    path("Backup file 2", "lyskomd-backup-prev");
    path("Lock file", "lyskomd-lock");
    path("Text file", "lyskomd-texts");
    path("Text backup file", "lyskomd-texts-backup");
    path("Backup export directory", "exportdb");
    path("Number file", "number.txt");
    path("Number temp file", "number.tmp");
    path("Connection status file", "lyskomd.clients");
    path("Connection status temp file", "lyskomd.clnt.tmp");
    path("Log file", "server-log");
    path("Log statistics", "lyskomd-stats");
    path("Memory usage file", "memory-usage");
    path("Pid file", "lyskomd.pid");
    path("Aux-item definition file", "aux-items.conf");
    path("Status file", "status");
    path("Nologin file", "nologin");
    path("Core directory", "cores");
    return c;
}

bool copyInto(const QString &from, const QString &to, QString *error)
{
    // QFile::copy() refuses to overwrite, so an existing target has to go first. A failed removal
    // shows up as a failed copy.
    QFile::remove(to);
    if (!QFile::copy(from, to)) {
        if (error)
            *error = QStringLiteral("cannot copy %1 to %2").arg(from, to);
        return false;
    }
    // The copy takes over the permissions of the packaged file, which need not let this user
    // write; the server has to modify its database.
    QFile::setPermissions(to, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return true;
}

} // namespace

LyskomServer::LyskomServer() = default;

LyskomServer::~LyskomServer()
{
    // The process must be gone before the members are destroyed, because m_dir deletes the
    // directory the server works in.
    stop();
}

QString LyskomServer::directory() const
{
    // Empty before the first start. The directory outlives stop(), so the output can still be read
    // after the server has ended.
    return m_dir ? m_dir->path() : QString();
}

QByteArray LyskomServer::serverOutput() const
{
    QFile f(directory() + QStringLiteral("/server.out"));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

bool LyskomServer::isRunning() const
{
    // m_pid stays set when the server dies by itself, so the process has to be looked up as well.
    return m_pid > 0 && processExists(m_pid);
}

bool LyskomServer::start(QString *error)
{
    // A server that crashed still counts as started here; call stop() to reap it before starting
    // again.
    if (m_pid > 0) {
        if (error)
            *error = QStringLiteral("server already started");
        return false;
    }
    installHandlersOnce();
    QString lastError;
    // Each attempt gets a new port and a new directory, whatever the last failure was, and the
    // error of the last attempt is reported. A server that runs but does not answer costs 15 s per
    // attempt, so at least 75 s in all.
    for (int attempt = 0; attempt < 5; ++attempt) {
        const quint16 port = freePort();
        if (port == 0) {
            lastError = QStringLiteral("no free port");
            continue;
        }
        if (startOnce(port, &lastError))
            return true;
    }
    if (error)
        *error = lastError;
    return false;
}

bool LyskomServer::startOnce(quint16 port, QString *error)
{
    // Assigning also deletes the directory of an earlier attempt, whose process has ended by now.
    m_dir = std::make_unique<QTemporaryDir>();
    if (!m_dir->isValid()) {
        if (error)
            *error = QStringLiteral("cannot create a temporary directory");
        return false;
    }
    const QString dir = m_dir->path();
    const QString data = QString::fromUtf8(DataDir);
    if (!copyInto(data + QStringLiteral("lyskomd-data-en"), dir + QStringLiteral("/lyskomd-data"), error)
        || !copyInto(data + QStringLiteral("lyskomd-texts"), dir + QStringLiteral("/lyskomd-texts"), error)
        || !copyInto(data + QStringLiteral("number.txt"), dir + QStringLiteral("/number.txt"), error)
        || !copyInto(QString::fromUtf8(AuxItems), dir + QStringLiteral("/aux-items.conf"), error))
        return false;
    QDir(dir).mkpath(QStringLiteral("cores"));
    QFile conf(dir + QStringLiteral("/lyskomd.conf"));
    if (!conf.open(QIODevice::WriteOnly) || conf.write(configText(dir, port)) < 0) {
        if (error)
            *error = QStringLiteral("cannot write the server configuration");
        return false;
    }
    // Closing flushes the buffered text, so the child finds the complete file when it reads it.
    conf.close();

    // Everything the child needs is prepared before fork: after it only async-signal-safe calls.
    const std::string confPath = QFile::encodeName(conf.fileName()).toStdString();
    const std::string outPath = QFile::encodeName(dir + QStringLiteral("/server.out")).toStdString();
    const std::string workDir = QFile::encodeName(dir).toStdString();
    // Taken before the fork, so the child can tell whether its parent is still the same process.
    const pid_t parent = ::getpid();
    char *const argv[] = {const_cast<char *>(ServerBinary), const_cast<char *>("-f"),
                          const_cast<char *>(confPath.c_str()), nullptr};

    const pid_t pid = ::fork();
    if (pid < 0) {
        if (error)
            *error = QStringLiteral("fork failed: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    if (pid == 0) {
        // The kernel kills the server when the starting thread ends, however it ends.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // If the parent died before prctl() took effect, the death signal would not come any more.
        // The child has then been given another parent and leaves by itself.
        if (::getppid() != parent)
            ::_exit(127);
        // The signal mask survives exec. A SIGTERM blocked in the test program would stay blocked
        // in the server, and stop() would have to wait for the SIGKILL.
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        // lyskomd -f waits for a line on standard input before it exits.
        const int in = ::open("/dev/null", O_RDONLY);
        const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // _exit() skips the exit handlers. A plain exit() would run stopAllAtExit() on the child's
        // copy of the table and terminate the other servers of the test program.
        if (in < 0 || out < 0 || ::chdir(workDir.c_str()) != 0)
            ::_exit(127);
        ::dup2(in, 0);
        ::dup2(out, 1);
        ::dup2(out, 2);
        ::execv(ServerBinary, argv);
        ::_exit(127);
    }
    // Recorded before the first probe, so that stop() and the handlers can reach the server while
    // it is still starting.
    m_pid = pid;
    m_port = port;
    registerPid(pid);

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        // The server ended before it answered, for instance because its port was taken. This call
        // reaped it, so the pid is forgotten at once, and the zero in m_pid marks the object as
        // startable again.
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            unregisterPid(pid);
            m_pid = 0;
            if (error)
                *error = QStringLiteral("lyskomd exited at start: %1")
                             .arg(QString::fromLocal8Bit(serverOutput()));
            return false;
        }
        if (handshakeOnce(port))
            return true;
        QThread::msleep(50);
    }
    if (error)
        *error = QStringLiteral("lyskomd did not answer on port %1: %2")
                     .arg(port)
                     .arg(QString::fromLocal8Bit(serverOutput()));
    // The process is alive but silent. It has to end before the next attempt replaces its
    // directory.
    stop();
    return false;
}

void LyskomServer::stop()
{
    if (m_pid <= 0)
        return;
    const pid_t pid = pid_t(m_pid);
    // Done before the process is reaped: afterwards the number may belong to a stranger, which an
    // exit handler would then kill.
    unregisterPid(pid);
    terminate(pid);
    m_pid = 0;
}

bool processExists(qint64 pid)
{
    if (pid <= 0)
        return false;
    if (::kill(pid_t(pid), 0) != 0)
        return false;
    // A zombie still answers kill(0): look at its state.
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = stat.readAll();
    // The line looks like "123 (name) S 1", with the state two characters behind the parenthesis.
    // The name may itself contain ")" or spaces, hence the search from the end. A line too short
    // to hold a state counts as a living process.
    const qsizetype close = line.lastIndexOf(')');
    return close < 0 || close + 2 >= line.size() || line.at(close + 2) != 'Z';
}

ITervaxFactory *factory()
{
    return TervaxGetFactory();
}

QByteArray hollerith(const QByteArray &text)
{
    // The length counts bytes, not characters, so text with multi-byte characters needs no special
    // care. An empty text becomes "0H".
    return QByteArray::number(text.size()) + 'H' + text;
}

QByteArray uniqueName(const QByteArray &prefix)
{
    // One counter serves all prefixes and threads. The pid in the name keeps test programs running
    // at the same time apart.
    static std::atomic<int> counter{0};
    return prefix + ' ' + QByteArray::number(::getpid()) + ' ' + QByteArray::number(++counter);
}

ILKCommunicationPtr connectTo(quint16 port, QString *error, const QByteArray &localUser)
{
    ILKCommunicationPtr comm = factory()->CreateCommunication();
    comm->SetHost(QStringLiteral("::1"));
    comm->SetPort(QString::number(port));
    comm->SetLocalUserName(localUser);
    if (!comm->Connect()) {
        if (error)
            *error = QStringLiteral("cannot connect to ::1 port %1").arg(port);
        comm->Shutdown();
        return nullptr;
    }
    return comm;
}

ILKCommunicationPtr connectAndLogin(quint16 port, int person, const QByteArray &password,
                                    QString *error)
{
    ILKCommunicationPtr comm = connectTo(port, error);
    if (!comm)
        return nullptr;
    // For person 5 and password "abc" the arguments are "5 3Habc 0".
    auto t = execute(comm, 62, QByteArray::number(person) + ' ' + hollerith(password) + " 0");
    if (t->Failed()) {
        if (error)
            *error = describeFailure(t);
        comm->Shutdown();
        return nullptr;
    }
    return comm;
}

ILKTransactionPtr execute(const ILKCommunicationPtr &comm, int number, const QByteArray &arguments)
{
    ILKTransactionPtr t = factory()->CreateTransaction();
    t->SetRequest(number);
    t->SetArguments(arguments);
    // Callers ask for the failure state and the response right after this returns, so they depend
    // on the transaction being finished by then.
    comm->Execute(t);
    return t;
}

ILKCollectionPtr request(const ILKCommunicationPtr &comm, int number, const QByteArray &arguments)
{
    return execute(comm, number, arguments)->GetResponse();
}

QString describeFailure(const ILKTransactionPtr &t)
{
    const ILKCollectionPtr r = t->GetResponse();
    // A transaction can fail without any response, for example on a lost connection, so the
    // pointer is checked before the error number is read.
    const QByteArray code = r ? r->GetValue("error_no").toByteArray() : QByteArray("(no reply)");
    return QStringLiteral("request %1 failed: error %2").arg(t->GetRequest()).arg(QString::fromUtf8(code));
}

namespace {
// Turns a reply into a number for the create functions. error is written only on failure, so a
// caller has to go by the 0 and not by the text.
int numberResult(const ILKTransactionPtr &t, QString *error)
{
    if (t->Failed()) {
        if (error)
            *error = describeFailure(t);
        return 0;
    }
    return t->GetResponse()->GetValue("result").toInt();
}
} // namespace

int createPerson(const ILKCommunicationPtr &comm, const QByteArray &name, const QByteArray &password,
                 QString *error)
{
    return numberResult(execute(comm, 5, hollerith(name) + ' ' + hollerith(password)), error);
}

int createConference(const ILKCommunicationPtr &comm, const QByteArray &name,
                     const QByteArray &typeBits, QString *error)
{
    // The type bits go in as they are, without a length prefix, unlike the name in front of them.
    return numberResult(execute(comm, 10, hollerith(name) + ' ' + typeBits), error);
}

bool addMember(const ILKCommunicationPtr &comm, int conference, int person, QString *error)
{
    auto t = execute(comm, 14, QByteArray::number(conference) + ' ' + QByteArray::number(person) + " 100 0");
    if (t->Failed() && error)
        *error = describeFailure(t);
    return !t->Failed();
}

int createText(const ILKCommunicationPtr &comm, const QByteArray &text, const QList<int> &recipients,
               QString *error)
{
    // Each recipient adds a pair of 0 and its number: 6 and 7 give "2 { 0 6 0 7 }", and an empty
    // list gives "0 { }". The count in front has to match the pairs.
    QByteArray misc = QByteArray::number(recipients.size()) + " {";
    for (int r : recipients)
        misc += " 0 " + QByteArray::number(r);
    misc += " }";
    return numberResult(execute(comm, 86, hollerith(text) + ' ' + misc + " 0 { }"), error);
}

} // namespace TestSupport
