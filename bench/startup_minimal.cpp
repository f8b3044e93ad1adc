// The anchor for the start-up benchmark: the least a Qt Widgets program does to show a
// main window. It ends the moment the window is first exposed, as the program does under
// OMBREL_EXIT_ON_EXPOSE=1.
#include "app/exitonexpose.h"

#include <QApplication>
#include <QMainWindow>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QMainWindow window;
    window.resize(640, 480);
    window.show();
    window.windowHandle()->installEventFilter(new ExitOnExpose(&window));
    return app.exec();
}
