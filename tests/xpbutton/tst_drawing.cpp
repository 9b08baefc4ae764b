// The button's face read back pixel by pixel, and the gradient painter under it.
#include <QDeadlineTimer>
#include <QFontMetrics>
#include <QPainter>
#include <QSet>
#include <QTest>

#include "xpbutton/clsgradient.h"
#include "xpbutton/xpbutton.h"

namespace {

// Expected colours of colour style 2, compared exactly against grabbed pixels, so any change to
// the painter's colours shows up here first.
const QRgb kBorder = qRgb(0, 60, 116);
const QRgb kFaceTop = qRgb(255, 255, 255);
const QRgb kFaceBottom = qRgb(198, 197, 215);
const QRgb kPressedTop = qRgb(172, 171, 189);
const QRgb kDisabledFace = qRgb(245, 244, 234);
const QRgb kDisabledInk = qRgb(201, 199, 186);
const QRgb kWhite = qRgb(255, 255, 255);

// A live button of colour style 2 on a window that is never shown.
struct Fixture {
    // The button is created as a child of this widget, so Qt deletes it together with the fixture
    // and no explicit cleanup is needed.
    QWidget host;
    XPButton* b;
    // The default 57 x 18 pixels is the size the caption test treats as 855 x 270 twips, at 15
    // twips a pixel.
    explicit Fixture(int w = 57, int h = 18, const QString& caption = QString()) {
        b = new XPButton(&host);
        b->setGeometry(0, 0, w, h);
        // Colour style 2 is the one whose gradient, frame lines and border colours the constants
        // above describe.
        b->readProperties(
            {{QStringLiteral("caption"), caption}, {QStringLiteral("colorstyle"), 2}});
    }
    // The three flags are set before the grab, so each call paints a fresh face. The conversion to
    // RGB32 gives opaque pixels that compare directly with qRgb values.
    QImage face(bool pressed = false, bool over = false, bool focus = false) {
        b->setStateForTesting(pressed, over, focus);
        return b->grab().toImage().convertToFormat(QImage::Format_RGB32);
    }
};

// The pixels where two faces differ.
QSet<QPoint> difference(const QImage& a, const QImage& b) {
    // The loops use the size of the first image only, so the second must be at least as large.
    QSet<QPoint> out;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y)) out.insert(QPoint(x, y));
    return out;
}

QRect bounds(const QSet<QPoint>& points) {
    // An empty set leaves the default null rectangle, because a union with a null QRect yields the
    // other operand.
    QRect r;
    for (const QPoint& p : points) r |= QRect(p, QSize(1, 1));
    return r;
}

// The dots of the focus rectangle, every second pixel along the four sides.
QSet<QPoint> focusDots(int W, int H) {
    // For 57 x 18 the top and bottom rows get x = 3, 5, …, 51 at y = 2 and y = 14, and the sides
    // get y = 4, 6, …, 14 at x = 2 and x = 53. For 6 x 6 both loops are empty, which the "too
    // small for dots" row relies on.
    QSet<QPoint> dots;
    for (int x = 3; x <= W - 5; x += 2) dots << QPoint(x, 2) << QPoint(x, H - 4);
    for (int y = 4; y <= H - 4; y += 2) dots << QPoint(2, y) << QPoint(W - 4, y);
    return dots;
}

// A 6 x 6 icon: a green 4 x 4 square in the middle, transparent around it.
QImage iconPicture() {
    // The black surround is not drawn only because the mask marks it white. The icon test shows
    // that only the 4 x 4 interior ever changes the face.
    QImage icon(6, 6, QImage::Format_RGB32);
    icon.fill(Qt::black);
    for (int y = 1; y < 5; ++y)
        for (int x = 1; x < 5; ++x) icon.setPixel(x, y, qRgb(0, 128, 0));
    return icon;
}
QImage maskPicture(int size = 6) {
    // The mask has a white ring one pixel wide and black inside, for any size of at least three.
    QImage mask(size, size, QImage::Format_RGB32);
    mask.fill(Qt::white);
    for (int y = 1; y < size - 1; ++y)
        for (int x = 1; x < size - 1; ++x) mask.setPixel(x, y, qRgb(0, 0, 0));
    return mask;
}

