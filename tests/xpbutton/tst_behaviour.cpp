// The button's public face: creation and design values, saving, the events with their
// by-reference parameters, keyboard, focus and the Enabled rules.
#include <QSignalSpy>
#include <QTest>

#include "eventlog.h"
#include "xpbutton/vbinput.h"
#include "xpbutton/xpbutton.h"

namespace {

// A 4x4 picture of one colour, enough for an Icon or IconMask value that must compare equal after
// a save and load.
QImage smallPicture(QRgb color) {
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(color);
    return image;
}

// Reads a property through its typed getter, so that data rows can name the property as text; an
// unknown name gives an invalid QVariant.
QVariant valueOf(const XPButton& b, const QString& name) {
    if (name == QLatin1String("Caption")) return b.Caption();
    if (name == QLatin1String("ForeColor")) return b.ForeColor();
    if (name == QLatin1String("ColorStyle")) return b.ColorStyle();
    if (name == QLatin1String("FocusDottedRect")) return b.FocusDottedRect();
    if (name == QLatin1String("Enabled")) return b.Enabled();
    if (name == QLatin1String("FontType")) return b.FontType();
    if (name == QLatin1String("Icon")) return b.Icon();
    if (name == QLatin1String("IconMask")) return b.IconMask();
    if (name == QLatin1String("RoundedValue")) return b.RoundedValue();
    if (name == QLatin1String("CaptionAlignment")) return b.CaptionAlignment();
    if (name == QLatin1String("IconAlignment")) return b.IconAlignment();
    return {};
}

// The writer counterpart of valueOf: names that match nothing are ignored, and each value is
// converted to the setter's type, with QFont and QImage taken out of the variant.
void writeValue(XPButton& b, const QString& name, const QVariant& v) {
    if (name == QLatin1String("Caption")) b.setCaption(v.toString());
    if (name == QLatin1String("ForeColor")) b.setForeColor(v.toUInt());
    if (name == QLatin1String("ColorStyle")) b.setColorStyle(v.toInt());
    if (name == QLatin1String("FocusDottedRect")) b.setFocusDottedRect(v.toBool());
    if (name == QLatin1String("Enabled")) b.setEnabled(v.toBool());
    if (name == QLatin1String("FontType")) b.setFontType(v.value<QFont>());
    if (name == QLatin1String("Icon")) b.setIcon(v.value<QImage>());
    if (name == QLatin1String("IconMask")) b.setIconMask(v.value<QImage>());
    if (name == QLatin1String("RoundedValue")) b.setRoundedValue(v.toInt());
    if (name == QLatin1String("CaptionAlignment")) b.setCaptionAlignment(v.toInt());
    if (name == QLatin1String("IconAlignment")) b.setIconAlignment(v.toInt());
}

// The first argument of each PropertyChanged emission, in emission order; the tests compare these
// with property names.
QStringList names(const QSignalSpy& spy) {
    QStringList out;
    for (const QList<QVariant>& args : spy) out << args.at(0).toString();
    return out;
}

// Builds the mouse event by hand, so a test chooses the exact event type, including
// MouseButtonDblClick, and gives the held buttons separately from the button that changed.
void sendMouse(QWidget* w, QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons held,
               QPoint at = QPoint(10, 5)) {
    QMouseEvent e(type, at, w->mapToGlobal(at), button, held, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

// Delivers the focus event straight to the widget, so the focus handlers run without the widget
// being shown or gaining real focus.
void sendFocus(QWidget* w, QEvent::Type type) {
    QFocusEvent e(type, Qt::TabFocusReason);
    QApplication::sendEvent(w, &e);
}

// Lets a test mark key events as auto-repeated, the way a held key arrives as repeated release and
// press pairs.
void sendKey(QWidget* w, QEvent::Type type, int key, const QString& text, bool autoRepeat) {
    QKeyEvent e(type, key, Qt::NoModifier, text, autoRepeat);
    QApplication::sendEvent(w, &e);
}

}  // namespace

class tst_Behaviour : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void createGivesCreationValues();
    void loadRunsEveryKeyThroughItsWriter();
    void loadMatchesKeysWithoutCase_data();
    void loadMatchesKeysWithoutCase();
    void loadGivesDefaultsForMissingKeys();
    void saveLeavesOutDefaults_data();
    void saveLeavesOutDefaults();
    void writerReportsEvenTheSameValue_data();
    void writerReportsEvenTheSameValue();

    void mouseButtons_data();
    void mouseButtons();
    void releaseAwayFromButtonGivesNoClick();
    void mouseHandlersDecideThePressedLook();
    void doubleClickSequence();
    void mouseMoveReportsHeldButtons();

    void keyboard_data();
    void keyboard();
    void keyPressHandlerCanSwallowEnter();
    void keyDownHandlerCanCancelSpace();
    void heldSpaceRepeatsKeyDownOnly();
    void keyCodes_data();
    void keyCodes();
    void focusFlag();

    void disabledAnswersNothing_data();
    void disabledAnswersNothing();
    void disablingWhileSpaceIsHeldKeepsPressed();
};

// RoundedValue is set to 9 first so that create has to bring it back to 5, and the spy is cleared
// so that only the emissions from create are compared.
void tst_Behaviour::createGivesCreationValues() {
    XPButton b;
    QSignalSpy changed(&b, &XPButton::PropertyChanged);
    b.setRoundedValue(9);
    changed.clear();
    b.create(QStringLiteral("XPButton1"));
    QCOMPARE(b.Caption(), QStringLiteral("XPButton1"));
    QCOMPARE(b.ForeColor(), 0u);
    QCOMPARE(b.ColorStyle(), 1);
    QCOMPARE(b.FocusDottedRect(), true);
    QCOMPARE(b.Enabled(), true);
    QVERIFY(b.Icon().isNull());
    QVERIFY(b.IconMask().isNull());
    QCOMPARE(b.RoundedValue(), 5);
    QCOMPARE(b.CaptionAlignment(), 2);
    QCOMPARE(b.IconAlignment(), 1);
    // The font is not set: it stays the design font.
    QCOMPARE(names(changed), QStringList({"Caption", "ForeColor", "ColorStyle", "FocusDottedRect",
                                          "Enabled", "Icon", "IconMask", "RoundedValue",
                                          "CaptionAlignment", "IconAlignment"}));
    // The design font the button keeps: 8.25 points, Tahoma as its first family, normal weight.
    QCOMPARE(b.FontType().pointSizeF(), 8.25);
    QCOMPARE(b.FontType().families().value(0), QStringLiteral("Tahoma"));
    QCOMPARE(b.FontType().weight(), QFont::Normal);
}

void tst_Behaviour::loadRunsEveryKeyThroughItsWriter() {
    XPButton b;
    QSignalSpy changed(&b, &XPButton::PropertyChanged);
    // Only two keys are given, yet every name in propertyNames is reported, in that order, so
    // missing keys go through their writers too.
    b.readProperties({{QStringLiteral("caption"), QStringLiteral("播放/停止")},
                      {QStringLiteral("colorstyle"), 2}});
    QCOMPARE(names(changed), XPButton::propertyNames());
    QCOMPARE(b.Caption(), QStringLiteral("播放/停止"));
    QCOMPARE(b.ColorStyle(), 2);
    QCOMPARE(b.RoundedValue(), 5);
    // isEnabled asks the widget itself, which stays enabled after a load.
    QVERIFY(b.isEnabled());
}

void tst_Behaviour::loadMatchesKeysWithoutCase_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<QString>("property");
    QTest::addColumn<QVariant>("expected");
    // Key case varies from row to row (all lower, all upper and mixed), and each key still reaches
    // the same property.
    QTest::newRow("caption") << "caption" << QVariant(QStringLiteral("调整音量")) << "Caption"
                             << QVariant(QStringLiteral("调整音量"));
    // The ampersand is stored exactly as given.
    QTest::newRow("CAPTION") << "CAPTION" << QVariant(QStringLiteral("a&b")) << "Caption"
                             << QVariant(QStringLiteral("a&b"));
    QTest::newRow("forecolor") << "forecolor" << QVariant(0x000000FFu) << "ForeColor"
                               << QVariant(0x000000FFu);
    QTest::newRow("colorstyle") << "colorstyle" << QVariant(2) << "ColorStyle" << QVariant(2);
    QTest::newRow("focusdottedrect")
        << "FocusDottedRect" << QVariant(false) << "FocusDottedRect" << QVariant(false);
    QTest::newRow("enabled") << "ENABLED" << QVariant(false) << "Enabled" << QVariant(false);
    QTest::newRow("roundedvalue 0")
        << "roundedvalue" << QVariant(0) << "RoundedValue" << QVariant(0);
    // 3 is kept unchanged: loading does not clamp CaptionAlignment.
    QTest::newRow("captionalignment out of range")
        << "captionalignment" << QVariant(3) << "CaptionAlignment" << QVariant(3);
    QTest::newRow("iconalignment")
        << "IconAlignment" << QVariant(2) << "IconAlignment" << QVariant(2);
    QTest::newRow("icon") << "icon" << QVariant(smallPicture(qRgb(1, 2, 3))) << "Icon"
                          << QVariant(smallPicture(qRgb(1, 2, 3)));
}

