/*
 * Builds a rounded rectangle row by row. rowInsets gives, for each pixel row, how many pixels the
 * corner ellipse cuts from each side. region turns those insets into a clip shape, and drawOutline
 * paints the shape's one-pixel border into an image.
 */
#include "roundrect.h"

#include <algorithm>
#include <cmath>

namespace roundrect {

QList<int> rowInsets(int width, int height, int ellipse) {
    // One zero inset per row; a non-positive size or ellipse gives all zeros, a plain rectangle.
    QList<int> insets(std::max(height, 0), 0);
    if (width <= 0 || height <= 0 || ellipse <= 0) return insets;
    // The corner ellipse never exceeds the box.
    const double rx = std::min(ellipse, width) / 2.0;
    const double ry = std::min(ellipse, height) / 2.0;
    for (int y = 0; y < height; ++y) {
        const double cy = y + 0.5;
        double dy = 0;
        // Only rows within ry of the top or bottom are inset; rows in between keep zero.
        if (cy < ry)
            dy = ry - cy;
        else if (cy > height - ry)
            dy = cy - (height - ry);
        else
            continue;
        const double q = 1.0 - (dy / ry) * (dy / ry);
        const double dx = rx * std::sqrt(std::max(0.0, q));
        // A pixel belongs to the shape when its centre lies inside the corner ellipse.
        insets[y] = std::clamp(int(std::ceil(rx - dx - 0.5)), 0, (width + 1) / 2);
    }
    return insets;
}

QRegion region(int width, int height, int ellipse) {
    QRegion shape;
    const QList<int> insets = rowInsets(width, height, ellipse);
    for (int y = 0; y < height; ++y) {
        const int left = insets[y];
        const int right = width - 1 - insets[y];
        if (right >= left) shape += QRect(left, y, right - left + 1, 1);
    }
    return shape;
}

void drawOutline(QImage& image, int right, int bottom, int ellipse, QRgb color) {
    // right and bottom are the last pixel coordinates, so the size is one more than each.
    const int width = right + 1;
    const int height = bottom + 1;
    if (width <= 0 || height <= 0) return;
    const QList<int> insets = rowInsets(width, height, ellipse);
    const auto inRow = [&](int x, int y) {
        return y >= 0 && y < height && x >= insets[y] && x <= width - 1 - insets[y];
    };
    const QRect bounds = image.rect();
    for (int y = 0; y < height; ++y) {
        for (int x = insets[y]; x <= width - 1 - insets[y]; ++x) {
            // The outline is the shape's edge: a pixel with a neighbour outside the shape.
            const bool edge =
                !inRow(x - 1, y) || !inRow(x + 1, y) || !inRow(x, y - 1) || !inRow(x, y + 1);
            // Shape pixels outside the image are skipped.
            if (edge && bounds.contains(x, y)) image.setPixel(x, y, color);
        }
    }
}

}  // namespace roundrect
