#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

class QWidget;

namespace platform {

// Where a tool window of `size` (frame included) goes beside the main window's frame `main`, so
// that it does not cover it: to its right, else to its left, else below it, each time only
// where the whole window fits into the screen's free area `available`; slid along the main
// window's edge as far as needed to fit. Where none of the three fits, the window goes where
// it covers the main window least while it stays inside `available` (beside a side, above it,
// or in a corner of the free area; the free area's top-left corner when the window is larger).
// Returns the frame's top-left corner.
QPoint besideWindow(const QRect& main, const QSize& size, const QRect& available);

// Moves the top-level `window` beside `main` on the screen `main` is on. A window not shown yet
// has no frame: it is taken to have the main window's.
void placeBeside(QWidget& window, const QWidget& main);

}  // namespace platform