void tst_Behaviour::loadMatchesKeysWithoutCase() {
    QFETCH(QString, key);
    QFETCH(QVariant, stored);
    QFETCH(QString, property);
    QFETCH(QVariant, expected);
    XPButton b;
    b.readProperties({{key, stored}});
    QCOMPARE(valueOf(b, property), expected);
}

void tst_Behaviour::loadGivesDefaultsForMissingKeys() {
    XPButton b;
    // Every value is moved away from its creation value first, so the empty load below must
    // restore each one.
    b.create(QStringLiteral("XPButton1"));
    b.setForeColor(0xFF);
    b.setColorStyle(2);
    b.setFocusDottedRect(false);
    b.setEnabled(false);
    b.setIcon(smallPicture(qRgb(9, 9, 9)));
    b.setIconMask(smallPicture(qRgb(0, 0, 0)));
    b.setRoundedValue(0);
    b.setCaptionAlignment(0);
    b.setIconAlignment(2);
    QFont large(QStringLiteral("DejaVu Sans"), 20);
    b.setFontType(large);

    b.readProperties({});
    // create had set the caption to XPButton1, but a load without the key gives an empty caption,
    // not the creation value.
    QCOMPARE(b.Caption(), QString());
    QCOMPARE(b.ForeColor(), 0u);
    QCOMPARE(b.ColorStyle(), 1);
    QCOMPARE(b.FocusDottedRect(), true);
    QCOMPARE(b.Enabled(), true);
    QVERIFY(b.Icon().isNull());
    QVERIFY(b.IconMask().isNull());
    QCOMPARE(b.RoundedValue(), 5);
    QCOMPARE(b.CaptionAlignment(), 2);
    QCOMPARE(b.IconAlignment(), 1);
    // A missing font key keeps the current font.
    QCOMPARE(b.FontType(), large);
}