// Whether some pixel is the colour, up to the rounding of smoothed text.
bool containsColour(const QImage& image, const QSet<QPoint>& where, QRgb colour) {
    // Each channel may differ by up to 12, which allows for anti-aliased glyph edges. An empty set
    // of points returns false.
    for (const QPoint& p : where) {
        const QRgb c = image.pixel(p);
        if (qAbs(qRed(c) - qRed(colour)) <= 12 && qAbs(qGreen(c) - qGreen(colour)) <= 12 &&
            qAbs(qBlue(c) - qBlue(colour)) <= 12)
            return true;
    }
    return false;
}

}  // namespace

// Qt Test calls each slot ending in _data first, and its rows feed the test slot of the same name.
class tst_Drawing : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void idleFace();
    void roundedValueZeroIsSquare();
    void frameLines_data();
    void frameLines();
    void focusFrameCoversHotFrame();
    void pressedFace();
    void disabledFaceIgnoresTheFlags();
    void dottedFocusRectangle_data();
    void dottedFocusRectangle();
    void otherColourStylesDrawOnlyTheDots();
    void caption_data();
    void caption();
    void captionColour();
    void icon_data();
    void icon();
    void disabledIcon();
    void shapeIsSetOnlyOnChange();

    void gradientChannels_data();
    void gradientChannels();
    void gradientFlatFillAndUndefinedRect();
    void gradientDirections_data();
    void gradientDirections();
};

void tst_Drawing::idleFace() {
    Fixture f;
    const QImage img = f.face();
    // The bottom row lies outside the border: the end colour of the gradient, all along it.
    for (int x = 1; x <= 55; ++x) QCOMPARE(img.pixel(x, 17), kFaceBottom);
    // Inside the border each row keeps one colour, growing darker downwards.
    for (int y = 1; y <= 15; ++y) {
        // Column 56 lies right of the border yet carries the same colour, so the gradient runs top
        // to bottom across the full width.
        for (int x = 1; x <= 54; ++x) QCOMPARE(img.pixel(x, y), img.pixel(28, y));
        QCOMPARE(img.pixel(56, y), img.pixel(28, y));
    }
    // The comparison allows equal neighbours, since a gradient over 18 rows may repeat a red
    // value.
    for (int y = 2; y <= 15; ++y) QVERIFY(qRed(img.pixel(28, y)) <= qRed(img.pixel(28, y - 1)));
    // Row 1 already lies past the gradient's start, so it holds neither end colour. The gradient
    // spans the whole height, from row 0 to row 17.
    QVERIFY(img.pixel(28, 1) != kFaceTop && img.pixel(28, 1) != kFaceBottom);
    // The border: columns 0 and W-2, rows 0 and H-2.
    QCOMPARE(img.pixel(28, 0), kBorder);
    QCOMPARE(img.pixel(28, 16), kBorder);
    QCOMPARE(img.pixel(0, 9), kBorder);
    QCOMPARE(img.pixel(55, 9), kBorder);
    QCOMPARE(img.pixel(56, 9), img.pixel(28, 9));
    // Rounded: the corner pixel is outside the window's shape.
    QVERIFY(!f.b->mask().contains(QPoint(0, 0)));
    QVERIFY(f.b->mask().contains(QPoint(1, 0)));
}

void tst_Drawing::roundedValueZeroIsSquare() {
    Fixture f;
    f.b->setRoundedValue(0);
    const QImage img = f.face();
    // Rounding 0 makes the shape the whole rectangle, so all four border corners are painted and
    // checked below.
    QCOMPARE(f.b->mask(), QRegion(0, 0, 57, 18));
    for (const QPoint p : {QPoint(0, 0), QPoint(55, 0), QPoint(0, 16), QPoint(55, 16)})
        QCOMPARE(img.pixel(p), kBorder);
    // The column beside the border shows the whole gradient, white on top.
    QCOMPARE(img.pixel(56, 0), kFaceTop);
    QCOMPARE(img.pixel(56, 17), kFaceBottom);
    // A pressed face starts its gradient at a darker top colour.
    QCOMPARE(f.face(true).pixel(56, 0), kPressedTop);
}

