#pragma once

#include <QFont>
#include <QImage>
#include <QPoint>
#include <QSize>
#include <QString>
#include <QTimer>
#include <QVariantMap>
#include <QWidget>

#include "xpbuttonface.h"

// A window design's stored values for one control: keys match without regard to letter case.
using PropertyBag = QVariantMap;

// The owner-drawn push button of every player window. It paints itself, keeps eleven properties
// that a window design stores, and raises ten events; parameters passed by reference may be
// changed by a handler (connected directly), and the button then acts on the changed value.
//
// Drawing: every change of look ends in DrawButton(), which records that the face must be drawn
// again and schedules a paint; the paint draws the whole face into a back buffer and copies it.
// On a scaled screen the design's pixels become blocks and the caption is printed at the
// screen's resolution.
//
// Hover: the 50 ms check runs only while the pointer may be over the button. It is started
// when the pointer enters the widget and stops itself once the pointer has left and the leave
// has been raised, so buttons far from the pointer cost nothing.
class XPButton : public QWidget {
    Q_OBJECT
public:
    explicit XPButton(QWidget* parent = nullptr);
    ~XPButton() override;

    // A newly placed button: every property gets its creation value, the caption the name.
    void create(const QString& displayName);
    // Reads the properties from a design (keys case-insensitive, missing keys give defaults).
    void readProperties(const PropertyBag& design);
    // Writes the properties; keys whose value equals the default are left out.
    PropertyBag writeProperties() const;
    // The keys in the order a design holds them.
    static QStringList propertyNames();

    int CaptionAlignment() const { return captionAlignment_; }
    void setCaptionAlignment(int value);
    int IconAlignment() const { return iconAlignment_; }
    void setIconAlignment(int value);
    QString Caption() const { return caption_; }
    void setCaption(const QString& value);
    quint32 ForeColor() const { return foreColor_; }  // 0x00BBGGRR
    void setForeColor(quint32 value);
    int ColorStyle() const { return colorStyle_; }
    void setColorStyle(int value);
    bool FocusDottedRect() const { return focusDottedRect_; }
    void setFocusDottedRect(bool value);
    // The property only: it changes the look and whether input is answered, never the widget's
    // own enabled state (hides QWidget::setEnabled on purpose).
    bool Enabled() const { return enabled_; }
    void setEnabled(bool value);
    QFont FontType() const { return font(); }
    void setFontType(const QFont& value);
    QImage IconMask() const { return iconMask_; }
    void setIconMask(const QImage& value);
    QImage Icon() const { return icon_; }
    void setIcon(const QImage& value);
    int RoundedValue() const { return roundedValue_; }
    void setRoundedValue(int value);

    // The font a button starts with: Tahoma 8.25 pt regular, with CJK families behind it so
    // that Chinese captions find their glyphs where Tahoma is missing.
    static QFont designFont();

    // Internal state, readable for tests and the gallery.
    bool isPressed() const { return pressed_; }
    bool isMouseOver() const { return mouseOver_; }
    bool hasFocusFlag() const { return hasFocus_; }
    QPoint cursorPos() const { return cursorPos_; }
    bool isHoverCheckRunning() const { return tmrCheck_.isActive(); }
    // Puts the button into a look directly, for the pixel tests and the gallery only.
    void setStateForTesting(bool pressed, bool mouseOver, bool hasFocus);

    // Full redraw: every change of look ends here.
    void DrawButton();

Q_SIGNALS:
    void Click();
    void DoubleClick();
    void KeyDown(short& KeyCode, short& Shift);
    void KeyPress(short& KeyAscii);
    void KeyUp(short& KeyCode, short& Shift);
    void MouseDown(short& Button, short& Shift, float& X, float& Y);
    void MouseMove(short& Button, short& Shift, float& X, float& Y);
    void MouseUp(short& Button, short& Shift, float& X, float& Y);
    void MouseEnters(int X, int Y);
    void MouseLeaves(int X, int Y);
    // The host is told that a property changed (its name as declared, e.g. "Caption").
    void PropertyChanged(const QString& name);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void propertyWritten(const char* name);
    // The hover tracking of a live button: check at once if the pointer may be over it.
    void startHoverCheck();
    void tmrCheck_Timer();
    void shapeWindow();

    // Draws the face for the properties and state as they are now (XPButtonFace).
    void renderFace();

    int captionAlignment_ = 2;
    int iconAlignment_ = 1;
    QString caption_;
    quint32 foreColor_ = 0;
    int colorStyle_ = 1;
    bool focusDottedRect_ = true;
    bool enabled_ = true;
    QImage iconMask_;
    QImage icon_;
    int roundedValue_ = 5;

    bool pressed_ = false;
    bool mouseOver_ = false;
    bool hasFocus_ = false;
    QPoint cursorPos_;
    // The hover check: how soon it looks after the pointer came or went, and how often while
    // the pointer rests on the button.
    static constexpr int kCheckMs = 50;
    static constexpr int kRestingCheckMs = 500;
    QTimer tmrCheck_;

    // The host's click detection: the left button went down on the button.
    bool clickArmed_ = false;

    XPButtonFace face_;  // the back buffer
    bool faceStale_ = true;

    // The shape last given to the window; it is set again only when one of these changes.
    QSize shapedSize_;
    int shapedRounded_ = -1;
};
