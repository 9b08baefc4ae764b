#include "xpbutton.h"

#include <QAccessible>
#include <QApplication>
#include <QCursor>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include "roundrect.h"
#include "vbinput.h"
#include "xpbuttonaccessible.h"

namespace {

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
    tmrCheck_.setInterval(kCheckMs);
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
    face_.setIconMask(v);
    propertyWritten("IconMask");
}
void XPButton::setIcon(const QImage& v) {
    icon_ = v;
    face_.setIcon(v);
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
    if (!tmrCheck_.isActive() && (mouseOver_ || underMouse())) tmrCheck_.start(kCheckMs);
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
    // While the pointer rests here, its leaving comes as a leave event, which looks at once;
    // the slow look only catches a leave the window system did not report (a grab, a window
    // hidden under the pointer). Looking every 50 ms kept a playing program awake 20 times a
    // second while the pointer rested on the play button it had just clicked. Once the pointer
    // has gone, the next enter starts the check again.
    if (mouseOver_) tmrCheck_.start(kRestingCheckMs);
}

void XPButton::enterEvent(QEnterEvent* event) {
    QWidget::enterEvent(event);
    if (!tmrCheck_.isActive()) tmrCheck_.start(kCheckMs);
}

void XPButton::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    tmrCheck_.start(kCheckMs);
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
    if (!tmrCheck_.isActive() && !mouseOver_) tmrCheck_.start(kCheckMs);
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
    if (faceStale_ || !face_.fits(size(), devicePixelRatioF())) renderFace();
    QPainter p(this);
    p.drawImage(0, 0, face_.screenFace());
}

void XPButton::renderFace() {
    faceStale_ = false;
    XPButtonLook look;
    look.size = size();
    look.devicePixelRatio = devicePixelRatioF();
    look.logicalDpiX = logicalDpiX();
    look.logicalDpiY = logicalDpiY();
    look.background = palette().color(backgroundRole());
    look.font = font();
    look.caption = caption_;
    look.captionAlignment = captionAlignment_;
    look.iconAlignment = iconAlignment_;
    look.foreColor = foreColor_;
    look.colorStyle = colorStyle_;
    look.focusDottedRect = focusDottedRect_;
    look.enabled = enabled_;
    look.roundedValue = roundedValue_;
    look.pressed = pressed_;
    look.mouseOver = mouseOver_;
    look.hasFocus = hasFocus_;
    face_.render(look);
}
