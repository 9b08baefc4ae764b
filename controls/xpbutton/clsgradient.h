#pragma once

#include <QtGlobal>

class QPainter;

// Fills a rectangle of a surface with a two-colour linear gradient. The button makes one painter
// per redraw; a flat fill is a gradient between two equal colours.
class clsGradient {
public:
    // One corner of the fill: a position and the colour as 16-bit channels (the byte in the high
    // half). Alpha is always 0.
    struct TriVertex {
        qint32 x = 0;
        qint32 y = 0;
        qint16 Red = 0;
        qint16 Green = 0;
        qint16 Blue = 0;
        qint16 Alpha = 0;
    };
    // Indexes of the upper-left and lower-right vertices.
    struct GradientRectRecord {
        quint32 UpperLeft = 0;
        quint32 LowerRight = 1;
    };
    struct Rect {
        qint32 Left = 0;
        qint32 Top = 0;
        qint32 Right = 0;
        qint32 Bottom = 0;
    };

    // Sets the rectangle as given, without sorting the corners.
    void DefineRect(qint32 X1, qint32 Y1, qint32 X2, qint32 Y2);
    // Fills the rectangle on hDC: Direction 0 runs from StartColor at the left edge to EndColor at
    // the right edge, 1 from the top edge to the bottom edge. Colours are 0x00BBGGRR.
    void DrawGradient(QPainter& hDC, const qint32& Direction, quint32 StartColor, quint32 EndColor);

    const Rect& GradientRect() const { return gradientRect_; }
    // The vertex the fill receives for a corner at (x, y) in the given colour.
    static TriVertex vertex(qint32 x, qint32 y, quint32 color);

private:
    static qint16 ToColor16(qint32 value);
    static void gradientFill(QPainter& hDC, const TriVertex* vertices, int vertexCount,
                             const GradientRectRecord* rects, int rectCount, qint32 mode);

    Rect gradientRect_;
};