void tst_Drawing::frameLines_data() {
    QTest::addColumn<bool>("hot");
    QTest::addColumn<QPoint>("at");
    // Real colours are built with qRgb, which sets alpha to 255, so no real colour can equal the
    // marker 0.
    QTest::addColumn<QRgb>("colour");  // 0 where the face shows through
    const int W = 57, H = 18;
    const struct {
        const char* name;
        QPoint at;
        QRgb hot;
        QRgb focus;
    } lines[] = {
        {"1 top outer", {W / 2, 1}, qRgb(255, 240, 207), qRgb(206, 231, 255)},
        {"2 left outer", {1, H / 2}, qRgb(250, 195, 88), qRgb(160, 190, 236)},
        {"3 bottom outer", {W / 2, H - 3}, qRgb(229, 151, 0), qRgb(105, 130, 238)},
        {"4 right outer", {W - 3, H / 2}, qRgb(252, 202, 105), qRgb(156, 187, 235)},
        {"5 top inner", {W / 2, 2}, qRgb(253, 216, 137), qRgb(188, 212, 246)},
        {"6 left inner", {2, H / 2}, qRgb(251, 200, 96), kWhite},
        {"7 bottom inner", {W / 2, H - 4}, qRgb(248, 179, 48), qRgb(137, 173, 228)},
        {"8 right inner", {W - 4, H / 2}, qRgb(250, 199, 97), kWhite},
        {"1 first point", {2, 1}, qRgb(255, 240, 207), qRgb(206, 231, 255)},
        {"8 first point", {W - 4, 2}, qRgb(250, 199, 97), kWhite},
        // Lines end before their second point, as Windows lines do: the outer ring's corners
        // keep the face.
        {"1 last point", {W - 3, 1}, 0, 0},
        {"3 last point", {W - 3, H - 3}, 0, 0},
        {"2 last point", {1, H - 3}, 0, 0},
    };
    // Every line yields two rows, so each position is checked under both frames.
    for (const auto& line : lines) {
        QTest::addRow("hot %s", line.name) << true << line.at << line.hot;
        QTest::addRow("focus %s", line.name) << false << line.at << line.focus;
    }
}

void tst_Drawing::frameLines() {
    QFETCH(bool, hot);
    QFETCH(QPoint, at);
    QFETCH(QRgb, colour);
    Fixture f;
    // The dotted rectangle is switched off so that its dots cannot cover the inner frame lines
    // being checked.
    f.b->setFocusDottedRect(false);
    const QImage idle = f.face();
    // Hot rows set only the mouse-over flag, and focus rows set only the focus flag.
    const QImage img = f.face(false, hot, !hot);
    QCOMPARE(img.pixel(at), colour == 0 ? idle.pixel(at) : colour);
}

void tst_Drawing::focusFrameCoversHotFrame() {
    Fixture f(73, 18, QStringLiteral("播放/停止"));
    // With focus, hovering changes nothing, so the focus frame wins over the hot frame. Without
    // focus, the hot face differs from the focus face.
    QCOMPARE(f.face(false, true, true), f.face(false, false, true));
    QVERIFY(f.face(false, true, false) != f.face(false, false, true));
}

void tst_Drawing::pressedFace() {
    Fixture f;
    f.b->setFocusDottedRect(false);
    const QImage img = f.face(true);
    // The pressed face ends its gradient in white on the bottom row.
    for (int x = 1; x <= 55; ++x) QCOMPARE(img.pixel(x, 17), kWhite);
    QCOMPARE(img.pixel(28, 0), kBorder);
    // Lines 1 to 4 in white, nothing of the inner lines.
    for (const QPoint p : {QPoint(28, 1), QPoint(1, 9), QPoint(28, 15), QPoint(54, 9)})
        QCOMPARE(img.pixel(p), kWhite);
    // Row 2 matches column 56 beyond the border, so no inner line is drawn there.
    QCOMPARE(img.pixel(28, 2), img.pixel(56, 2));
    // The red channel rises from row 2 to row 14, so the pressed gradient grows lighter downwards,
    // the reverse of the idle face.
    QVERIFY(qRed(img.pixel(28, 2)) < qRed(img.pixel(28, 14)));
    // Neither hot nor focus frame shows while pressed.
    QCOMPARE(f.face(true, true, true), img);
    // With the focus and the dotted rectangle wanted, only the dots come on top.
    f.b->setFocusDottedRect(true);
    // The only pixels that change are exactly the dots, so nothing else is drawn on a pressed
    // face.
    QCOMPARE(difference(f.face(true, true, true), img), focusDots(57, 18));
    QCOMPARE(f.face(true, true, false), img);
}

