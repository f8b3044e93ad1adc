/*
 * Appends timestamped text lines to a log file that is opened by the first write that needs it,
 * not when logging is switched on. One mutex guards the flag, both names and the descriptor, and
 * the methods ending in Locked rely on their caller already holding it. Switching off or changing
 * the name closes the descriptor, and the next write while enabled opens whichever name is then in
 * force.
 */
#include "trace.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Tervax {

TraceLog::~TraceLog()
{
    std::lock_guard lock(m_mutex);
    closeLocked();
}

void TraceLog::setEnabled(bool on)
{
    std::lock_guard lock(m_mutex);
    m_enabled = on;
    if (!on)
        closeLocked();
}

bool TraceLog::enabled() const
{
    std::lock_guard lock(m_mutex);
    return m_enabled;
}

void TraceLog::setFileName(const QString &fileName)
{
    std::lock_guard lock(m_mutex);
    if (fileName != m_fileName) {
        m_fileName = fileName;
        closeLocked();
    }
}

QString TraceLog::fileName() const
{
    std::lock_guard lock(m_mutex);
    return m_fileName.isEmpty() ? defaultFileName() : m_fileName;
}

QString TraceLog::defaultFileName()
{
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    // A relative value is passed over like an empty one, so the default path does not depend on
    // the working directory.
    if (state.isEmpty() || !QDir::isAbsolutePath(state))
        state = QDir::homePath() + QStringLiteral("/.local/state");
    return state + QStringLiteral("/Ombrel/om.log");
}

void TraceLog::closeLocked()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_openName.clear();
}

bool TraceLog::openLocked()
{
    const QString name = m_fileName.isEmpty() ? defaultFileName() : m_fileName;
    if (m_fd >= 0 && name == m_openName)
        return true;
    // Closing first means that a failure further down leaves m_fd at -1: the line is dropped and
    // the next write tries the open again.
    closeLocked();
    const QString dir = QFileInfo(name).absolutePath();
    if (!QFileInfo::exists(dir)) {
        if (!QDir().mkpath(dir))
            return false;
        // Done just for a directory made here; one that already existed keeps its permissions.
        QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                       | QFileDevice::ExeOwner);
    }
    const QByteArray path = QFile::encodeName(name);
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    // An existing file keeps its old mode through open(): tighten it before writing.
    if (::fchmod(fd, 0600) != 0) {
        ::close(fd);
        return false;
    }
    m_fd = fd;
    m_openName = name;
    return true;
}

void TraceLog::write(Direction direction, const QByteArray &line)
{
    std::lock_guard lock(m_mutex);
    if (!m_enabled || !openLocked())
        return;
    QByteArray out = QDateTime::currentDateTime()
                         .toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz"))
                         .toUtf8();
    out += ' ';
    out += char(direction);
    out += ' ';
    out.reserve(out.size() + line.size() + 2);
    // One trace line per message: line feeds inside texts are shown as "\n".
    for (char ch : line) {
        if (ch == '\n')
            out += "\\n";
        else if (ch == '\r')
            out += "\\r";
        else
            out += ch;
    }
    out += '\n';
    const char *p = out.constData();
    qsizetype left = out.size();
    while (left > 0) {
        // The kernel may take part of the buffer: if 60 of 100 bytes go out, the loop sends the
        // other 40. An error other than an interrupt gives up the rest of the line.
        const ssize_t n = ::write(m_fd, p, size_t(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        p += n;
        left -= n;
    }
}

} // namespace Tervax
