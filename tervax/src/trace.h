// The trace log: one line per message sent or received, stamped with the time and the
// direction. Callers hand in argument texts already masked. The file is created with
// mode 0600 and an existing one is set to 0600 before anything is written to it.
#pragma once

#include <QByteArray>
#include <QString>

#include <mutex>

namespace Tervax {

class TraceLog {
public:
    enum Direction : char { Sent = '>', Received = '<', Note = '!' };

    ~TraceLog();
    void setEnabled(bool on);
    bool enabled() const;
    void setFileName(const QString &fileName);
    QString fileName() const; // the file written to: the one set, else the default
    void write(Direction direction, const QByteArray &line);

    // $XDG_STATE_HOME/Ombrel/om.log, default ~/.local/state/Ombrel/om.log.
    static QString defaultFileName();

private:
    bool openLocked();
    void closeLocked();

    mutable std::mutex m_mutex;
    bool m_enabled = false;
    QString m_fileName;
    QString m_openName;
    int m_fd = -1;
};

} // namespace Tervax
