#include "core/globals.h"
#include "platform/tervaxloader.h"

#include <QApplication>
#include <QMainWindow>
#include <QMessageBox>
#include <QTimer>

#include <cstdio>

namespace {

// Shows the start-up failure box. OMBREL_DISMISS_MS lets headless checks close it.
void showStartupFailure(const QString &text)
{
    std::fprintf(stderr, "%s\n", qPrintable(text));
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Ombrel"), text, QMessageBox::Ok);
    box.setTextFormat(Qt::PlainText);
    bool ok = false;
    const int dismissMs = qEnvironmentVariableIntValue("OMBREL_DISMISS_MS", &ok);
    if (ok)
        QTimer::singleShot(dismissMs, &box, &QMessageBox::accept);
    box.exec();
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Ombrel"));

    // The core's process-wide objects exist before any window.
    InitializeCoreModule();

    QString error;
    ITervaxFactory *factory = Platform::loadTervax(Platform::tervaxLibraryPath(), &error);
    if (!factory) {
        showStartupFailure(QStringLiteral(
            "Failed to register communications server.\r\nCannot find the server \"Tervax.DLL\""));
        return 1;
    }
    SetTervaxFactory(factory);

    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Ombrel"));
    window.resize(800, 600);
    window.show();
    const int result = app.exec();
    FinalizeCoreModule();
    return result;
}
