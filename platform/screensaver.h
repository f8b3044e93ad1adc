// Whether the desktop's screen saver is running, asked over the session bus
// (org.freedesktop.ScreenSaver GetActive) only when that service is registered, with a
// short bound on the call. Any error means "not running". Tests replace the query.
#pragma once

#include <functional>

namespace Platform {

// The bound of the D-Bus call.
constexpr int ScreenSaverCallTimeoutMs = 250;

bool screenSaverRunning();

// Replaces the query (an empty function restores the D-Bus one).
void setScreenSaverQuery(std::function<bool()> query);

} // namespace Platform
