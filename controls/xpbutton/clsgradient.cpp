#include "clsgradient.h"

#include <QColor>
#include <QPainter>

#include <cmath>

namespace {

// The colour byte of a 16-bit channel field.
int channelByte(qint16 field) {
    return static_cast<quint16>(field) >> 8;
}

// Linear change from a at the first line to b at the last of `count` lines.
int interpolate(int a, int b, int index, int count) {
    if (count <= 1) return a;
    return static_cast<int>(std::lround(a + (b - a) * double(index) / double(count - 1)));
}

}  // namespace

void clsGradient::DefineRect(qint32 X1, qint32 Y1, qint32 X2, qint32 Y2) {
    gradientRect_ = Rect{X1, Y1, X2, Y2};
}

qint16 clsGradient::ToColor16(qint32 value) {
    // A 16-bit field holds the unsigned intensity: values from 32768 keep the same sixteen bits.
    return static_cast<qint16>(value < 32768 ? value : value - 65536);
}

clsGradient::TriVertex clsGradient::vertex(qint32 x, qint32 y, quint32 color) {
    TriVertex v;
    v.x = x;
    v.y = y;
    v.Red = ToColor16(qint32(color & 0xFF) * 256);
    v.Green = ToColor16(qint32((color >> 8) & 0xFF) * 256);
    v.Blue = ToColor16(qint32((color >> 16) & 0xFF) * 256);
    v.Alpha = 0;
    return v;
}

void clsGradient::DrawGradient(QPainter& hDC, const qint32& Direction, quint32 StartColor,
                               quint32 EndColor) {
    const TriVertex vertices[2] = {
        vertex(gradientRect_.Left, gradientRect_.Top, StartColor),
        vertex(gradientRect_.Right, gradientRect_.Bottom, EndColor),
    };
    const GradientRectRecord rect;
    gradientFill(hDC, vertices, 2, &rect, 1, Direction);
}

// Stands in for the system's gradient fill: the start colour on the first edge, the end colour
// on the opposite one, linear per channel in between. An empty or inverted rectangle and an
// unknown mode fill nothing.
void clsGradient::gradientFill(QPainter& hDC, const TriVertex* vertices, int vertexCount,
                               const GradientRectRecord* rects, int rectCount, qint32 mode) {
    for (int i = 0; i < rectCount; ++i) {
        if (rects[i].UpperLeft >= quint32(vertexCount) ||
            rects[i].LowerRight >= quint32(vertexCount))
            continue;
        const TriVertex& a = vertices[rects[i].UpperLeft];
        const TriVertex& b = vertices[rects[i].LowerRight];
        const int width = b.x - a.x;
        const int height = b.y - a.y;
        if (width <= 0 || height <= 0) continue;
        if (mode != 0 && mode != 1) continue;
        const int lines = mode == 0 ? width : height;
        for (int n = 0; n < lines; ++n) {
            const QColor c(interpolate(channelByte(a.Red), channelByte(b.Red), n, lines),
                           interpolate(channelByte(a.Green), channelByte(b.Green), n, lines),
                           interpolate(channelByte(a.Blue), channelByte(b.Blue), n, lines));
            if (mode == 0)
                hDC.fillRect(a.x + n, a.y, 1, height, c);
            else
                hDC.fillRect(a.x, a.y + n, width, 1, c);
        }
    }
}
