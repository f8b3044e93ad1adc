// "Dump debug info to file": the heap figures, every membership and conference the caches
// hold, and the cache object's status, written to a text file that only the user can read.
#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>

namespace Ui {

// The nine heap figures in their order. This platform's allocator (glibc's mallinfo2) gives
// the arena and mapped bytes, allocated and free bytes and the free bytes in fast bins; it
// has no reserved-but-uncommitted space and no error code, which read 0.
struct HeapFigures {
    int64_t TotalAddrSpace = 0;
    int64_t TotalUncommitted = 0;
    int64_t TotalCommitted = 0;
    int64_t TotalAllocated = 0;
    int64_t TotalFree = 0;
    int64_t FreeSmall = 0;
    int64_t FreeBig = 0;
    int64_t Overhead = 0;
    int64_t HeapErrorCode = 0;
};
HeapFigures CurrentHeapFigures();
// The memory section: title, underline, the nine "label: %8d" lines and an empty line,
// each ending in CR LF.
QByteArray HeapStatusText(const HeapFigures &figures);

// Writes the dump; false with the reason when the file cannot be written.
bool WriteDebugDump(const QString &path, QString *error);

// The default dump file: $XDG_STATE_HOME/Ombrel/omdump.txt.
QString DefaultDumpFileName();

} // namespace Ui
