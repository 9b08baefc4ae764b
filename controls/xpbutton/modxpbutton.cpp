#include "modxpbutton.h"

namespace ModXPButton {

QRgb toRgb(quint32 color) {
    return qRgb(color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF);
}

quint32 fromRgb(QRgb rgb) {
    return quint32(qRed(rgb)) | (quint32(qGreen(rgb)) << 8) | (quint32(qBlue(rgb)) << 16);
}

void ReplaceColor(QImage& holder, const quint32& findColor, const quint32& newColor) {
    if (holder.isNull()) return;
    // Pixel access in plain 32-bit form; the holder keeps the picture in that form afterwards.
    if (holder.format() != QImage::Format_RGB32)
        holder = holder.convertToFormat(QImage::Format_RGB32);
    const int width = holder.width();
    const int height = holder.height();
    const QRgb replacement = toRgb(newColor);
    for (int x = 0; x < width; ++x)
        for (int y = 0; y < height; ++y)
            if (fromRgb(holder.pixel(x, y)) == findColor) holder.setPixel(x, y, replacement);
}

}  // namespace ModXPButton
