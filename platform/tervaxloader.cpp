#include "platform/tervaxloader.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>

#include <memory>
#include <vector>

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
    // The library stays loaded for the life of the process: the hint keeps it loaded when
    // its handle goes at exit.
    static std::vector<std::unique_ptr<QLibrary>> loaded;
    auto library = std::make_unique<QLibrary>(path);
    library->setLoadHints(QLibrary::PreventUnloadHint);
    auto fn = reinterpret_cast<TervaxGetFactoryFn>(library->resolve(TERVAX_FACTORY_SYMBOL));
    if (!fn) {
        if (error)
            *error = library->errorString();
        return nullptr;
    }
    loaded.push_back(std::move(library));
    ITervaxFactory *factory = fn();
    if (!factory && error)
        *error = QStringLiteral("the library gave no factory");
    return factory;
}

} // namespace Platform
