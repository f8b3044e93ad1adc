/*
 * Paints the whole bar by hand from three stored texts and widths, with no child widgets.
 * SetPanelText and Animate only store a value and schedule a repaint; paintEvent reads that state
 * later and builds the moving band only while the third text is not empty. The static functions
 * work from their arguments alone, so the same tick gives the same picture.
 */
#include "ui/main/statusbar.h"

#include <QPainter>
#include <QResizeEvent>
#include <QStyle>
#include <QStyleOption>

#include <cmath>

TStatusBar::TStatusBar(QWidget *parent) : QStatusBar(parent)
{
    setObjectName(QStringLiteral("StatusBar1"));
    setMinimumHeight(19);
    setMaximumHeight(40);
}

void TStatusBar::SetPanelText(int panel, const QString &text)
{
    if (panel < 0 || panel >= PanelCount || mTexts[panel] == text)
        return;
    mTexts[panel] = text;
    update();
}

QString TStatusBar::PanelText(int panel) const
{
    return panel >= 0 && panel < PanelCount ? mTexts[panel] : QString();
}

int TStatusBar::PanelWidth(int panel) const
{
    return panel >= 0 && panel < PanelCount ? mWidths[panel] : 0;
}

void TStatusBar::Animate(int32_t tick)
{
    mTick = tick;
    const int x0 = mWidths[0] + mWidths[1];
    update(QRect(x0, 0, qMax(0, width() - x0), height()));
}

QColor TStatusBar::StripColour(int k, int32_t tick)
{
    // At k 0 and tick 0 all three angles are 0, which gives the grey (191, 191, 191). Green
    // subtracts the tick, so its wave moves the opposite way to red and blue.
    const double t = tick;
    const auto part = [](double angle) { return int(std::lround(std::sin(angle) * 64.0 + 191.0)); };
    return QColor(part((8.0 * k + t) / 20.0), part((7.0 * k - t) / 23.0), part((6.0 * k + t) / 36.0));
}

int TStatusBar::TextTop(int32_t tick)
{
    // In C++ the remainder of a negative tick is negative, hence the added 30: tick -1 gives -1,
    // then 29, then y 16, while tick 0 gives -13.
    return ((tick % 30) + 30) % 30 - 13;
}

QImage TStatusBar::WorkingImage(int width, int height, int32_t tick, const QString &text, const QFont &font)
{
    // An image with a zero side would be null and could not be painted on, so each side is at
    // least 1.
    QImage image(qMax(1, width), qMax(1, height), QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    for (int k = 0; k <= width / 4; ++k)
        painter.fillRect(QRect(4 * k, 0, 5, height), StripColour(k, tick));
    painter.setFont(font);
    painter.setPen(Qt::black);
    painter.setBackgroundMode(Qt::TransparentMode);
    const int textHeight = painter.fontMetrics().height();
    painter.drawText(QRect(4, TextTop(tick), qMax(0, width - 4), textHeight), Qt::AlignLeft | Qt::AlignTop, text);
    return image;
}

QRect TStatusBar::WorkingRect() const
{
    // On a bar 640 wide the first panel has 440, so x0 is 540 and the band is 84 wide. On a very
    // narrow bar the width turns negative, which paintEvent checks before drawing.
    const int x0 = mWidths[0] + mWidths[1];
    return QRect(x0 + 2, 3, width() - x0 - 16, height() - 4);
}

void TStatusBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QColor face = palette().color(QPalette::Button);
    painter.fillRect(rect(), palette().color(QPalette::Window));
    int x = 0;
    for (int panel = 0; panel < 2; ++panel) {
        const QRect cell(x, 1, mWidths[panel] - 2, height() - 2);
        QStyleOptionFrame frame;
        frame.initFrom(this);
        frame.rect = cell;
        frame.lineWidth = 1;
        frame.state |= QStyle::State_Sunken;
        style()->drawPrimitive(QStyle::PE_FrameStatusBarItem, &frame, &painter, this);
        const QString shown =
            painter.fontMetrics().elidedText(mTexts[panel], Qt::ElideRight, qMax(0, cell.width() - 6));
        painter.setPen(palette().color(QPalette::WindowText));
        painter.drawText(cell.adjusted(3, 0, -3, 0), Qt::AlignLeft | Qt::AlignVCenter, shown);
        x += mWidths[panel];
    }
    // The third panel: plain while there is no text, the moving band otherwise.
    const int x0 = mWidths[0] + mWidths[1];
    if (mTexts[2].isEmpty()) {
        painter.fillRect(QRect(QPoint(x0 + 3, 3), QPoint(width() - 13 - 1, height() - 1 - 1)), face);
        return;
    }
    const QRect band = WorkingRect();
    if (band.width() <= 0 || band.height() <= 0)
        return;
    painter.drawImage(band.topLeft(), WorkingImage(band.width(), band.height(), mTick, mTexts[2], font()));
}

void TStatusBar::resizeEvent(QResizeEvent *event)
{
    QStatusBar::resizeEvent(event);
    mWidths[0] = qMax(0, event->size().width() - 200);
}