void tst_Behaviour::saveLeavesOutDefaults_data() {
    QTest::addColumn<QString>("property");
    QTest::addColumn<QVariant>("value");
    QTest::newRow("Caption") << "Caption" << QVariant(QStringLiteral("添加/删除电台"));
    QTest::newRow("ForeColor") << "ForeColor" << QVariant(0x00123456u);
    QTest::newRow("ColorStyle") << "ColorStyle" << QVariant(2);
    QTest::newRow("FocusDottedRect") << "FocusDottedRect" << QVariant(false);
    QTest::newRow("Enabled") << "Enabled" << QVariant(false);
    QTest::newRow("Icon") << "Icon" << QVariant(smallPicture(qRgb(0, 128, 0)));
    QTest::newRow("IconMask") << "IconMask" << QVariant(smallPicture(qRgb(0, 0, 0)));
    QTest::newRow("RoundedValue") << "RoundedValue" << QVariant(0);
    QTest::newRow("CaptionAlignment") << "CaptionAlignment" << QVariant(7);
    QTest::newRow("IconAlignment") << "IconAlignment" << QVariant(0);
}

void tst_Behaviour::saveLeavesOutDefaults() {
    QFETCH(QString, property);
    QFETCH(QVariant, value);
    XPButton b;
    // After loading defaults nothing is saved at all.
    b.readProperties({});
    QCOMPARE(b.writeProperties(), PropertyBag());
    // A non-default font is set before each row's change, yet only the row's property ends up in
    // the saved bag, so the font is not saved here.
    b.setFontType(QFont(QStringLiteral("DejaVu Sans"), 20));
    writeValue(b, property, value);

    const PropertyBag saved = b.writeProperties();
    QCOMPARE(saved.keys(), QStringList({property}));
    QCOMPARE(saved.value(property), value);

    // A new button reads the bag back: the property round-trips, and the font is the design font
    // because no font key was saved.
    XPButton again;
    again.readProperties(saved);
    QCOMPARE(valueOf(again, property), value);
    QCOMPARE(again.FontType(), XPButton::designFont());
}

