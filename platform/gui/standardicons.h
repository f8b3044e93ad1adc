// The style's standard icons, made when first drawn or measured and shared per kind: each
// style icon reads several image files, and most are never drawn in a session (menus not
// opened, windows behind the reading window, the notification area).
#pragma once

#include <QIcon>
#include <QStyle>

namespace Platform {

// The application style's standard icon of this kind, for a kind the style has an image
// for. The style is asked once, when an icon of this kind is first painted, sized or turned
// into a pixmap; every copy shares that answer. Window thread only.
QIcon standardIcon(QStyle::StandardPixmap kind);

} // namespace Platform
