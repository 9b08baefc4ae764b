#pragma once

#include <functional>

// The updater's pauses and its way of ending.
namespace updater {

// Waits `ms` milliseconds in a local event loop, so the windows keep painting meanwhile.
void pauseKeepingPainted(int ms);

// Ends the updater at once: no window gets its close event. The one cleanup registered with
// setBeforeEnd runs first (a running download removes its temporary file).
[[noreturn]] void endNow(int exitCode = 0);
void setBeforeEnd(std::function<void()> cleanup);

}  // namespace updater
