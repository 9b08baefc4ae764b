#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

// The window layouts of both programs are given in twips: 15 to the pixel at 96 dots per inch.
namespace twips {

inline constexpr int kPerPixel = 15;

constexpr int px(int value) {
    return (value + kPerPixel / 2) / kPerPixel;
}
inline QPoint point(int left, int top) {
    return QPoint(px(left), px(top));
}
inline QSize size(int width, int height) {
    return QSize(px(width), px(height));
}
inline QRect rect(int left, int top, int width, int height) {
    return QRect(point(left, top), size(width, height));
}

}  // namespace twips
