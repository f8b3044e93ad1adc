// Where a window that leaves the document area goes on screen.
#pragma once

class QWidget;

namespace Platform {

// Moves a shown top-level window so that the whole of it, title bar first, lies on the
// screen's available area (shrunk to fit when it is larger).
void KeepOnScreen(QWidget *window);

// Moves a top-level window's frame to the middle of its screen's available area.
void CentreOnScreen(QWidget *window);

} // namespace Platform
