#pragma once

#include <tervax/tervax.h>

#include <QString>

namespace Platform {

// The absolute path the program loads the communications library from: the program's
// folder plus a fixed relative path.
QString tervaxLibraryPath();

// Loads the library (never unloaded) and returns its factory, or null with a reason.
ITervaxFactory *loadTervax(const QString &path, QString *error = nullptr);

} // namespace Platform
