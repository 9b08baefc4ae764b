#pragma once

#include <QImage>
#include <QList>
#include <QRegion>

// The rounded rectangle of the button: a box of width x height pixels whose corners are
// ellipses of ellipse x ellipse pixels. One geometry serves the window shape and the outline,
// so the outline always lies inside the shape.
namespace roundrect {

// For each row, how many pixels the shape leaves out at its left (and, alike, its right) end.
QList<int> rowInsets(int width, int height, int ellipse);
// The window region of a box (0, 0)-(width, height), right and bottom edges exclusive.
QRegion region(int width, int height, int ellipse);
// The one-pixel outline of the box (0, 0)-(right, bottom), both edges inclusive, in color.
void drawOutline(QImage& image, int right, int bottom, int ellipse, QRgb color);

}  // namespace roundrect