void tst_Drawing::disabledFaceIgnoresTheFlags() {
    Fixture f;
    f.b->setEnabled(false);
    const QImage plain = f.face();
    // Fill, gradient rows and border all collapse to two flat colours when disabled.
    QCOMPARE(plain.pixel(28, 9), kDisabledFace);
    QCOMPARE(plain.pixel(28, 17), kDisabledFace);
    QCOMPARE(plain.pixel(28, 1), kDisabledFace);
    QCOMPARE(plain.pixel(28, 0), kDisabledInk);
    QCOMPARE(plain.pixel(0, 9), kDisabledInk);
    QCOMPARE(plain.pixel(55, 9), kDisabledInk);
    // Bits 0, 1 and 2 of flags stand for pressed, over and focus. The values 1 to 7 cover every
    // combination except the plain face already captured.
    for (int flags = 1; flags < 8; ++flags)
        QCOMPARE(f.face(flags & 1, flags & 2, flags & 4), plain);
}

void tst_Drawing::dottedFocusRectangle_data() {
    QTest::addColumn<QSize>("size");
    QTest::newRow("57 x 18") << QSize(57, 18);
    QTest::newRow("73 x 18") << QSize(73, 18);
    QTest::newRow("81 x 17") << QSize(81, 17);
    QTest::newRow("8 x 8") << QSize(8, 8);
    QTest::newRow("6 x 6, too small for dots") << QSize(6, 6);
}

void tst_Drawing::dottedFocusRectangle() {
    QFETCH(QSize, size);
    Fixture f(size.width(), size.height());
    f.b->setFocusDottedRect(false);
    // The face is grabbed with the focus frame but without the dots, so the difference below holds
    // exactly the dots.
    const QImage frameOnly = f.face(false, false, true);
    f.b->setFocusDottedRect(true);
    const QImage dotted = f.face(false, false, true);
    const QSet<QPoint> dots = focusDots(size.width(), size.height());
    QCOMPARE(difference(dotted, frameOnly), dots);
    // Every dot is black, whatever the face beneath it.
    for (const QPoint& p : dots) QCOMPARE(dotted.pixel(p), qRgb(0, 0, 0));
}

void tst_Drawing::otherColourStylesDrawOnlyTheDots() {
    Fixture f(73, 18, QStringLiteral("播放/停止"));
    f.b->setColorStyle(1);
    const QImage plain = f.face();
    // The background role's colour is what style 1 shows inside the shape. Columns 0 and 72 are
    // left out of the loop below.
    const QRgb background = f.b->palette().color(f.b->backgroundRole()).rgb();
    for (int y = 0; y < 18; ++y)
        for (int x = 1; x < 72; ++x)
            if (f.b->mask().contains(QPoint(x, y))) QCOMPARE(plain.pixel(x, y), background);
    // Focus and press draw nothing of their own.
    QCOMPARE(f.face(true, false, true), plain);
    // In this style the mouse-over flag, not focus, brings up the dots.
    QCOMPARE(difference(f.face(false, true, false), plain), focusDots(73, 18));
    f.b->setFocusDottedRect(false);
    QCOMPARE(f.face(false, true, false), plain);
}

void tst_Drawing::caption_data() {
    QTest::addColumn<int>("alignment");
    // Widths here are in twips, 15 per pixel. The face is 855 twips wide and 270 high.
    QTest::addColumn<double>("twipsX");  // left edge from the width tw of the text, in twips
    QTest::addColumn<double>("twipsFactor");
    // x = a + f * tw: centre 427.5 - tw/2, left 100, right 855 - tw - 100.
    QTest::newRow("centre") << 2 << 427.5 << -0.5;
    QTest::newRow("left") << 0 << 100.0 << 0.0;
    QTest::newRow("right") << 1 << 755.0 << -1.0;
    // Alignment 3 draws no caption at all, and the test returns early for it.
    QTest::newRow("none") << 3 << 0.0 << 0.0;
}

