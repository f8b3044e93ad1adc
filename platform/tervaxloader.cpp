#include "platform/tervaxloader.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>

namespace Platform {

QString tervaxLibraryPath()
{
    const QDir dir(QCoreApplication::applicationDirPath());
    return QFileInfo(dir.filePath(QStringLiteral(OMBREL_TERVAX_RELPATH))).absoluteFilePath();
}

ITervaxFactory *loadTervax(const QString &path, QString *error)
{
    if (!QFileInfo(path).isAbsolute()) {
        if (error)
            *error = QStringLiteral("not an absolute path: %1").arg(path);
        return nullptr;
    }
    // Deliberately leaked: the library stays loaded for the life of the process.
    auto *library = new QLibrary(path);
    library->setLoadHints(QLibrary::PreventUnloadHint);
    auto fn = reinterpret_cast<TervaxGetFactoryFn>(library->resolve(TERVAX_FACTORY_SYMBOL));
    if (!fn) {
        if (error)
            *error = library->errorString();
        delete library;
        return nullptr;
    }
    ITervaxFactory *factory = fn();
    if (!factory && error)
        *error = QStringLiteral("the library gave no factory");
    return factory;
}

} // namespace Platform
