// The style's standard icons, made when first drawn or measured and shared per kind: each
// style icon reads several image files, and most are never drawn in a session (menus not
// opened, windows behind the reading window, the notification area).
#pragma once

#include <QIcon>
#include <QProxyStyle>
#include <QStyle>

namespace Platform {

// The application style's standard icon of this kind, for a kind the style has an image
// for. The style is asked once, when an icon of this kind is first painted, sized or turned
// into a pixmap; every copy shares that answer. Window thread only.
QIcon standardIcon(QStyle::StandardPixmap kind);

// The application's style with its standard icons made as standardIcon() makes them, for
// the kinds Qt's own widgets ask for as they are built (the title-bar menus of document
// windows, the overflow buttons of menu and tool bars, the dock buttons) and the ones the
// program's windows use, when asked without an option. Everything else is the style's own.
class SharedIconStyle : public QProxyStyle {
public:
    explicit SharedIconStyle(QStyle *style);
    QIcon standardIcon(StandardPixmap kind, const QStyleOption *option = nullptr,
                       const QWidget *widget = nullptr) const override;
};

// Puts the application's own style behind a SharedIconStyle; before the first window.
void installSharedIconStyle();

} // namespace Platform