void tst_Drawing::caption() {
    QFETCH(int, alignment);
    QFETCH(double, twipsX);
    QFETCH(double, twipsFactor);
    const QString text = QStringLiteral("调整音量");
    Fixture f(57, 18);
    const QImage blank = f.face();
    f.b->setCaption(text);
    f.b->setCaptionAlignment(alignment);
    // Ink is every pixel the caption changes on an otherwise identical face.
    const QSet<QPoint> ink = difference(f.face(), blank);
    if (alignment == 3) {
        QVERIFY(ink.isEmpty());
        return;
    }
    const QFontMetrics fm(f.b->font());
    // Font metrics come in pixels and are turned into twips to follow the layout arithmetic.
    const int tw = fm.horizontalAdvance(text) * 15;
    const int th = fm.height() * 15;
    const int left = qRound((twipsX + twipsFactor * tw) / 15.0);
    // The value 135 is half of the 270-twip height. For a font 16 pixels high, th = 240 and top =
    // (135 - 120 - 20) / 15, which qRound turns into 0.
    const int top = qRound((135.0 - th / 2.0 - 20.0) / 15.0);
    const QRect box(left, top, tw / 15, th / 15);
    const QRect inked = bounds(ink);
    // The box may be missed by one pixel on each side, to allow for rounding and glyph smoothing.
    QVERIFY2(box.adjusted(-1, -1, 1, 1).contains(inked),
             qPrintable(QStringLiteral("ink %1,%2 %3x%4 outside the text box %5,%6 %7x%8")
                            .arg(inked.x())
                            .arg(inked.y())
                            .arg(inked.width())
                            .arg(inked.height())
                            .arg(box.x())
                            .arg(box.y())
                            .arg(box.width())
                            .arg(box.height())));
    // The text fills its box: nothing of it is lost at the edges.
    QVERIFY(inked.width() >= box.width() - 3);
    QVERIFY(inked.height() >= box.height() / 2);
}

void tst_Drawing::captionColour() {
    Fixture f(57, 18);
    const QImage blank = f.face();
    f.b->setCaption(QStringLiteral("调整音量"));
    // The low byte holds red here, the same byte order clsGradient::vertex reads in the gradient
    // tests.
    f.b->setForeColor(0x000000FF);
    const QImage red = f.face();
    QVERIFY(containsColour(red, difference(red, blank), qRgb(255, 0, 0)));
    f.b->setEnabled(false);
    f.b->setCaption(QString());
    // The blank is grabbed again after disabling, because the disabled face differs from the
    // enabled one everywhere.
    const QImage disabledBlank = f.face();
    f.b->setCaption(QStringLiteral("调整音量"));
    const QImage grey = f.face();
    QVERIFY(containsColour(grey, difference(grey, disabledBlank), kDisabledInk));
}

void tst_Drawing::icon_data() {
    QTest::addColumn<bool>("withIcon");
    QTest::addColumn<bool>("withMask");
    QTest::addColumn<int>("alignment");
    // Alignment 1 puts the icon 5 pixels from the left and alignment 2 puts it 5 pixels from the
    // right. Alignments 0 and 3 draw nothing, and so does an icon lacking either its picture or
    // its mask.
    QTest::addColumn<int>("left");  // -1: no icon drawn
    QTest::newRow("left") << true << true << 1 << 5;
    QTest::newRow("right") << true << true << 2 << 57 - 6 - 5;
    QTest::newRow("alignment 0") << true << true << 0 << -1;
    QTest::newRow("alignment 3") << true << true << 3 << -1;
    QTest::newRow("icon without mask") << true << false << 1 << -1;
    QTest::newRow("mask without icon") << false << true << 1 << -1;
}

void tst_Drawing::icon() {
    QFETCH(bool, withIcon);
    QFETCH(bool, withMask);
    QFETCH(int, alignment);
    QFETCH(int, left);
    Fixture f;
    const QImage plain = f.face();
    if (withIcon) f.b->setIcon(iconPicture());
    if (withMask) f.b->setIconMask(maskPicture());
    f.b->setIconAlignment(alignment);
    const QImage img = f.face();
    if (left < 0) {
        QCOMPARE(img, plain);
        return;
    }
    // y = 18/2 - 6/2 = 6. Opaque part: the icon's colour; transparent part: the face.
    const int top = 6;
    const QSet<QPoint> changed = difference(img, plain);
    // Only the black interior of the mask reaches the face, a 4 x 4 block one pixel inside the
    // icon's corner.
    QCOMPARE(bounds(changed), QRect(left + 1, top + 1, 4, 4));
    QCOMPARE(img.pixel(left + 2, top + 2), qRgb(0, 128, 0));
}