void tst_Behaviour::writerReportsEvenTheSameValue_data() {
    QTest::addColumn<QString>("property");
    for (const QString& name : XPButton::propertyNames()) QTest::newRow(qPrintable(name)) << name;
}

void tst_Behaviour::writerReportsEvenTheSameValue() {
    QFETCH(QString, property);
    XPButton b;
    b.readProperties({});
    QSignalSpy changed(&b, &XPButton::PropertyChanged);
    // Writes back the value already held; a single PropertyChanged for that property is still
    // expected.
    writeValue(b, property, valueOf(b, property));
    QCOMPARE(names(changed), QStringList({property}));
}

void tst_Behaviour::mouseButtons_data() {
    QTest::addColumn<Qt::MouseButton>("button");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<QString>("code");  // Button and Shift as raised
    QTest::addColumn<bool>("pressedLook");
    QTest::addColumn<bool>("click");
    // The Shift codes: Shift alone gives 1, Ctrl and Alt together give 6, and since Ctrl alone is
    // 2 in keyboard_data, Alt is 4. The Button codes are 1 for left, 2 for right and 4 for middle.
    QTest::newRow("left") << Qt::LeftButton << Qt::KeyboardModifiers() << "1 0" << true << true;
    QTest::newRow("right with shift")
        << Qt::RightButton << Qt::KeyboardModifiers(Qt::ShiftModifier) << "2 1" << false << false;
    QTest::newRow("middle with ctrl and alt")
        << Qt::MiddleButton << Qt::KeyboardModifiers(Qt::ControlModifier | Qt::AltModifier) << "4 6"
        << false << false;
}

void tst_Behaviour::mouseButtons() {
    QFETCH(Qt::MouseButton, button);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(QString, code);
    QFETCH(bool, pressedLook);
    QFETCH(bool, click);
    XPButton b;
    b.resize(57, 18);
    EventLog log(&b);
    // Only the left button gets the pressed look and a Click; the release at (12,6) is still
    // inside the 57x18 button.
    QTest::mousePress(&b, button, modifiers, QPoint(10, 5));
    QCOMPARE(log.lines, QStringList({QStringLiteral("MouseDown %1 10 5").arg(code)}));
    QCOMPARE(b.isPressed(), pressedLook);
    QTest::mouseRelease(&b, button, modifiers, QPoint(12, 6));
    QStringList expected = {QStringLiteral("MouseDown %1 10 5").arg(code),
                            QStringLiteral("MouseUp %1 12 6").arg(code)};
    if (click) expected << QStringLiteral("Click");
    QCOMPARE(log.lines, expected);
    QCOMPARE(b.isPressed(), false);
}

void tst_Behaviour::releaseAwayFromButtonGivesNoClick() {
    XPButton b;
    b.resize(57, 18);
    b.readProperties({});  // shapes the window at its size
    EventLog log(&b);
    QTest::mousePress(&b, Qt::LeftButton, {}, QPoint(10, 5));
    // x=80 lies beyond the 57-pixel width, so the release raises MouseUp but no Click.
    QTest::mouseRelease(&b, Qt::LeftButton, {}, QPoint(80, 5));
    QCOMPARE(log.lines, QStringList({"MouseDown 1 0 10 5", "MouseUp 1 0 80 5"}));
    QVERIFY(!b.isPressed());
    // Outside the rounded corner counts as away too.
    QTest::mousePress(&b, Qt::LeftButton, {}, QPoint(10, 5));
    // (0,17) lies inside the 57x18 rectangle, so this case relies on the shaping done by
    // readProperties above.
    QTest::mouseRelease(&b, Qt::LeftButton, {}, QPoint(0, 17));
    QVERIFY(!log.lines.contains(QStringLiteral("Click")));
}

