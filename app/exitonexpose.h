// Ends the process the moment the window it watches is first exposed: the start-up
// benchmark's stop, shared by the program (under OMBREL_EXIT_ON_EXPOSE=1) and its anchor.
// ExitOnPaint ends it as the widget it watches is first painted: the program's stop under
// OMBREL_EXIT_ON_EXPOSE=2, once the reading window is on the screen.
#pragma once

#include <QEvent>
#include <QObject>
#include <QWindow>

#include <unistd.h>

class ExitOnExpose : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Expose && static_cast<QWindow *>(watched)->isExposed())
            ::_exit(0);
        return false;
    }
};

class ExitOnPaint : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ::_exit(0);
        return false;
    }
};
