// Where the search, check and scheduled-recording windows open: beside the main window (right,
// else left, else below), slid along its edge to fit the screen's free area, and where no side
// has room, inside the free area covering the main window least.
#include <QtTest>

#include "platform/windowplacement.h"

class TestWindowPlacement : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void besideTheMainWindow_data() {
        QTest::addColumn<QRect>("main");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QRect>("available");
        QTest::addColumn<QPoint>("expected");
        const QRect screen(0, 0, 1024, 768);
        QTest::newRow("right, level with the top")
            << QRect(100, 100, 400, 200) << QSize(300, 250) << screen << QPoint(500, 100);
        QTest::newRow("right, slid up to stay above the screen's bottom")
            << QRect(100, 600, 400, 150) << QSize(300, 250) << screen << QPoint(500, 518);
        QTest::newRow("left when the right has no room")
            << QRect(700, 100, 300, 200) << QSize(300, 250) << screen << QPoint(400, 100);
        QTest::newRow("below when neither side has room")
            << QRect(200, 100, 600, 200) << QSize(300, 250) << screen << QPoint(200, 300);
        QTest::newRow("below, slid left to fit")
            << QRect(500, 100, 520, 200) << QSize(550, 300) << screen << QPoint(474, 300);
        QTest::newRow("no side has room: covers the main window least")
            << QRect(0, 0, 1024, 400) << QSize(1024, 500) << screen << QPoint(0, 268);
        QTest::newRow("a small screen: the free area's corner covers it least")
            << QRect(343, 322, 338, 126) << QSize(640, 440) << screen << QPoint(0, 0);
        QTest::newRow("larger than the free area: its corner, under the panel")
            << QRect(100, 100, 400, 200) << QSize(1200, 900) << QRect(0, 30, 1024, 738)
            << QPoint(0, 30);
        QTest::newRow("a panel on the right takes the room there")
            << QRect(600, 100, 300, 200) << QSize(200, 250) << QRect(0, 0, 1000, 768)
            << QPoint(400, 100);
        QTest::newRow("a second screen to the right of the first")
            << QRect(1100, 100, 400, 200) << QSize(300, 250) << QRect(1024, 0, 1280, 1024)
            << QPoint(1500, 100);
        QTest::newRow("the main window partly off the screen's top")
            << QRect(100, -50, 400, 200) << QSize(300, 250) << screen << QPoint(500, 0);
    }
    void besideTheMainWindow() {
        QFETCH(QRect, main);
        QFETCH(QSize, size);
        QFETCH(QRect, available);
        QFETCH(QPoint, expected);
        const QPoint at = platform::besideWindow(main, size, available);
        QCOMPARE(at, expected);
        // Wherever it goes, the whole window is in the free area when it can be.
        if (size.width() <= available.width() && size.height() <= available.height())
            QVERIFY(available.contains(QRect(at, size)));
    }
};

QTEST_GUILESS_MAIN(TestWindowPlacement)
#include "tst_windowplacement.moc"
