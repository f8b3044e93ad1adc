/*
 * Fits top-level windows into a screen's available area with room for their frames. Size is
 * settled before position, because the allowed range for the frame's corner depends on the final
 * size. One function corrects a window where it stands; the other chooses a position first and can
 * borrow another window's frame widths.
 */
#include "platform/gui/windowplacement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace Platform {

void KeepOnScreen(QWidget *window)
{
    if (!window || !window->isWindow())
        return;
    QScreen *screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect available = screen->availableGeometry();
    // The frame (title bar and borders) is known once the window manager has framed the
    // window; before that it is taken as nothing.
    const QSize frame = window->frameGeometry().size() - window->geometry().size();
    const QSize room = available.size() - frame;
    if (window->width() > room.width() || window->height() > room.height())
        window->resize(window->size().boundedTo(room));
    // Read after the resize, since the limits below need the reduced size.
    const QRect outer = window->frameGeometry();
    // QRect::right() is left + width - 1, hence the + 1: an area from 0 to 1919 and a frame 400
    // wide allow x from 0 to 1520. The inner max keeps the upper limit from dropping below the
    // lower one, which std::clamp requires; too wide a frame goes to the left edge.
    const int x = std::clamp(outer.left(), available.left(), std::max(available.left(), available.right() + 1 - outer.width()));
    const int y = std::clamp(outer.top(), available.top(), std::max(available.top(), available.bottom() + 1 - outer.height()));
    // move() places a window's frame.
    if (x != outer.left() || y != outer.top())
        window->move(x, y);
}

void PlaceOnScreen(QWidget *window, bool centred, const QWidget *framed)
{
    if (!window || !window->isWindow())
        return;
    QScreen *screen = nullptr;
    if (framed && framed->isVisible())
        screen = framed->screen();
    if (!screen)
        screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect available = screen->availableGeometry();
    QRect outer = window->frameGeometry();
    QRect inner = window->geometry();
    if (outer == inner && framed && framed->isVisible() && framed->isWindow()) {
        outer = framed->frameGeometry();
        inner = framed->geometry();
    }
    const QMargins frame(inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
                         outer.bottom() - inner.bottom());
    const QRect room = available.marginsRemoved(frame);
    if (window->width() > room.width() || window->height() > room.height())
        window->resize(window->size().boundedTo(room.size()));
    const QSize frameSize = window->size().grownBy(frame);
    QRect placed(QPoint(), frameSize);
    // A position set earlier, which Qt marks with WA_Moved, wins over centring on the other
    // window. With neither to go by, the size may have been cut but the position is left alone.
    if (centred)
        placed.moveCenter(available.center());
    else if (window->testAttribute(Qt::WA_Moved))
        placed.moveTopLeft(window->pos());
    else if (framed && framed->isVisible())
        placed.moveCenter(framed->frameGeometry().center());
    else
        return;
    // Clamps the computed rectangle, as frameGeometry() would lack a borrowed frame.
    const int x = std::clamp(placed.left(), available.left(), std::max(available.left(), available.right() + 1 - frameSize.width()));
    const int y = std::clamp(placed.top(), available.top(), std::max(available.top(), available.bottom() + 1 - frameSize.height()));
    window->move(x, y);
}

void CentreOnScreen(QWidget *window)
{
    PlaceOnScreen(window, true);
}

} // namespace Platform