void tst_Behaviour::mouseHandlersDecideThePressedLook() {
    XPButton b;
    b.resize(57, 18);
    EventLog log(&b);
    // The hook swaps 1 and 2 after the line is logged, so the button acts on the swapped value: a
    // left press becomes 2 and gets no pressed look, while a right press becomes 1 and gets it.
    log.onMouseDown = [](short& button) { button = button == 1 ? 2 : 1; };
    QTest::mousePress(&b, Qt::LeftButton, {}, QPoint(10, 5));
    QVERIFY(!b.isPressed());
    QTest::mouseRelease(&b, Qt::LeftButton, {}, QPoint(10, 5));
    QTest::mousePress(&b, Qt::RightButton, {}, QPoint(10, 5));
    QVERIFY(b.isPressed());
    // A mouse-up handler that turns the button into 0 keeps the pressed look.
    log.onMouseUp = [](short& button) { button = 0; };
    QTest::mouseRelease(&b, Qt::RightButton, {}, QPoint(10, 5));
    QVERIFY(b.isPressed());
}

void tst_Behaviour::doubleClickSequence() {
    XPButton b;
    b.resize(57, 18);
    EventLog log(&b);
    // The four events Qt delivers for a double click, in order, each with the buttons it would
    // carry as held.
    sendMouse(&b, QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton);
    sendMouse(&b, QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton);
    sendMouse(&b, QEvent::MouseButtonDblClick, Qt::LeftButton, Qt::LeftButton);
    sendMouse(&b, QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton);
    // The double-click event raises DoubleClick in place of MouseDown, and the release after it
    // raises MouseUp but no second Click.
    QCOMPARE(log.lines, QStringList({"MouseDown 1 0 10 5", "MouseUp 1 0 10 5", "Click",
                                     "DoubleClick", "MouseUp 1 0 10 5"}));
    QVERIFY(!b.isPressed());
}

void tst_Behaviour::mouseMoveReportsHeldButtons() {
    XPButton b;
    b.resize(57, 18);
    EventLog log(&b);
    sendMouse(&b, QEvent::MouseMove, Qt::NoButton, Qt::NoButton, QPoint(3, 4));
    // On a move, Button comes from the held buttons: none gives 0, and left plus right gives
    // 1+2=3.
    sendMouse(&b, QEvent::MouseMove, Qt::NoButton, Qt::LeftButton | Qt::RightButton, QPoint(5, 6));
    QCOMPARE(log.lines, QStringList({"MouseMove 0 0 3 4", "MouseMove 3 0 5 6"}));
    QVERIFY(!b.isPressed());
}

void tst_Behaviour::keyboard_data() {
    QTest::addColumn<Qt::Key>("key");
    QTest::addColumn<char>("character");  // sent as the typed character when not 0
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<bool>("release");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<bool>("pressedLook");
    // Space takes the pressed look on the way down and loses it on release. Enter raises Click
    // between KeyPress and KeyUp, even when never released, and never shows the pressed look.
    QTest::newRow("space held") << Qt::Key_Space << char(0) << Qt::KeyboardModifiers() << false
                                << QStringList({"KeyDown 32 0", "KeyPress 32"}) << true;
    QTest::newRow("space released")
        << Qt::Key_Space << char(0) << Qt::KeyboardModifiers() << true
        << QStringList({"KeyDown 32 0", "KeyPress 32", "KeyUp 32 0"}) << false;
    QTest::newRow("enter") << Qt::Key_Return << char(0) << Qt::KeyboardModifiers() << true
                           << QStringList({"KeyDown 13 0", "KeyPress 13", "Click", "KeyUp 13 0"})
                           << false;
    QTest::newRow("enter held") << Qt::Key_Return << char(0) << Qt::KeyboardModifiers() << false
                                << QStringList({"KeyDown 13 0", "KeyPress 13", "Click"}) << false;
    QTest::newRow("escape") << Qt::Key_Escape << char(0) << Qt::KeyboardModifiers() << true
                            << QStringList({"KeyDown 27 0", "KeyPress 27", "KeyUp 27 0"}) << false;
    QTest::newRow("digit") << Qt::Key_7 << char(0) << Qt::KeyboardModifiers() << true
                           << QStringList({"KeyDown 55 0", "KeyPress 55", "KeyUp 55 0"}) << false;
    // An arrow key carries no text, so it raises KeyDown and KeyUp but no KeyPress.
    QTest::newRow("arrow") << Qt::Key_Left << char(0) << Qt::KeyboardModifiers() << true
                           << QStringList({"KeyDown 37 0", "KeyUp 37 0"}) << false;
    // keyClick with a character and Shift sends the Shift key around the letter: Shift goes down
    // with state 1, then A, and Shift comes up reported with state 0 because it is no longer held.
    QTest::newRow("shifted letter")
        << Qt::Key_A << 'A' << Qt::KeyboardModifiers(Qt::ShiftModifier) << true
        << QStringList({"KeyDown 16 1", "KeyDown 65 1", "KeyPress 65", "KeyUp 65 1", "KeyUp 16 0"})
        << false;
    // Ctrl+B gives KeyPress 2, the control character for B (66-64); Ctrl itself is code 17 with
    // state 2.
    QTest::newRow("ctrl letter") << Qt::Key_B << char(0)
                                 << Qt::KeyboardModifiers(Qt::ControlModifier) << false
                                 << QStringList({"KeyDown 17 2", "KeyDown 66 2", "KeyPress 2"})
                                 << false;
}

