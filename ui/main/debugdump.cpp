/*
 * Writes a text snapshot of the heap and the cached session data. WriteDebugDump puts the heap
 * section first, then lets each listed membership, and its conference if cached, write itself to
 * the open file, and ends with the cache's status text. Nothing is kept between calls.
 */
#include "ui/main/debugdump.h"

#include "core/caches.h"
#include "core/globals.h"
#include "core/lyskomconference.h"
#include "core/lyskommembership.h"

#include <QDir>
#include <QFile>
#include <QList>

#include <malloc.h>

namespace Ui {

HeapFigures CurrentHeapFigures()
{
    const struct mallinfo2 info = mallinfo2();
    HeapFigures figures;
    // Mapped blocks lie outside the arena, so hblkhd is added to the totals and to the allocated
    // bytes alike.
    figures.TotalAddrSpace = int64_t(info.arena + info.hblkhd);
    figures.TotalUncommitted = 0;
    figures.TotalCommitted = int64_t(info.arena + info.hblkhd);
    figures.TotalAllocated = int64_t(info.uordblks + info.hblkhd);
    figures.TotalFree = int64_t(info.fordblks);
    figures.FreeSmall = int64_t(info.fsmblks);
    figures.FreeBig = int64_t(info.fordblks) - int64_t(info.fsmblks);
    // The mapped bytes cancel out, leaving arena - uordblks - fordblks: 1000, 690 and 300 give 10.
    // A negative remainder reads 0.
    figures.Overhead = qMax<int64_t>(0, figures.TotalCommitted - figures.TotalAllocated - figures.TotalFree);
    figures.HeapErrorCode = 0;
    return figures;
}

QByteArray HeapStatusText(const HeapFigures &figures)
{
    QByteArray text = "Main program memory status\r\n==========================\r\n";
    const QList<QPair<const char *, int64_t>> rows{
        {"TotalAddrSpace    : ", figures.TotalAddrSpace}, {"TotalUncommitted  : ", figures.TotalUncommitted},
        {"TotalCommitted    : ", figures.TotalCommitted}, {"TotalAllocated    : ", figures.TotalAllocated},
        {"TotalFree         : ", figures.TotalFree},      {"FreeSmall         : ", figures.FreeSmall},
        {"FreeBig           : ", figures.FreeBig},        {"Overhead          : ", figures.Overhead},
        {"HeapErrorCode     : ", figures.HeapErrorCode},
    };
    // Padding never cuts: 1234 gets four spaces in front, a nine-digit figure widens its line.
    for (const auto &row : rows)
        text += row.first + QByteArray::number(qlonglong(row.second)).rightJustified(8, ' ') + "\r\n";
    text += "\r\n";
    return text;
}

bool WriteDebugDump(const QString &path, QString *error)
{
    QFile file(path);
    // Created for the user alone; an existing file is overwritten.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate, QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    // The permissions passed to open() apply only to a file it creates; this narrows one that
    // already existed, before anything is written.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    file.write(HeapStatusText(CurrentHeapFigures()));

    QList<int32_t> conferences;
    ListMembershipConfs(conferences);
    for (const int32_t number : conferences) {
        if (const TLyskomMembershipPtr membership = GetMembership(number))
            membership->Dump(file);
        // Only what is cached: asking would make an empty entry for the dump's sake.
        if (!IsConferenceCached(number))
            continue;
        if (const TLyskomConferencePtr conference = GetConference(number))
            conference->Dump(file);
    }
    QByteArray status;
    if (const ILKCachePtr cache = GetCache())
        status = cache->DumpText();
    file.write(status + "\n");
    // Writes are buffered, so a full disk may show only when close() flushes; the error is read
    // after it.
    file.close();
    if (file.error() != QFileDevice::NoError) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}

QString DefaultDumpFileName()
{
    // Unset and empty both fall back to the home directory. The path is only composed: its
    // directory must exist before a dump.
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    if (state.isEmpty())
        state = QDir::homePath() + QStringLiteral("/.local/state");
    return state + QStringLiteral("/Ombrel/omdump.txt");
}

} // namespace Ui
