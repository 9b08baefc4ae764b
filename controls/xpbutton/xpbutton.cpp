#include "xpbutton.h"

#include <QAccessible>
#include <QApplication>
#include <QCursor>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <cmath>

#include "clsgradient.h"
#include "modxpbutton.h"
#include "roundrect.h"
#include "vbinput.h"
#include "xpbuttonaccessible.h"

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

QVariant designValue(const PropertyBag& design, const QString& key, const QVariant& fallback) {
    for (auto it = design.cbegin(); it != design.cend(); ++it)
        if (it.key().compare(key, Qt::CaseInsensitive) == 0) return it.value();
    return fallback;
}

QImage designImage(const QVariant& v) {
    if (v.canConvert<QImage>()) return v.value<QImage>();
    return {};
}

QFont designFontValue(const QVariant& v, const QFont& current) {
    if (v.metaType() == QMetaType::fromType<QFont>()) return v.value<QFont>();
    if (v.metaType() == QMetaType::fromType<QString>()) {
        QFont f = current;
        if (f.fromString(v.toString())) return f;
    }
    return current;
}

}  // namespace

XPButton::XPButton(QWidget* parent) : QWidget(parent) {
    XPButtonAccessible::installFactory();
    setFocusPolicy(Qt::StrongFocus);
    // Mouse moves over the button are events of their own, not only while a button is held.
    setMouseTracking(true);
    // The back buffer covers every pixel of the shaped window.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFont(designFont());
    tmrCheck_.setInterval(50);
    connect(&tmrCheck_, &QTimer::timeout, this, &XPButton::tmrCheck_Timer);
}

XPButton::~XPButton() {
    tmrCheck_.stop();
    pressed_ = mouseOver_ = hasFocus_ = false;
}

QFont XPButton::designFont() {
    QFont f(QStringLiteral("Tahoma"));
    f.setFamilies({QStringLiteral("Tahoma"), QStringLiteral("WenQuanYi Micro Hei"),
                   QStringLiteral("Noto Sans CJK SC")});
    f.setPointSizeF(8.25);
    f.setWeight(QFont::Normal);
    return f;
}

QStringList XPButton::propertyNames() {
    return {QStringLiteral("Caption"),      QStringLiteral("ForeColor"),
            QStringLiteral("ColorStyle"),   QStringLiteral("FocusDottedRect"),
            QStringLiteral("Enabled"),      QStringLiteral("FontType"),
            QStringLiteral("Icon"),         QStringLiteral("IconMask"),
            QStringLiteral("RoundedValue"), QStringLiteral("CaptionAlignment"),
            QStringLiteral("IconAlignment")};
}

void XPButton::create(const QString& displayName) {
    setCaption(displayName);
    setForeColor(0);
    setColorStyle(1);
    setFocusDottedRect(true);
    setEnabled(true);
    setIcon({});
    setIconMask({});
    setRoundedValue(5);
    setCaptionAlignment(2);
    setIconAlignment(1);
    startHoverCheck();
}

void XPButton::readProperties(const PropertyBag& design) {
    setCaption(designValue(design, QStringLiteral("Caption"), QString()).toString());
    setForeColor(designValue(design, QStringLiteral("ForeColor"), 0u).toUInt());
    setColorStyle(designValue(design, QStringLiteral("ColorStyle"), 1).toInt());
    setFocusDottedRect(designValue(design, QStringLiteral("FocusDottedRect"), true).toBool());
    setEnabled(designValue(design, QStringLiteral("Enabled"), true).toBool());
    setFontType(
        designFontValue(designValue(design, QStringLiteral("FontType"), QVariant()), font()));
    setIcon(designImage(designValue(design, QStringLiteral("Icon"), QVariant())));
    setIconMask(designImage(designValue(design, QStringLiteral("IconMask"), QVariant())));
    setRoundedValue(designValue(design, QStringLiteral("RoundedValue"), 5).toInt());
    setCaptionAlignment(designValue(design, QStringLiteral("CaptionAlignment"), 2).toInt());
    setIconAlignment(designValue(design, QStringLiteral("IconAlignment"), 1).toInt());
    startHoverCheck();
}

