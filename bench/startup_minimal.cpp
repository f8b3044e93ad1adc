// The anchors for the start-up benchmark: the least a Qt Widgets program does to show a
// main window, ending the moment the window is first exposed, as the program does under
// OMBREL_EXIT_ON_EXPOSE=1. By default the window shows one menu and a status-bar line, the
// least any window with text shows (it loads the fonts); with "--bare" it is an empty
// QMainWindow, which loads none.
#include "app/exitonexpose.h"

#include <QApplication>
#include <QMainWindow>
#include <QMenuBar>
#include <QStatusBar>

#include <cstring>

int main(int argc, char *argv[])
{
    const bool bare = argc > 1 && std::strcmp(argv[1], "--bare") == 0;
    QApplication app(argc, argv);
    QMainWindow window;
    if (!bare) {
        window.menuBar()->addMenu(QStringLiteral("&Session"));
        window.statusBar()->showMessage(QStringLiteral("Ready"));
    }
    window.resize(640, 480);
    window.show();
    window.windowHandle()->installEventFilter(new ExitOnExpose(&window));
    return app.exec();
}
