// Writes one picture with every look of the button at the sizes the player's windows use,
// enlarged four times, for a person to look at: xpbutton_gallery [out.png]
// With --live out.png it shows a real window of buttons instead and saves what the screen shows
// of it (the window shape included), enlarged the same way.
#include <QApplication>
#include <QFontInfo>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <cstdio>

#include "xpbutton/xpbutton.h"

namespace {

// One column of the sheet: the state forced through setStateForTesting, the two style values
// passed to readProperties, and whether the test icon and mask are set.
struct Look {
    const char* name;
    bool enabled;
    bool pressed;
    bool over;
    bool focus;
    int colorStyle;
    int captionAlignment;
    bool icon;
};

const Look kLooks[] = {
    {"idle", true, false, false, false, 2, 2, false},
    {"hot", true, false, true, false, 2, 2, false},
    {"focus", true, false, false, true, 2, 2, false},
    {"focus+hot", true, false, true, true, 2, 2, false},
    {"pressed", true, true, true, false, 2, 2, false},
    {"pressed+focus", true, true, true, true, 2, 2, false},
    {"disabled", false, false, false, false, 2, 2, false},
    {"left", true, false, false, false, 2, 0, false},
    {"right", true, false, false, false, 2, 1, false},
    {"icon", true, false, false, false, 2, 1, true},
    {"icon off", false, false, false, false, 2, 1, true},
    {"style 1 hover", true, false, true, false, 1, 2, false},
};

struct Size {
    int w;
    int h;
    const char* caption;
};

// Each entry is one row of the sheet; the captions are UTF-8 and go through fromUtf8 wherever they
// are used.
const Size kSizes[] = {{57, 18, "调整音量"}, {73, 18, "播放/停止"}, {81, 17, "添加/删除电台"}};

// Draws an 8x8 black picture with a green disc and a mask that is white except for black pixels
// under the disc. Only pixels 1 to 6 are tested: (2,2) gives 2.25+2.25=4.5 and is drawn, (1,3)
// gives 6.5 and is drawn, while (1,2) gives 8.5 and (1,1) 12.5 and stay out, so the disc has
// clipped corners.
QImage makeIcon(QImage* mask) {
    QImage icon(8, 8, QImage::Format_RGB32);
    icon.fill(Qt::black);
    *mask = QImage(8, 8, QImage::Format_RGB32);
    mask->fill(Qt::white);
    for (int y = 1; y < 7; ++y)
        for (int x = 1; x < 7; ++x)
            if ((x - 3.5) * (x - 3.5) + (y - 3.5) * (y - 3.5) <= 7.5) {
                icon.setPixel(x, y, qRgb(0, 128, 0));
                mask->setPixel(x, y, qRgb(0, 0, 0));
            }
    return icon;
}

}  // namespace

// The three buttons sit 8 pixels apart starting at x=5, so they begin at 5, 70 and 151, and the
// last ends at 232, inside the 290-pixel window.
int showLive(const QString& out) {
    QWidget window;
    window.setStyleSheet(QStringLiteral("background: rgb(236, 233, 216)"));
    window.resize(290, 30);
    int x = 5;
    XPButton* first = nullptr;
    for (const Size& size : kSizes) {
        auto* b = new XPButton(&window);
        b->setGeometry(x, 6, size.w, size.h);
        b->readProperties({{QStringLiteral("caption"), QString::fromUtf8(size.caption)},
                           {QStringLiteral("colorstyle"), 2}});
        if (!first) first = b;
        x += size.w + 8;
    }
    window.show();
    first->setFocus();
    // The delay gives the window time to appear before grabWindow reads the screen; the event loop
    // then exits with 0 when the enlarged shot was saved and 1 otherwise, and that becomes
    // showLive's return value.
    QTimer::singleShot(800, &window, [&] {
        const QPixmap shot = window.screen()->grabWindow(window.winId());
        const QImage image = shot.toImage();
        QCoreApplication::exit(
            image.scaled(image.size() * 4, Qt::IgnoreAspectRatio, Qt::FastTransformation).save(out)
                ? 0
                : 1);
    });
    return QApplication::exec();
}

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // --live needs a file name after it, so it is only taken with at least two arguments;
    // otherwise the first argument, if any, names the output.
    if (argc > 2 && QByteArray(argv[1]) == "--live")
        return showLive(QString::fromLocal8Bit(argv[2]));
    const QString out =
        argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("xpbutton-gallery.png");
    constexpr int kScale = 4;
    constexpr int kCell = 90;  // pixels per column before enlarging
    constexpr int kRow = 34;
    const int columns = int(std::size(kLooks));
    // With 12 looks the sheet is 12*90*4 = 4320 pixels wide and (3*34+12)*4 = 456 high; the extra
    // 12 rows before enlarging hold the labels.
    QImage sheet(columns * kCell * kScale, (int(std::size(kSizes)) * kRow + 12) * kScale,
                 QImage::Format_RGB32);
    sheet.fill(QColor(236, 233, 216));
    QPainter sp(&sheet);
    QFont labelFont = XPButton::designFont();
    labelFont.setPixelSize(28);
    sp.setFont(labelFont);
    for (int c = 0; c < columns; ++c)
        sp.drawText(QPoint(c * kCell * kScale + 8, 36), QString::fromUtf8(kLooks[c].name));

    QWidget host;
    host.resize(200, 40);
    QImage mask;
    const QImage icon = makeIcon(&mask);
    for (int r = 0; r < int(std::size(kSizes)); ++r) {
        for (int c = 0; c < columns; ++c) {
            const Look& look = kLooks[c];
            // A new button for each cell, so no state from the previous look carries over.
            XPButton b(&host);
            b.setGeometry(0, 0, kSizes[r].w, kSizes[r].h);
            b.readProperties({{QStringLiteral("caption"), QString::fromUtf8(kSizes[r].caption)},
                              {QStringLiteral("colorstyle"), look.colorStyle},
                              {QStringLiteral("captionalignment"), look.captionAlignment}});
            if (look.icon) {
                b.setIcon(icon);
                b.setIconMask(mask);
            }
            b.setEnabled(look.enabled);
            b.setStateForTesting(look.pressed, look.over, look.focus);
            // The face is filled with the sheet colour first, so anything the button leaves
            // unpainted matches the background.
            QImage face(b.size(), QImage::Format_ARGB32_Premultiplied);
            face.fill(QColor(236, 233, 216));
            {
                QPainter fp(&face);
                b.render(&fp);
            }
            // FastTransformation copies each pixel into a 4x4 block without smoothing; row r
            // starts at (12+r*34)*4 on the sheet, which is 48 for the first row.
            sp.drawImage(
                QPoint(c * kCell * kScale + 8, (12 + r * kRow) * kScale),
                face.scaled(face.size() * kScale, Qt::IgnoreAspectRatio, Qt::FastTransformation));
        }
    }
    // The painter is finished before the sheet is saved below.
    sp.end();
    const QFont font = XPButton::designFont();
    const QFontMetrics fm(font);
    // Reports which family the design font resolved to on this machine and how wide the first
    // caption is in it, for comparison with the 57-pixel button.
    std::printf("font %s, %d px high, \"%s\" %d px wide\n", qPrintable(QFontInfo(font).family()),
                fm.height(), kSizes[0].caption,
                fm.horizontalAdvance(QString::fromUtf8(kSizes[0].caption)));
    if (!sheet.save(out)) return 1;
    return 0;
}