PropertyBag XPButton::writeProperties() const {
    // The store leaves out a key whose value is its default; the font is written with itself as
    // default, so it is never stored and a loaded button keeps the design font.
    PropertyBag bag;
    if (caption_ != QString()) bag.insert(QStringLiteral("Caption"), caption_);
    if (foreColor_ != 0) bag.insert(QStringLiteral("ForeColor"), foreColor_);
    if (colorStyle_ != 1) bag.insert(QStringLiteral("ColorStyle"), colorStyle_);
    if (focusDottedRect_ != true) bag.insert(QStringLiteral("FocusDottedRect"), focusDottedRect_);
    if (enabled_ != true) bag.insert(QStringLiteral("Enabled"), enabled_);
    if (!icon_.isNull()) bag.insert(QStringLiteral("Icon"), icon_);
    if (!iconMask_.isNull()) bag.insert(QStringLiteral("IconMask"), iconMask_);
    if (roundedValue_ != 5) bag.insert(QStringLiteral("RoundedValue"), roundedValue_);
    if (captionAlignment_ != 2) bag.insert(QStringLiteral("CaptionAlignment"), captionAlignment_);
    if (iconAlignment_ != 1) bag.insert(QStringLiteral("IconAlignment"), iconAlignment_);
    return bag;
}

void XPButton::propertyWritten(const char* name) {
    Q_EMIT PropertyChanged(QString::fromLatin1(name));
    DrawButton();
}

void XPButton::setCaptionAlignment(int v) {
    captionAlignment_ = v;
    propertyWritten("CaptionAlignment");
}
void XPButton::setIconAlignment(int v) {
    iconAlignment_ = v;
    propertyWritten("IconAlignment");
}
void XPButton::setCaption(const QString& v) {
    caption_ = v;
    propertyWritten("Caption");
    // The caption is the button's name to screen readers.
    if (QAccessible::isActive()) {
        QAccessibleEvent event(this, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&event);
    }
}
void XPButton::setForeColor(quint32 v) {
    foreColor_ = v;
    propertyWritten("ForeColor");
}
void XPButton::setColorStyle(int v) {
    colorStyle_ = v;
    propertyWritten("ColorStyle");
}
void XPButton::setFocusDottedRect(bool v) {
    focusDottedRect_ = v;
    propertyWritten("FocusDottedRect");
}
void XPButton::setEnabled(bool v) {
    const bool was = enabled_;
    enabled_ = v;
    propertyWritten("Enabled");
    if (was != v && QAccessible::isActive()) {
        QAccessible::State changed;
        changed.disabled = true;
        QAccessibleStateChangeEvent event(this, changed);
        QAccessible::updateAccessibility(&event);
    }
    // The check sleeps while the button is disabled; it looks again now in case the pointer
    // arrived or left meanwhile.
    if (enabled_) startHoverCheck();
}
void XPButton::setFontType(const QFont& v) {
    setFont(v);
    propertyWritten("FontType");
}
void XPButton::setIconMask(const QImage& v) {
    iconMask_ = v;
    imgMask_ = v.isNull() ? QImage() : v.convertToFormat(QImage::Format_RGB32);
    propertyWritten("IconMask");
}
void XPButton::setIcon(const QImage& v) {
    icon_ = v;
    imgIcon_ = v.isNull() ? QImage() : v.convertToFormat(QImage::Format_RGB32);
    propertyWritten("Icon");
}
void XPButton::setRoundedValue(int v) {
    roundedValue_ = v;
    propertyWritten("RoundedValue");
}

void XPButton::setStateForTesting(bool pressed, bool mouseOver, bool hasFocus) {
    pressed_ = pressed;
    mouseOver_ = mouseOver;
    hasFocus_ = hasFocus;
    DrawButton();
}

// ---- Hover check ----

void XPButton::startHoverCheck() {
    if (!tmrCheck_.isActive() && (mouseOver_ || underMouse())) tmrCheck_.start();
}

void XPButton::tmrCheck_Timer() {
    tmrCheck_.stop();
    // A disabled button leaves its hover state alone; setEnabled(true) wakes the check again.
    if (!enabled_) return;
    cursorPos_ = QCursor::pos();
    const bool over = QApplication::widgetAt(cursorPos_) == this;
    if (!mouseOver_ && over) {
        mouseOver_ = true;
        DrawButton();
        Q_EMIT MouseEnters(cursorPos_.x(), cursorPos_.y());
    }
    if (mouseOver_ && !over) {
        mouseOver_ = false;
        DrawButton();
        Q_EMIT MouseLeaves(cursorPos_.x(), cursorPos_.y());
    }
    // Keep looking while the pointer is here; once it has gone, the next enter starts it again.
    if (mouseOver_) tmrCheck_.start();
}

void XPButton::enterEvent(QEnterEvent* event) {
    QWidget::enterEvent(event);
    if (!tmrCheck_.isActive()) tmrCheck_.start();
}