void tst_Behaviour::keyboard() {
    QFETCH(Qt::Key, key);
    QFETCH(char, character);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(bool, release);
    QFETCH(QStringList, expected);
    QFETCH(bool, pressedLook);
    XPButton b;
    EventLog log(&b);
    // Rows with a character use the char overload, which sends the character as text; the other
    // rows either click the key or only press it, as release says.
    if (character != 0)
        QTest::keyClick(&b, character, modifiers);
    else if (release)
        QTest::keyClick(&b, key, modifiers);
    else
        QTest::keyPress(&b, key, modifiers);
    QCOMPARE(log.lines, expected);
    QCOMPARE(b.isPressed(), pressedLook);
}

void tst_Behaviour::keyPressHandlerCanSwallowEnter() {
    XPButton b;
    EventLog log(&b);
    log.onKeyPress = [](short& ascii) { ascii = 0; };
    // The log still shows 13 because it is written before the hook clears the value; the button
    // reads the cleared value and raises no Click.
    QTest::keyClick(&b, Qt::Key_Return);
    QCOMPARE(log.lines, QStringList({"KeyDown 13 0", "KeyPress 13", "KeyUp 13 0"}));
    // And a handler can turn another key into Enter.
    log.lines.clear();
    log.onKeyPress = [](short& ascii) { ascii = 13; };
    // The hook turns X into 13 and the button clicks, so the Click decision uses the value left
    // after the KeyPress handlers.
    QTest::keyClick(&b, Qt::Key_X);
    QVERIFY(log.lines.contains(QStringLiteral("Click")));
}

void tst_Behaviour::keyDownHandlerCanCancelSpace() {
    XPButton b;
    EventLog log(&b);
    log.onKeyDown = [](short& code, short&) {
        if (code == 32) code = 0;
    };
    // The hook turns space into 0, so the button never takes the pressed look.
    QTest::keyPress(&b, Qt::Key_Space);
    QVERIFY(!b.isPressed());
}

void tst_Behaviour::heldSpaceRepeatsKeyDownOnly() {
    XPButton b;
    EventLog log(&b);
    const QString space = QStringLiteral(" ");
    sendKey(&b, QEvent::KeyPress, Qt::Key_Space, space, false);
    // An auto-repeated release raises no KeyUp and keeps the pressed look; the repeated press
    // raises KeyDown and KeyPress again.
    sendKey(&b, QEvent::KeyRelease, Qt::Key_Space, space, true);
    sendKey(&b, QEvent::KeyPress, Qt::Key_Space, space, true);
    QVERIFY(b.isPressed());
    // Only the final release, not marked as auto-repeat, raises KeyUp and clears the pressed look.
    sendKey(&b, QEvent::KeyRelease, Qt::Key_Space, space, false);
    QCOMPARE(log.lines, QStringList({"KeyDown 32 0", "KeyPress 32", "KeyDown 32 0", "KeyPress 32",
                                     "KeyUp 32 0"}));
    QVERIFY(!b.isPressed());
}

