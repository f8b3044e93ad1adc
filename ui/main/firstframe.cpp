#include "ui/main/firstframe.h"

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QWindow>

namespace Ui {

namespace {

// Watches every event of the program (an application filter) until the step has run.
class FirstFrameStep : public QObject {
public:
    FirstFrameStep(QWidget *window, std::function<void()> step, int boundMs)
        : QObject(window), mWindow(window), mHandle(window->windowHandle()), mStep(std::move(step))
    {
        qApp->installEventFilter(this);
        QTimer::singleShot(boundMs, this, [this] { Run(); });
        if (!window->isVisible() || window->isMinimized() || !mHandle || mHandle->isExposed())
            PostRun();
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::Expose:
            // The window paints this frame as the event is delivered; the step comes after.
            if (watched == mHandle && mHandle->isExposed())
                PostRun();
            break;
        case QEvent::Close:
            // A close as the window appears (the user's or the window system's) sees the
            // same windows as any later close. The window being freed closes its native
            // window only, which is not one.
            if (watched == mWindow)
                Run();
            break;
        case QEvent::ShortcutOverride:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::InputMethod:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseButtonRelease:
        case QEvent::Wheel:
        case QEvent::TouchBegin:
        case QEvent::ContextMenu:
        case QEvent::TabletPress:
            Run();
            break;
        default:
            break;
        }
        return false;
    }

    void customEvent(QEvent *) override { Run(); }

private:
    void PostRun()
    {
        if (!mPosted) {
            mPosted = true;
            QCoreApplication::postEvent(this, new QEvent(QEvent::User), Qt::HighEventPriority);
        }
    }

    void Run()
    {
        if (!mStep)
            return;
        qApp->removeEventFilter(this);
        const std::function<void()> step = std::move(mStep);
        mStep = nullptr;
        deleteLater();
        step();
    }

    QPointer<QWidget> mWindow;
    QPointer<QWindow> mHandle;
    std::function<void()> mStep;
    bool mPosted = false;
};

} // namespace

void RunAfterFirstFrame(QWidget *window, std::function<void()> step, int boundMs)
{
    if (window && step)
        new FirstFrameStep(window, std::move(step), boundMs);
}

} // namespace Ui
