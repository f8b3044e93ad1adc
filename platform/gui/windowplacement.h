// Where a window that leaves the document area goes on screen.
#pragma once

class QWidget;

namespace Platform {

// Moves a shown top-level window so that the whole of it, title bar first, lies on the
// screen's available area (shrunk to fit when it is larger).
void KeepOnScreen(QWidget *window);

// For a top-level window about to be shown: its size is cut to the screen's available area,
// frame included, and it is placed inside that area: in its middle when centred, otherwise
// where it was put, or else over the middle of `framed`, moved in as far as needed. Until
// the window manager has framed the window, the frame of `framed` (a window it has framed,
// such as the main window) stands for its frame.
void PlaceOnScreen(QWidget *window, bool centred, const QWidget *framed = nullptr);
// Moves a top-level window's frame to the middle of its screen's available area.
void CentreOnScreen(QWidget *window);

} // namespace Platform
