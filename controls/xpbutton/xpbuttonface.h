#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QSize>
#include <QString>

// What an XPButton's face shows at one paint: its properties and state, and the widget's size,
// resolution and background.
struct XPButtonLook {
    QSize size;
    qreal devicePixelRatio = 1.0;
    int logicalDpiX = 96;
    int logicalDpiY = 96;
    QColor background;
    QFont font;
    QString caption;
    int captionAlignment = 2;
    int iconAlignment = 1;
    quint32 foreColor = 0;
    int colorStyle = 1;
    bool focusDottedRect = true;
    bool enabled = true;
    int roundedValue = 5;
    bool pressed = false;
    bool mouseOver = false;
    bool hasFocus = false;
};

// The button's face, drawn into a back buffer as the design draws it: pixel by pixel at 1x
// (the gradient, the outline, the frames, the dotted focus, the icon by its mask), then the
// caption printed at the screen's resolution. Colours are 0x00BBGGRR. Window thread only.
class XPButtonFace {
public:
    // The icon and its mask as the design gives them; both are needed for an icon to show.
    void setIcon(const QImage& icon);
    void setIconMask(const QImage& mask);

    // Draws the whole face for `look` and returns it, at the screen's resolution.
    const QImage& render(const XPButtonLook& look);
    // Whether the last face still fits a widget of this size and resolution.
    bool fits(const QSize& size, qreal devicePixelRatio) const {
        return face_.size() == size && screenFace_.devicePixelRatio() == devicePixelRatio;
    }
    const QImage& screenFace() const { return screenFace_; }

private:
    void drawDesign();
    QImage atScreenResolution(const QImage& design) const;
    void DrawIcon();
    void DrawCaption(const QString& text, int alignment);
    void DrawDottedFocus();
    void drawFrame(const quint32 (&colors)[8], int lineCount);
    void drawLine(int x1, int y1, int x2, int y2, quint32 color);
    int width() const { return look_.size.width(); }
    int height() const { return look_.size.height(); }

    XPButtonLook look_;  // the look being drawn
    // Off-screen holders: the icon, its mask, the grey disabled image, and the face.
    QImage imgIcon_;
    QImage imgMask_;
    QImage imgDis_;
    QImage face_;
    QImage screenFace_;
    quint32 drawColor_ = 0;
};
