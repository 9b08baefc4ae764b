#pragma once

#include <QRect>

// Window layouts are given in twips: 15 to the pixel at 96 dots per inch.
namespace platform {

constexpr int kTwipsPerPixel = 15;

inline int twips(int value) {
    return (value + kTwipsPerPixel / 2) / kTwipsPerPixel;
}
inline QRect twipsRect(int left, int top, int width, int height) {
    return QRect(twips(left), twips(top), twips(width), twips(height));
}
inline QSize twipsSize(int width, int height) {
    return QSize(twips(width), twips(height));
}

}  // namespace platform
