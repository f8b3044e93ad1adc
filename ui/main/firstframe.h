// Runs a step once a top-level window has been put on the screen for the first time, so
// that what the step builds does not hold up the window's first frame.
#pragma once

#include <functional>

class QWidget;

namespace Ui {

// The step runs once, on the window thread, at the first of:
// - just after the window's first frame was painted (its first expose);
// - before the first input (a key, a click, a shortcut) reaches any window of the program,
//   which then gets it as usual, so nothing typed or clicked finds the step undone;
// - boundMs after the call, for a window that is not exposed (minimised, hidden in the
//   notification area, or on another desktop);
// - at once on the next pass of the event loop when the window is not shown or minimised.
// Nothing runs when the window is freed first.
void RunAfterFirstFrame(QWidget *window, std::function<void()> step, int boundMs = 250);

} // namespace Ui
