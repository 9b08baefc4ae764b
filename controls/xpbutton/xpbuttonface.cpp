#include "xpbuttonface.h"

#include <QFontMetrics>
#include <QPainter>

#include <cmath>

#include "clsgradient.h"
#include "modxpbutton.h"
#include "roundrect.h"

namespace {

constexpr int kTwipsPerPixel = 15;
constexpr qint32 kVertical = 1;  // gradient from the top colour down to the bottom colour

// The look of colour style 2, colours 0x00BBGGRR.
constexpr quint32 kFaceTop = 0x00FFFFFF;
constexpr quint32 kFaceBottom = 0x00D7C5C6;
constexpr quint32 kPressedTop = 0x00BDABAC;
constexpr quint32 kPressedBottom = 0x00FFFFFF;
constexpr quint32 kBorder = 0x00743C00;
constexpr quint32 kDisabledFace = 0x00EAF4F5;
constexpr quint32 kDisabledInk = 0x00BAC7C9;
constexpr quint32 kDisabledIcon = 0x0099A8AC;
constexpr quint32 kDots = 0x00000000;
constexpr quint32 kWhite = 0x00FFFFFF;

// Inner frame lines 1 to 8: top, left, bottom, right outer; then the same inner.
constexpr quint32 kHotFrame[8] = {0x00CFF0FF, 0x0058C3FA, 0x000097E5, 0x0069CAFC,
                                  0x0089D8FD, 0x0060C8FB, 0x0030B3F8, 0x0061C7FA};
constexpr quint32 kFocusFrame[8] = {0x00FFE7CE, 0x00ECBEA0, 0x00EE8269, 0x00EBBB9C,
                                    0x00F6D4BC, 0x00FFFFFF, 0x00E4AD89, 0x00FFFFFF};
constexpr quint32 kPressedFrame[8] = {kWhite, kWhite, kWhite, kWhite, 0, 0, 0, 0};

// Nearest whole number, halves to the even neighbour.
int roundHalfEven(double v) {
    const double f = std::floor(v);
    const double d = v - f;
    if (d > 0.5) return int(f) + 1;
    if (d < 0.5) return int(f);
    return std::fmod(f, 2.0) == 0.0 ? int(f) : int(f) + 1;
}

enum class RasterOp { And, Or };

// Block transfer of the whole source to (x, y), combining bit by bit with what lies there.
void bitBlt(QImage& dst, int x, int y, const QImage& src, RasterOp op) {
    const QRect target = QRect(QPoint(x, y), src.size()) & dst.rect();
    for (int ty = target.top(); ty <= target.bottom(); ++ty) {
        auto* d = reinterpret_cast<QRgb*>(dst.scanLine(ty));
        const auto* s = reinterpret_cast<const QRgb*>(src.constScanLine(ty - y));
        for (int tx = target.left(); tx <= target.right(); ++tx) {
            const QRgb sp = s[tx - x] | 0xFF000000u;
            d[tx] = op == RasterOp::And ? (d[tx] & sp) : (d[tx] | sp);
        }
    }
}

}  // namespace

void XPButtonFace::setIcon(const QImage& icon) {
    imgIcon_ = icon.isNull() ? QImage() : icon.convertToFormat(QImage::Format_RGB32);
}

void XPButtonFace::setIconMask(const QImage& mask) {
    imgMask_ = mask.isNull() ? QImage() : mask.convertToFormat(QImage::Format_RGB32);
}

const QImage& XPButtonFace::render(const XPButtonLook& look) {
    look_ = look;
    screenFace_ = QImage();
    drawDesign();
    // No caption was printed (another colour style, another alignment): the design alone.
    if (screenFace_.isNull()) screenFace_ = atScreenResolution(face_);
    return screenFace_;
}

QImage XPButtonFace::atScreenResolution(const QImage& design) const {
    const qreal dpr = look_.devicePixelRatio;
    if (dpr == 1.0 || design.isNull()) return design;
    // Each design pixel becomes a block of screen pixels, unblended: lines stay lines.
    QImage out = design.scaled(qRound(design.width() * dpr), qRound(design.height() * dpr),
                               Qt::IgnoreAspectRatio, Qt::FastTransformation);
    out.setDevicePixelRatio(dpr);
    out.setDotsPerMeterX(design.dotsPerMeterX());
    out.setDotsPerMeterY(design.dotsPerMeterY());
    return out;
}

void XPButtonFace::drawDesign() {
    if (face_.size() != look_.size) {
        face_ = QImage(look_.size, QImage::Format_RGB32);
        // Text is measured and printed at the widget's resolution.
        face_.setDotsPerMeterX(qRound(look_.logicalDpiX / 0.0254));
        face_.setDotsPerMeterY(qRound(look_.logicalDpiY / 0.0254));
    }
    if (face_.isNull()) return;
    face_.fill(look_.background);

    const int W = width();
    const int H = height();
    clsGradient gradient;
    const auto fill = [&](quint32 top, quint32 bottom) {
        QPainter p(&face_);
        gradient.DefineRect(0, 0, W, H);
        gradient.DrawGradient(p, kVertical, top, bottom);
    };
    // Windows outlines leave out the right and bottom edge: the border lies on column W-2 and
    // row H-2.
    const auto outline = [&] {
        roundrect::drawOutline(face_, W - 2, H - 2, look_.roundedValue,
                               ModXPButton::toRgb(drawColor_));
    };

    if (look_.colorStyle != 2) {
        if (look_.mouseOver && look_.focusDottedRect) DrawDottedFocus();
        return;
    }
    if (!look_.enabled) {
        fill(kDisabledFace, kDisabledFace);
        drawColor_ = kDisabledInk;
        outline();
        DrawIcon();
        drawColor_ = kDisabledInk;
        DrawCaption(look_.caption, look_.captionAlignment);
        return;
    }
    fill(kFaceTop, kFaceBottom);
    drawColor_ = kBorder;
    outline();
    if (look_.mouseOver && !look_.pressed) drawFrame(kHotFrame, 8);
    if (look_.hasFocus && !look_.pressed) {
        drawFrame(kFocusFrame, 8);
        if (look_.focusDottedRect) DrawDottedFocus();
    }
    if (look_.pressed) {
        fill(kPressedTop, kPressedBottom);
        drawColor_ = kBorder;
        outline();
        drawFrame(kPressedFrame, 4);
        if (look_.hasFocus && look_.focusDottedRect) DrawDottedFocus();
    }
    DrawIcon();
    drawColor_ = look_.foreColor;
    DrawCaption(look_.caption, look_.captionAlignment);
}