void tst_Drawing::disabledIcon() {
    Fixture f(57, 18);
    f.b->setEnabled(false);
    const QImage plain = f.face();
    // A 5 x 5 picture: y = 9 - 2.5 = 6.5 rounds to the even 6.
    QImage icon(5, 5, QImage::Format_RGB32);
    icon.fill(qRgb(200, 0, 0));
    f.b->setIcon(icon);
    f.b->setIconMask(maskPicture(5));
    const QImage img = f.face();
    // Disabled, the full 5 x 5 square changes, including the pixels the mask leaves out.
    QCOMPARE(bounds(difference(img, plain)), QRect(5, 6, 5, 5));
    // The centre keeps neither the icon's red nor the face colour, so a disabled icon is
    // recoloured rather than drawn as it is.
    QCOMPARE(img.pixel(7, 8), qRgb(172, 168, 153));
    QCOMPARE(img.pixel(5, 6), kWhite);
    QCOMPARE(img.pixel(9, 10), kWhite);
    f.b->setIconAlignment(2);
    // Right alignment puts the icon at 57 - 5 - 5 = 47, the same 5-pixel margin as on the left.
    QCOMPARE(bounds(difference(f.face(), plain)), QRect(57 - 5 - 5, 6, 5, 5));
}

void tst_Drawing::shapeIsSetOnlyOnChange() {
    // Count paints over a quiet while: a shape set in every paint would keep them coming.
    struct PaintCounter : QObject {
        int paints = 0;
        // The filter only counts and returns false, so every paint still reaches the button.
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::Paint) ++paints;
            return false;
        }
    } counter;
    Fixture f;
    f.b->installEventFilter(&counter);
    f.host.resize(100, 40);
    f.host.show();
    // Paint events only arrive once the window is really shown and exposed.
    QVERIFY(QTest::qWaitForWindowExposed(&f.host));
    QTRY_VERIFY_WITH_TIMEOUT(counter.paints >= 1, 10000);
    // The first paints of a new window come in a burst: wait until none came for a while.
    QDeadlineTimer settled(10000);
    // Starting seen at -1 forces at least one wait. The loop ends after a 300 ms pause with no new
    // paint, or after 10 seconds.
    for (int seen = -1; seen != counter.paints && !settled.hasExpired();) {
        seen = counter.paints;
        QTest::qWait(300);
    }
    counter.paints = 0;
    f.b->setCaption(QStringLiteral("调整音量"));
    // Changing the caption must cause at least one repaint. The 300 ms quiet period afterwards
    // shows that the paint does not trigger another one.
    QTRY_VERIFY_WITH_TIMEOUT(counter.paints >= 1, 10000);
    const int afterChange = counter.paints;
    QTest::qWait(300);
    QCOMPARE(counter.paints, afterChange);
    // A new rounding reshapes the window.
    f.b->setRoundedValue(0);
    // The shape is read back immediately, without waiting for a paint, so the new rounding must
    // take effect when it is set.
    QCOMPARE(f.b->mask(), QRegion(0, 0, 57, 18));
    f.b->resize(60, 20);
    // A resize also reshapes the window to the new size.
    QCOMPARE(f.b->mask(), QRegion(0, 0, 60, 20));
}

void tst_Drawing::gradientChannels_data() {
    QTest::addColumn<quint32>("colour");
    QTest::addColumn<quint16>("red");
    QTest::addColumn<quint16>("green");
    QTest::addColumn<quint16>("blue");
    // Each 8-bit channel of the 0x00BBGGRR value moves into the high byte of its 16-bit field, so
    // C6 becomes 0xC600.
    QTest::newRow("198,197,215") << 0x00D7C5C6u << quint16(0xC600) << quint16(0xC500)
                                 << quint16(0xD700);
    QTest::newRow("white") << 0x00FFFFFFu << quint16(0xFF00) << quint16(0xFF00) << quint16(0xFF00);
    QTest::newRow("black") << 0x00000000u << quint16(0) << quint16(0) << quint16(0);
    // 0x80 lands on bit 15; reading the fields through quint16 compares the bits whatever the
    // field's signedness.
    QTest::newRow("128 at the sign bit")
        << 0x00800000u << quint16(0) << quint16(0) << quint16(0x8000);
    QTest::newRow("127 below it") << 0x0000007Fu << quint16(0x7F00) << quint16(0) << quint16(0);
}

