#pragma once

#include <QImage>

// Free routines of the button control.
namespace ModXPButton {

// Sets every pixel of holder whose colour is findColor to newColor (colours 0x00BBGGRR).
void ReplaceColor(QImage& holder, const quint32& findColor, const quint32& newColor);

// 0x00BBGGRR to Qt's 0xAARRGGBB (opaque) and back.
QRgb toRgb(quint32 color);
quint32 fromRgb(QRgb rgb);

}  // namespace ModXPButton
