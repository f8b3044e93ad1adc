#include "platform/gui/standardicons.h"

#include <QApplication>
#include <QHash>
#include <QIconEngine>
#include <QPainter>

namespace Platform {

namespace {

class LazyStandardIconEngine : public QIconEngine {
public:
    explicit LazyStandardIconEngine(QStyle::StandardPixmap kind) : mKind(kind) {}

    // As the style's own icons draw themselves: the pixmap for the rectangle, drawn into it
    // (the rectangle is placed already; the icon's own paint would place it again).
    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override
    {
        const QPaintDevice *device = painter->device();
        const qreal scale = device ? device->devicePixelRatio() : qApp->devicePixelRatio();
        painter->drawPixmap(rect, icon().pixmap(rect.size(), scale, mode, state));
    }
    QSize actualSize(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        return icon().actualSize(size, mode, state);
    }
    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        return icon().pixmap(size, 1.0, mode, state);
    }
    QPixmap scaledPixmap(const QSize &size, QIcon::Mode mode, QIcon::State state, qreal scale) override
    {
        // The size asked is in device pixels already.
        if (scale <= 0)
            scale = 1;
        return icon().pixmap(size / scale, scale, mode, state);
    }
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override
    {
        return icon().availableSizes(mode, state);
    }
    QString iconName() override { return icon().name(); }
    // Asked as soon as the icon is set on a window; the kinds the windows use all have an
    // image in the style, so the answer can wait for the drawing.
    bool isNull() override { return mMade && mIcon.isNull(); }
    QIconEngine *clone() const override
    {
        auto *copy = new LazyStandardIconEngine(mKind);
        copy->mIcon = mIcon;
        copy->mMade = mMade;
        return copy;
    }

private:
    const QIcon &icon()
    {
        if (!mMade) {
            mMade = true;
            if (QStyle *style = QApplication::style())
                mIcon = style->standardIcon(mKind);
        }
        return mIcon;
    }

    QStyle::StandardPixmap mKind;
    QIcon mIcon;
    bool mMade = false;
};

QHash<int, QIcon> &sharedIcons()
{
    static QHash<int, QIcon> icons;
    return icons;
}

// The shared icons go with the application, whose pixmaps they may hold.
void dropSharedIcons()
{
    sharedIcons().clear();
}

} // namespace

QIcon standardIcon(QStyle::StandardPixmap kind)
{
    QHash<int, QIcon> &icons = sharedIcons();
    if (icons.isEmpty())
        qAddPostRoutine(dropSharedIcons);
    auto found = icons.find(int(kind));
    if (found == icons.end())
        found = icons.insert(int(kind), QIcon(new LazyStandardIconEngine(kind)));
    return found.value();
}

} // namespace Platform