void tst_Behaviour::keyCodes_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<int>("code");
    const Qt::KeyboardModifiers none;
    QTest::newRow("A") << int(Qt::Key_A) << none << 65;
    QTest::newRow("Z") << int(Qt::Key_Z) << none << 90;
    QTest::newRow("0") << int(Qt::Key_0) << none << 48;
    QTest::newRow("9") << int(Qt::Key_9) << none << 57;
    // Shifted punctuation reports the code of its unshifted key: Key_Exclam with Shift gives 49,
    // the code of digit 1.
    QTest::newRow("shift 1") << int(Qt::Key_Exclam) << Qt::KeyboardModifiers(Qt::ShiftModifier)
                             << 49;
    QTest::newRow("keypad 5") << int(Qt::Key_5) << Qt::KeyboardModifiers(Qt::KeypadModifier) << 101;
    QTest::newRow("space") << int(Qt::Key_Space) << none << 32;
    QTest::newRow("return") << int(Qt::Key_Return) << none << 13;
    QTest::newRow("keypad enter") << int(Qt::Key_Enter) << Qt::KeyboardModifiers(Qt::KeypadModifier)
                                  << 13;
    QTest::newRow("escape") << int(Qt::Key_Escape) << none << 27;
    QTest::newRow("tab") << int(Qt::Key_Tab) << none << 9;
    // Backtab gives the same 9 as Tab.
    QTest::newRow("backtab") << int(Qt::Key_Backtab) << none << 9;
    QTest::newRow("left") << int(Qt::Key_Left) << none << 37;
    QTest::newRow("up") << int(Qt::Key_Up) << none << 38;
    QTest::newRow("right") << int(Qt::Key_Right) << none << 39;
    QTest::newRow("down") << int(Qt::Key_Down) << none << 40;
    QTest::newRow("F1") << int(Qt::Key_F1) << none << 112;
    QTest::newRow("F12") << int(Qt::Key_F12) << none << 123;
    QTest::newRow("delete") << int(Qt::Key_Delete) << none << 46;
    QTest::newRow("shift") << int(Qt::Key_Shift) << none << 16;
    // Keys whose code depends on the keypad, and shifted punctuation naming its own key.
    const Qt::KeyboardModifiers keypad(Qt::KeypadModifier);
    QTest::newRow("plus") << int(Qt::Key_Plus) << none << 187;
    QTest::newRow("keypad plus") << int(Qt::Key_Plus) << keypad << 107;
    QTest::newRow("asterisk") << int(Qt::Key_Asterisk) << none << 56;
    QTest::newRow("keypad asterisk") << int(Qt::Key_Asterisk) << keypad << 106;
    QTest::newRow("keypad minus") << int(Qt::Key_Minus) << keypad << 109;
    QTest::newRow("keypad period") << int(Qt::Key_Period) << keypad << 110;
    QTest::newRow("slash") << int(Qt::Key_Slash) << none << 191;
    // Delete gives 46 with or without the keypad modifier, unlike plus and asterisk above.
    QTest::newRow("keypad delete") << int(Qt::Key_Delete) << keypad << 46;
    QTest::newRow("F24") << int(Qt::Key_F24) << none << 135;
    QTest::newRow("shift 9") << int(Qt::Key_ParenLeft) << none << 57;
    QTest::newRow("colon") << int(Qt::Key_Colon) << none << 186;
    QTest::newRow("double quote") << int(Qt::Key_QuoteDbl) << none << 222;
    QTest::newRow("brace right") << int(Qt::Key_BraceRight) << none << 221;
    // Keys without a code give 0.
    QTest::newRow("no code: volume up") << int(Qt::Key_VolumeUp) << none << 0;
    QTest::newRow("no code: Chinese character") << int(0x4E2D) << none << 0;
}

void tst_Behaviour::keyCodes() {
    QFETCH(int, key);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(int, code);
    // keyCode is checked on its own, without a widget, and its result is compared as an int.
    QCOMPARE(int(vbinput::keyCode(key, modifiers)), code);
}