void tst_Drawing::gradientChannels() {
    QFETCH(quint32, colour);
    QFETCH(quint16, red);
    QFETCH(quint16, green);
    QFETCH(quint16, blue);
    // The two coordinates must pass through unchanged, and alpha must come out zero.
    const clsGradient::TriVertex v = clsGradient::vertex(3, 4, colour);
    QCOMPARE(quint16(v.Red), red);
    QCOMPARE(quint16(v.Green), green);
    QCOMPARE(quint16(v.Blue), blue);
    QCOMPARE(v.Alpha, qint16(0));
    QCOMPARE(v.x, 3);
    QCOMPARE(v.y, 4);
}

void tst_Drawing::gradientFlatFillAndUndefinedRect() {
    QImage surface(20, 10, QImage::Format_RGB32);
    surface.fill(qRgb(255, 0, 255));
    const QImage untouched = surface;
    {
        QPainter p(&surface);
        clsGradient never;
        // No rectangle was defined, so drawing leaves the surface untouched.
        never.DrawGradient(p, 1, 0x00EAF4F5, 0x00000000);
    }
    QCOMPARE(surface, untouched);
    {
        QPainter p(&surface);
        clsGradient g;
        g.DefineRect(2, 3, 12, 8);
        // Equal start and end colours give a flat fill. 0x00EAF4F5 reads as red 245, green 244,
        // blue 234, which is kDisabledFace.
        g.DrawGradient(p, 1, 0x00EAF4F5, 0x00EAF4F5);
    }
    // DefineRect takes left, top, right and bottom, and the right and bottom edges are exclusive:
    // columns 2 to 11 and rows 3 to 7.
    QCOMPARE(bounds(difference(surface, untouched)), QRect(2, 3, 10, 5));
    for (int y = 3; y < 8; ++y)
        for (int x = 2; x < 12; ++x) QCOMPARE(surface.pixel(x, y), kDisabledFace);
}

void tst_Drawing::gradientDirections_data() {
    QTest::addColumn<int>("direction");
    QTest::newRow("0, left to right") << 0;
    QTest::newRow("1, top to bottom") << 1;
}

void tst_Drawing::gradientDirections() {
    QFETCH(int, direction);
    const int W = 57, H = 18;
    QImage surface(W, H, QImage::Format_RGB32);
    surface.fill(Qt::black);
    {
        QPainter p(&surface);
        clsGradient g;
        g.DefineRect(0, 0, W, H);
        g.DrawGradient(p, direction, 0x00FFFFFF, 0x00D7C5C6);
    }
    const bool vertical = direction == 1;
    // "lines" counts the steps of the gradient, and "along" counts the pixels sharing one colour
    // in each step.
    const int lines = vertical ? H : W;
    const int along = vertical ? W : H;
    // The lambda swaps the axes, so one loop checks both directions.
    const auto at = [&](int line, int pos) {
        return vertical ? surface.pixel(pos, line) : surface.pixel(line, pos);
    };
    QCOMPARE(at(0, 0), kFaceTop);
    QCOMPARE(at(lines - 1, 0), kFaceBottom);
    for (int line = 0; line < lines; ++line) {
        for (int pos = 1; pos < along; ++pos) QCOMPARE(at(line, pos), at(line, 0));
        // Linear in each channel: 255 to 198 (red), 255 to 215 (blue).
        const double t = double(line) / (lines - 1);
        QVERIFY(qAbs(qRed(at(line, 0)) - (255 - 57 * t)) <= 1.0);
        QVERIFY(qAbs(qGreen(at(line, 0)) - (255 - 58 * t)) <= 1.0);
        QVERIFY(qAbs(qBlue(at(line, 0)) - (255 - 40 * t)) <= 1.0);
    }
}

// QTEST_MAIN creates the application object and runs every private slot of tst_Drawing.
QTEST_MAIN(tst_Drawing)
#include "tst_drawing.moc"
