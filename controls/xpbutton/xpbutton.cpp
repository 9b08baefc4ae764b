#include "xpbutton.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

// A first cut: properties, design load and a plain face. The full look and hover come next.

XPButton::XPButton(QWidget* parent) : QWidget(parent) {
    setFocusPolicy(Qt::StrongFocus);
    setFont(QFont(QStringLiteral("Tahoma"), 9));
    tmrCheck_.setInterval(50);
}

XPButton::~XPButton() = default;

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
}

namespace {
QVariant designValue(const PropertyBag& design, const QString& key, const QVariant& fallback) {
    for (auto it = design.cbegin(); it != design.cend(); ++it)
        if (it.key().compare(key, Qt::CaseInsensitive) == 0) return it.value();
    return fallback;
}
}  // namespace

void XPButton::readProperties(const PropertyBag& design) {
    setCaption(designValue(design, QStringLiteral("Caption"), QString()).toString());
    setForeColor(designValue(design, QStringLiteral("ForeColor"), 0).toUInt());
    setColorStyle(designValue(design, QStringLiteral("ColorStyle"), 1).toInt());
    setFocusDottedRect(designValue(design, QStringLiteral("FocusDottedRect"), true).toBool());
    setEnabled(designValue(design, QStringLiteral("Enabled"), true).toBool());
    setRoundedValue(designValue(design, QStringLiteral("RoundedValue"), 5).toInt());
    setCaptionAlignment(designValue(design, QStringLiteral("CaptionAlignment"), 2).toInt());
    setIconAlignment(designValue(design, QStringLiteral("IconAlignment"), 1).toInt());
}

PropertyBag XPButton::writeProperties() const { return {}; }

void XPButton::propertyWritten(const char* name) {
    Q_EMIT PropertyChanged(QString::fromLatin1(name));
    DrawButton();
}

void XPButton::setCaptionAlignment(int v) { captionAlignment_ = v; propertyWritten("CaptionAlignment"); }
void XPButton::setIconAlignment(int v) { iconAlignment_ = v; propertyWritten("IconAlignment"); }
void XPButton::setCaption(const QString& v) { caption_ = v; propertyWritten("Caption"); }
void XPButton::setForeColor(quint32 v) { foreColor_ = v; propertyWritten("ForeColor"); }
void XPButton::setColorStyle(int v) { colorStyle_ = v; propertyWritten("ColorStyle"); }
void XPButton::setFocusDottedRect(bool v) { focusDottedRect_ = v; propertyWritten("FocusDottedRect"); }
void XPButton::setEnabled(bool v) { enabled_ = v; propertyWritten("Enabled"); }
void XPButton::setFontType(const QFont& v) { setFont(v); propertyWritten("FontType"); }
void XPButton::setIconMask(const QImage& v) { iconMask_ = v; propertyWritten("IconMask"); }
void XPButton::setIcon(const QImage& v) { icon_ = v; propertyWritten("Icon"); }
void XPButton::setRoundedValue(int v) { roundedValue_ = v; propertyWritten("RoundedValue"); }

void XPButton::DrawButton() { update(); }

void XPButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), enabled_ ? QColor(236, 233, 216) : QColor(245, 244, 234));
    p.setPen(enabled_ ? QColor(0, 60, 116) : QColor(201, 199, 186));
    p.drawRect(rect().adjusted(0, 0, -1, -1));
    p.drawText(rect(), Qt::AlignCenter, caption_);
}

void XPButton::mousePressEvent(QMouseEvent* e) {
    if (enabled_ && e->button() == Qt::LeftButton) { pressed_ = true; DrawButton(); }
}
void XPButton::mouseReleaseEvent(QMouseEvent* e) {
    if (!enabled_ || e->button() != Qt::LeftButton) return;
    pressed_ = false;
    DrawButton();
    if (rect().contains(e->position().toPoint())) Q_EMIT Click();
}
void XPButton::mouseDoubleClickEvent(QMouseEvent*) {}
void XPButton::mouseMoveEvent(QMouseEvent*) {}
void XPButton::keyPressEvent(QKeyEvent* e) {
    if (enabled_ && (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter)) Q_EMIT Click();
}
void XPButton::keyReleaseEvent(QKeyEvent*) {}
void XPButton::focusInEvent(QFocusEvent*) { hasFocus_ = true; DrawButton(); }
void XPButton::focusOutEvent(QFocusEvent*) { hasFocus_ = false; DrawButton(); }