void tst_Behaviour::focusFlag() {
    XPButton b;
    // On an enabled button, focus in sets the flag and focus out clears it.
    sendFocus(&b, QEvent::FocusIn);
    QVERIFY(b.hasFocusFlag());
    sendFocus(&b, QEvent::FocusOut);
    QVERIFY(!b.hasFocusFlag());
}

void tst_Behaviour::disabledAnswersNothing_data() {
    QTest::addColumn<int>("action");
    QTest::newRow("left click") << 0;
    QTest::newRow("right press") << 1;
    QTest::newRow("double click") << 2;
    QTest::newRow("mouse move") << 3;
    QTest::newRow("space") << 4;
    QTest::newRow("enter") << 5;
    QTest::newRow("focus in") << 6;
    QTest::newRow("focus out") << 7;
}

void tst_Behaviour::disabledAnswersNothing() {
    QFETCH(int, action);
    XPButton b;
    b.resize(57, 18);
    b.readProperties({{QStringLiteral("colorstyle"), 2}});
    // Some state from before, which a disabled button keeps.
    b.setStateForTesting(false, true, action == 7);
    b.setEnabled(false);
    // The log is attached after the setup, so only the action's own events count.
    EventLog log(&b);
    // The widget itself stays enabled, so Qt still delivers these events, and every check below
    // rests on the button ignoring them itself.
    switch (action) {
        case 0:
            QTest::mouseClick(&b, Qt::LeftButton, {}, QPoint(10, 5));
            break;
        case 1:
            QTest::mousePress(&b, Qt::RightButton, {}, QPoint(10, 5));
            break;
        case 2:
            sendMouse(&b, QEvent::MouseButtonDblClick, Qt::LeftButton, Qt::LeftButton);
            sendMouse(&b, QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton);
            break;
        case 3:
            QTest::mouseMove(&b, QPoint(12, 6));
            break;
        case 4:
            QTest::keyPress(&b, Qt::Key_Space);
            break;
        case 5:
            QTest::keyClick(&b, Qt::Key_Return);
            break;
        case 6:
            sendFocus(&b, QEvent::FocusIn);
            break;
        case 7:
            sendFocus(&b, QEvent::FocusOut);
            break;
    }
    QCOMPARE(log.lines, QStringList());
    QCOMPARE(b.isPressed(), false);
    QCOMPARE(b.isMouseOver(), true);
    QCOMPARE(b.hasFocusFlag(), action == 7);
    // The property never disables the widget itself.
    QVERIFY(b.isEnabled());
}

void tst_Behaviour::disablingWhileSpaceIsHeldKeepsPressed() {
    XPButton b;
    b.resize(57, 18);
    b.readProperties({{QStringLiteral("colorstyle"), 2}});
    // Samples the middle of the bottom row of the 57x18 button, x=28 and y=17, from a fresh grab
    // each time, so the colour follows the current look.
    const auto bottomMiddle = [&b] { return b.grab().toImage().pixel(28, 17); };
    const QRgb idleBottom = bottomMiddle();
    QCOMPARE(idleBottom, qRgb(198, 197, 215));
    EventLog log(&b);
    QTest::keyPress(&b, Qt::Key_Space);
    // With space down the pixel turns white, the pressed look.
    QCOMPARE(bottomMiddle(), qRgb(255, 255, 255));
    b.setEnabled(false);
    // The release while disabled raises nothing and leaves the button pressed, drawn in a third
    // colour.
    QTest::keyRelease(&b, Qt::Key_Space);
    QVERIFY(b.isPressed());
    QCOMPARE(bottomMiddle(), qRgb(245, 244, 234));
    b.setEnabled(true);
    // The pressed look comes back until the next space release.
    QCOMPARE(bottomMiddle(), qRgb(255, 255, 255));
    // The release after enabling again raises the only KeyUp in the log and brings back the idle
    // colour.
    QTest::keyRelease(&b, Qt::Key_Space);
    QVERIFY(!b.isPressed());
    QCOMPARE(bottomMiddle(), idleBottom);
    QCOMPARE(log.lines, QStringList({"KeyDown 32 0", "KeyPress 32", "KeyUp 32 0"}));
}

// QTEST_MAIN builds the application object and runs every slot above; the moc include after it is
// needed because the Q_OBJECT class is declared in this .cpp.
QTEST_MAIN(tst_Behaviour)
#include "tst_behaviour.moc"