// ---- Input ----

void XPButton::mousePressEvent(QMouseEvent* e) {
    // The host's own click detection runs whatever the button's state.
    if (e->button() == Qt::LeftButton) clickArmed_ = true;
    if (!enabled_) return;
    short button = vbinput::button(e->button());
    short shift = vbinput::shift(e->modifiers());
    float x = float(e->position().x());
    float y = float(e->position().y());
    Q_EMIT MouseDown(button, shift, x, y);
    if (button == 1) {
        pressed_ = true;
        DrawButton();
    }
}

void XPButton::mouseReleaseEvent(QMouseEvent* e) {
    const QPoint at = e->position().toPoint();
    const bool click = e->button() == Qt::LeftButton && clickArmed_ && rect().contains(at) &&
                       (mask().isEmpty() || mask().contains(at));
    if (e->button() == Qt::LeftButton) clickArmed_ = false;
    if (enabled_) {
        short button = vbinput::button(e->button());
        short shift = vbinput::shift(e->modifiers());
        float x = float(e->position().x());
        float y = float(e->position().y());
        Q_EMIT MouseUp(button, shift, x, y);
        if (button == 1) {
            pressed_ = false;
            DrawButton();
        }
    }
    // The host reports the click after the mouse-up; a handler may have disabled the button.
    if (click && enabled_) Q_EMIT Click();
}

void XPButton::mouseDoubleClickEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) {
        mousePressEvent(e);
        return;
    }
    // The second press of a double click is reported as the double click alone: no mouse-down,
    // and its release makes no click.
    clickArmed_ = false;
    if (enabled_) Q_EMIT DoubleClick();
}

void XPButton::mouseMoveEvent(QMouseEvent* e) {
    // The pointer is here even if no enter was seen (say, it came back during another grab).
    if (!tmrCheck_.isActive() && !mouseOver_) tmrCheck_.start();
    if (!enabled_) return;
    short button = vbinput::buttons(e->buttons());
    short shift = vbinput::shift(e->modifiers());
    float x = float(e->position().x());
    float y = float(e->position().y());
    Q_EMIT MouseMove(button, shift, x, y);
}

void XPButton::keyPressEvent(QKeyEvent* e) {
    e->accept();
    if (!enabled_) return;
    short keyCode = vbinput::keyCode(*e);
    short shift = vbinput::shift(e->modifiers());
    Q_EMIT KeyDown(keyCode, shift);
    if (keyCode == 32) {
        pressed_ = true;
        DrawButton();
    }
    // The character the key types arrives as a key press of its own.
    short keyAscii = vbinput::keyAscii(*e);
    if (keyAscii == 0 || !enabled_) return;
    Q_EMIT KeyPress(keyAscii);
    if (keyAscii == 13) Q_EMIT Click();
}

void XPButton::keyReleaseEvent(QKeyEvent* e) {
    e->accept();
    // A held key repeats its key-down only; the key-up comes once, when it is let go.
    if (e->isAutoRepeat() || !enabled_) return;
    short keyCode = vbinput::keyCode(*e);
    short shift = vbinput::shift(e->modifiers());
    Q_EMIT KeyUp(keyCode, shift);
    if (keyCode == 32) {
        pressed_ = false;
        DrawButton();
    }
}

void XPButton::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    if (!enabled_) return;
    hasFocus_ = true;
    DrawButton();
}

void XPButton::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    if (!enabled_) return;
    hasFocus_ = false;
    DrawButton();
}

// ---- Drawing ----

void XPButton::DrawButton() {
    shapeWindow();
    faceStale_ = true;
    update();
}

void XPButton::shapeWindow() {
    // Setting a shape repaints the window, so it is set only when it changes; a paint then
    // never sets it again.
    if (size() == shapedSize_ && roundedValue_ == shapedRounded_) return;
    shapedSize_ = size();
    shapedRounded_ = roundedValue_;
    setMask(roundrect::region(width(), height(), roundedValue_));
}

void XPButton::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The window system repaints a resized widget by itself.
    shapeWindow();
    faceStale_ = true;
}

void XPButton::paintEvent(QPaintEvent*) {
    if (faceStale_ || face_.size() != size() ||
        screenFace_.devicePixelRatio() != devicePixelRatioF())
        renderFace();
    QPainter p(this);
    p.drawImage(0, 0, screenFace_);
}

