#pragma once

class QWidget;

namespace platform {

// With ZUNO_STARTUP_TRACE set, each step of the start-up goes to standard output as
// "startup <step> <monotonic µs> <CPU µs of the process so far>" (the monotonic clock is the one
// the start-up benchmark also reads), for the benchmark's phases. Read once; costs nothing when
// unset. Window thread only. The play button's click is marked too ("clicked"), so that the
// playback benchmark can tell its own click tool's start from the program's way to the sound.
void startupMark(const char* step);
// Marks "painted" once the first paint of `window` has been flushed to the screen.
void markFirstPaint(QWidget* window);

}  // namespace platform
