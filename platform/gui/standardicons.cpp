#include "platform/gui/standardicons.h"

#include <QApplication>
#include <QHash>
#include <QIconEngine>
#include <QPainter>
#include <QStyleFactory>
#include <QStyleOption>

#include <optional>

namespace Platform {

namespace {

class LazyStandardIconEngine : public QIconEngine {
public:
    // With a direction, the icon is the one the style gives for an option of that direction.
    LazyStandardIconEngine(QStyle::StandardPixmap kind, std::optional<Qt::LayoutDirection> direction)
        : mKind(kind), mDirection(direction)
    {
    }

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
    // Asked as soon as the icon is set on a window; the kinds asked for have an image in the
    // style, so the answer can wait for the drawing.
    bool isNull() override { return mMade && mIcon.isNull(); }
    QIconEngine *clone() const override
    {
        auto *copy = new LazyStandardIconEngine(mKind, mDirection);
        copy->mIcon = mIcon;
        copy->mMade = mMade;
        return copy;
    }

private:
    const QIcon &icon()
    {
        if (!mMade) {
            mMade = true;
            // Asked of the style behind the sharing one, which would answer with this icon.
            QStyle *style = QApplication::style();
            if (auto *sharing = dynamic_cast<SharedIconStyle *>(style))
                style = sharing->baseStyle();
            if (style && mDirection) {
                QStyleOption option;
                option.direction = *mDirection;
                mIcon = style->standardIcon(mKind, &option);
            } else if (style) {
                mIcon = style->standardIcon(mKind);
            }
        }
        return mIcon;
    }

    QStyle::StandardPixmap mKind;
    std::optional<Qt::LayoutDirection> mDirection;
    QIcon mIcon;
    bool mMade = false;
};

// The kinds the style answers from shared icons: the ones Qt's own widgets ask for as they
// are built (document windows' title-bar menus, the overflow buttons of menu and tool bars,
// the dock buttons) and the ones the program's windows use. Each has an image in the style.
bool sharedKind(QStyle::StandardPixmap kind)
{
    switch (kind) {
    case QStyle::SP_TitleBarMenuButton:
    case QStyle::SP_TitleBarMinButton:
    case QStyle::SP_TitleBarMaxButton:
    case QStyle::SP_TitleBarCloseButton:
    case QStyle::SP_TitleBarNormalButton:
    case QStyle::SP_ToolBarHorizontalExtensionButton:
    case QStyle::SP_ToolBarVerticalExtensionButton:
    case QStyle::SP_ComputerIcon:
    case QStyle::SP_MessageBoxInformation:
    case QStyle::SP_DialogYesButton:
    case QStyle::SP_DialogNoButton:
    case QStyle::SP_BrowserReload:
    case QStyle::SP_MediaPlay:
    case QStyle::SP_MediaPause:
    case QStyle::SP_ArrowRight:
    case QStyle::SP_FileDialogNewFolder:
        return true;
    default:
        return false;
    }
}

// The overflow arrows, which tool bars ask for with an option of their own: the style's
// arrows differ by the option's direction alone.
bool directedKind(QStyle::StandardPixmap kind)
{
    return kind == QStyle::SP_ToolBarHorizontalExtensionButton || kind == QStyle::SP_ToolBarVerticalExtensionButton;
}

// By kind, and for a directed icon by kind and direction.
QHash<QPair<int, int>, QIcon> &sharedIcons()
{
    static QHash<QPair<int, int>, QIcon> icons;
    return icons;
}

// The shared icons go with the application, whose pixmaps they may hold.
void dropSharedIcons()
{
    sharedIcons().clear();
}

QIcon sharedIcon(QStyle::StandardPixmap kind, std::optional<Qt::LayoutDirection> direction)
{
    QHash<QPair<int, int>, QIcon> &icons = sharedIcons();
    if (icons.isEmpty())
        qAddPostRoutine(dropSharedIcons);
    const QPair<int, int> key(int(kind), direction ? int(*direction) : -1);
    auto found = icons.find(key);
    if (found == icons.end())
        found = icons.insert(key, QIcon(new LazyStandardIconEngine(kind, direction)));
    return found.value();
}

} // namespace

SharedIconStyle::SharedIconStyle(QStyle *style) : QProxyStyle(style) {}

QIcon SharedIconStyle::standardIcon(StandardPixmap kind, const QStyleOption *option, const QWidget *widget) const
{
    if (!sharedKind(kind))
        return QProxyStyle::standardIcon(kind, option, widget);
    // Otherwise only an icon asked without an option is the same for every widget, and the
    // overflow arrows asked with a plain one.
    if (!option)
        return sharedIcon(kind, std::nullopt);
    if (option->type == QStyleOption::SO_Default && directedKind(kind))
        return sharedIcon(kind, option->direction);
    return QProxyStyle::standardIcon(kind, option, widget);
}

void installSharedIconStyle()
{
    QStyle *current = QApplication::style();
    if (!current || dynamic_cast<SharedIconStyle *>(current))
        return;
    // The same style again behind the sharing one: setStyle frees the current one.
    QStyle *style = QStyleFactory::create(current->name());
    if (!style)
        return;
    QApplication::setStyle(new SharedIconStyle(style));
}

QIcon standardIcon(QStyle::StandardPixmap kind)
{
    return sharedIcon(kind, std::nullopt);
}

} // namespace Platform