void XPButtonFace::drawFrame(const quint32 (&colors)[8], int lineCount) {
    const int W = width();
    const int H = height();
    const int lines[8][4] = {
        {2, 1, W - 3, 1}, {1, 2, 1, H - 3}, {2, H - 3, W - 3, H - 3}, {W - 3, 2, W - 3, H - 3},
        {2, 2, W - 3, 2}, {2, 2, 2, H - 3}, {2, H - 4, W - 3, H - 4}, {W - 4, 2, W - 4, H - 3},
    };
    for (int i = 0; i < lineCount; ++i)
        drawLine(lines[i][0], lines[i][1], lines[i][2], lines[i][3], colors[i]);
}

// A one-pixel line from the first point towards the second; as with Windows lines, the second
// point itself is not painted. The frame lines are all horizontal or vertical.
void XPButtonFace::drawLine(int x1, int y1, int x2, int y2, quint32 color) {
    const QRgb rgb = ModXPButton::toRgb(color);
    const QRect bounds = face_.rect();
    if (y1 == y2) {
        const int step = x2 >= x1 ? 1 : -1;
        for (int x = x1; x != x2; x += step)
            if (bounds.contains(x, y1)) face_.setPixel(x, y1, rgb);
    } else if (x1 == x2) {
        const int step = y2 >= y1 ? 1 : -1;
        for (int y = y1; y != y2; y += step)
            if (bounds.contains(x1, y)) face_.setPixel(x1, y, rgb);
    }
}

void XPButtonFace::DrawDottedFocus() {
    const int W = width();
    const int H = height();
    const QRgb black = ModXPButton::toRgb(kDots);
    const QRect bounds = face_.rect();
    const auto dot = [&](int x, int y) {
        if (bounds.contains(x, y)) face_.setPixel(x, y, black);
    };
    for (int x = 3; x <= W - 5; x += 2) dot(x, 2);
    for (int y = 4; y <= H - 4; y += 2) dot(2, y);
    for (int x = 3; x <= W - 5; x += 2) dot(x, H - 4);
    for (int y = 4; y <= H - 4; y += 2) dot(W - 4, y);
}

void XPButtonFace::DrawIcon() {
    if (imgMask_.isNull() || imgIcon_.isNull()) return;
    const int W = width();
    const int H = height();
    const int y = roundHalfEven(H / 2.0 - imgIcon_.height() / 2.0);
    if (look_.enabled) {
        int x = 0;
        if (look_.iconAlignment == 1)
            x = 5;
        else if (look_.iconAlignment == 2)
            x = (W - imgIcon_.width()) - 5;
        else
            return;
        bitBlt(face_, x, y, imgMask_, RasterOp::And);
        bitBlt(face_, x, y, imgIcon_, RasterOp::Or);
        return;
    }
    // The grey image is the mask with its black turned to the silhouette colour; ANDed and then
    // ORed it leaves the silhouette on white.
    imgDis_ = imgMask_;
    const quint32 black = 0x00000000;
    const quint32 grey = kDisabledIcon;
    ModXPButton::ReplaceColor(imgDis_, black, grey);
    int x = 0;
    if (look_.iconAlignment == 1)
        x = 5;
    else if (look_.iconAlignment == 2)
        x = (W - imgDis_.width()) - 5;
    else
        return;
    bitBlt(face_, x, y, imgDis_, RasterOp::And);
    bitBlt(face_, x, y, imgDis_, RasterOp::Or);
}

// The caption is placed in twips, as window designs measure, and printed at the whole pixel
// nearest to that place.
void XPButtonFace::DrawCaption(const QString& text, int alignment) {
    const QFontMetrics fm(look_.font, &face_);
    const int Wt = width() * kTwipsPerPixel;
    const int Ht = height() * kTwipsPerPixel;
    const int tw = fm.horizontalAdvance(text) * kTwipsPerPixel;
    const int th = fm.height() * kTwipsPerPixel;
    double x = 0;
    switch (alignment) {
        case 2:
            x = Wt / 2.0 - tw / 2.0;
            break;
        case 0:
            x = 100;
            break;
        case 1:
            x = Wt - tw - 100;
            break;
        default:
            return;
    }
    const double y = Ht / 2.0 - (th / 2.0 + 20);
    const int px = roundHalfEven(roundHalfEven(x) / double(kTwipsPerPixel));
    const int py = roundHalfEven(roundHalfEven(y) / double(kTwipsPerPixel));
    // The caption is the last thing drawn. It is printed on the face at the screen's resolution,
    // at the place measured above: on a scaled screen the text is sharp, not a blown-up 1x print.
    screenFace_ = atScreenResolution(face_);
    QPainter p(&screenFace_);
    p.setFont(look_.font);
    p.setPen(QColor(ModXPButton::toRgb(drawColor_)));
    p.drawText(QPoint(px, py + fm.ascent()), text);
}