void XPButton::renderFace() {
    faceStale_ = false;
    screenFace_ = QImage();
    drawDesign();
    // No caption was printed (another colour style, another alignment): the design alone.
    if (screenFace_.isNull()) screenFace_ = atScreenResolution(face_);
}

QImage XPButton::atScreenResolution(const QImage& design) const {
    const qreal dpr = devicePixelRatioF();
    if (dpr == 1.0 || design.isNull()) return design;
    // Each design pixel becomes a block of screen pixels, unblended: lines stay lines.
    QImage out = design.scaled(qRound(design.width() * dpr), qRound(design.height() * dpr),
                               Qt::IgnoreAspectRatio, Qt::FastTransformation);
    out.setDevicePixelRatio(dpr);
    out.setDotsPerMeterX(design.dotsPerMeterX());
    out.setDotsPerMeterY(design.dotsPerMeterY());
    return out;
}

void XPButton::drawDesign() {
    if (face_.size() != size()) {
        face_ = QImage(size(), QImage::Format_RGB32);
        // Text is measured and printed at the widget's resolution.
        face_.setDotsPerMeterX(qRound(logicalDpiX() / 0.0254));
        face_.setDotsPerMeterY(qRound(logicalDpiY() / 0.0254));
    }
    if (face_.isNull()) return;
    face_.fill(palette().color(backgroundRole()));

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
        roundrect::drawOutline(face_, W - 2, H - 2, roundedValue_, ModXPButton::toRgb(drawColor_));
    };

    if (colorStyle_ != 2) {
        if (mouseOver_ && focusDottedRect_) DrawDottedFocus();
        return;
    }
    if (!enabled_) {
        fill(kDisabledFace, kDisabledFace);
        drawColor_ = kDisabledInk;
        outline();
        DrawIcon();
        drawColor_ = kDisabledInk;
        DrawCaption(caption_, captionAlignment_);
        return;
    }
    fill(kFaceTop, kFaceBottom);
    drawColor_ = kBorder;
    outline();
    if (mouseOver_ && !pressed_) drawFrame(kHotFrame, 8);
    if (hasFocus_ && !pressed_) {
        drawFrame(kFocusFrame, 8);
        if (focusDottedRect_) DrawDottedFocus();
    }
    if (pressed_) {
        fill(kPressedTop, kPressedBottom);
        drawColor_ = kBorder;
        outline();
        drawFrame(kPressedFrame, 4);
        if (hasFocus_ && focusDottedRect_) DrawDottedFocus();
    }
    DrawIcon();
    drawColor_ = foreColor_;
    DrawCaption(caption_, captionAlignment_);
}

void XPButton::drawFrame(const quint32 (&colors)[8], int lineCount) {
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
void XPButton::drawLine(int x1, int y1, int x2, int y2, quint32 color) {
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

void XPButton::DrawDottedFocus() {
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

void XPButton::DrawIcon() {
    if (iconMask_.isNull() || icon_.isNull()) return;
    const int W = width();
    const int H = height();
    const int y = roundHalfEven(H / 2.0 - imgIcon_.height() / 2.0);
    if (enabled_) {
        int x = 0;
        if (iconAlignment_ == 1)
            x = 5;
        else if (iconAlignment_ == 2)
            x = (W - imgIcon_.width()) - 5;
        else
            return;
        bitBlt(face_, x, y, imgMask_, RasterOp::And);
        bitBlt(face_, x, y, imgIcon_, RasterOp::Or);
        return;
    }
    // The grey image is the mask with its black turned to the silhouette colour; ANDed and then
    // ORed it leaves the silhouette on white.
    imgDis_ = iconMask_.convertToFormat(QImage::Format_RGB32);
    const quint32 black = 0x00000000;
    const quint32 grey = kDisabledIcon;
    ModXPButton::ReplaceColor(imgDis_, black, grey);
    int x = 0;
    if (iconAlignment_ == 1)
        x = 5;
    else if (iconAlignment_ == 2)
        x = (W - imgDis_.width()) - 5;
    else
        return;
    bitBlt(face_, x, y, imgDis_, RasterOp::And);
    bitBlt(face_, x, y, imgDis_, RasterOp::Or);
}

// The caption is placed in twips, as window designs measure, and printed at the whole pixel
// nearest to that place.
void XPButton::DrawCaption(const QString& text, int alignment) {
    const QFontMetrics fm(font(), &face_);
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
    p.setFont(font());
    p.setPen(QColor(ModXPButton::toRgb(drawColor_)));
    p.drawText(QPoint(px, py + fm.ascent()), text);
}
