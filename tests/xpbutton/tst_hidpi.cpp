// The button on a screen scaled by two (QT_SCALE_FACTOR=2, as on a 4K laptop), against the same
// button at 1x: every pixel of the design becomes a 2 x 2 block of the same colour, and the
// caption is printed at the screen's resolution instead of being a blown-up 1x print. The 2x
// faces come from this program run again with the scale factor set.
#include <QApplication>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include "xpbutton/xpbutton.h"

namespace {

const QString kCaption = QStringLiteral("调整音量");

struct Look {
    const char* name;
    bool enabled;
    bool focus;
};
const Look kLooks[] = {{"idle", true, false}, {"focus", true, true}, {"disabled", false, false}};

// A button as the main window places "调整音量": 855 x 270 twips.
QImage face(const Look& look, const QString& caption) {
    QWidget host;
    auto* b = new XPButton(&host);
    b->setGeometry(0, 0, 57, 18);
    b->readProperties({{QStringLiteral("caption"), caption}, {QStringLiteral("colorstyle"), 2}});
    b->setEnabled(look.enabled);
    b->setStateForTesting(false, false, look.focus);
    return b->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

int renderFaces(const QString& folder) {
    for (const Look& look : kLooks)
        if (!face(look, kCaption).save(QDir(folder).filePath(QLatin1String(look.name) + ".png")))
            return 1;
    return 0;
}

QRect inkBounds(const QImage& withCaption, const QImage& without) {
    QRect r;
    for (int y = 0; y < withCaption.height(); ++y)
        for (int x = 0; x < withCaption.width(); ++x)
            if (withCaption.pixel(x, y) != without.pixel(x, y)) r |= QRect(x, y, 1, 1);
    return r;
}

bool uniformBlock(const QImage& image, int x, int y) {
    const QRgb c = image.pixel(x, y);
    return image.pixel(x + 1, y) == c && image.pixel(x, y + 1) == c &&
           image.pixel(x + 1, y + 1) == c;
}

}  // namespace

class TestHiDpi : public QObject {
    Q_OBJECT
private:
    QTemporaryDir twice_;

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(twice_.isValid());
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_SCALE_FACTOR"), QStringLiteral("2"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--render"), twice_.path()});
        QVERIFY(child.waitForFinished(60000));
        QCOMPARE(child.exitCode(), 0);
    }

    void sameDesignSharpCaption_data() {
        QTest::addColumn<int>("look");
        for (int i = 0; i < int(std::size(kLooks)); ++i) QTest::newRow(kLooks[i].name) << i;
    }
    void sameDesignSharpCaption() {
        QFETCH(int, look);
        const Look& l = kLooks[look];
        const QImage once = face(l, kCaption);
        const QImage design = face(l, QString());
        const QImage twice(twice_.filePath(QLatin1String(l.name) + ".png"));
        QCOMPARE(twice.size(), once.size() * 2);
        const QImage big = twice.convertToFormat(QImage::Format_RGB32);

        // The caption's place at 1x, with a pixel to spare for the smoothing of the glyphs.
        const QRect ink1x = inkBounds(once, design);
        QVERIFY(!ink1x.isEmpty());
        const QRect captionBox = ink1x.adjusted(-1, -1, 1, 1);
        // Outside it, the design pixel for pixel, each pixel a 2 x 2 block.
        for (int y = 0; y < once.height(); ++y)
            for (int x = 0; x < once.width(); ++x) {
                if (captionBox.contains(x, y)) continue;
                QVERIFY2(
                    uniformBlock(big, 2 * x, 2 * y) && big.pixel(2 * x, 2 * y) == once.pixel(x, y),
                    qPrintable(QStringLiteral("design pixel %1,%2").arg(x).arg(y)));
            }
        // The caption at 2x lies where it lies at 1x ...
        const QImage bigDesign = design.scaled(design.size() * 2);
        const QRect ink2x = inkBounds(big, bigDesign);
        QVERIFY2(captionBox.adjusted(-1, -1, 1, 1)
                     .contains(QRect(ink2x.topLeft() / 2, ink2x.bottomRight() / 2)),
                 qPrintable(QStringLiteral("caption at %1,%2 %3x%4 in 2x pixels")
                                .arg(ink2x.x())
                                .arg(ink2x.y())
                                .arg(ink2x.width())
                                .arg(ink2x.height())));
        // ... and its strokes have edges at the screen's resolution: a blown-up 1x print would
        // consist of uniform 2 x 2 blocks only.
        int inkBlocks = 0;
        int sharpBlocks = 0;
        for (int y = ink2x.top() & ~1; y < ink2x.bottom(); y += 2)
            for (int x = ink2x.left() & ~1; x < ink2x.right(); x += 2) {
                ++inkBlocks;
                if (!uniformBlock(big, x, y)) ++sharpBlocks;
            }
        QVERIFY2(
            sharpBlocks * 4 >= inkBlocks,
            qPrintable(
                QStringLiteral("%1 of %2 caption blocks sharp").arg(sharpBlocks).arg(inkBlocks)));
    }
};

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc == 3 && QByteArray(argv[1]) == "--render")
        return renderFaces(QString::fromLocal8Bit(argv[2]));
    TestHiDpi test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_hidpi.moc"
