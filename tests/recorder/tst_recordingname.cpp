// The recording's file name: a station name that is no valid file name made safe, the time
// appended, the length kept in bytes, and a taken name never opened over.
#include "playback/recordingname.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

class RecordingNameTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void safeNames_data() {
        QTest::addColumn<QString>("station");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain Chinese") << QStringLiteral("中国之声") << QStringLiteral("中国之声");
        QTest::newRow("slashes") << QStringLiteral("AC/DC\\FM") << QStringLiteral("AC_DC_FM");
        QTest::newRow("NUL and controls")
            << QStringLiteral("a") + QChar(0) + QStringLiteral("b\tc\nd")
            << QStringLiteral("a_b_c_d");
        QTest::newRow("leading dots") << QStringLiteral("..hidden") << QStringLiteral("hidden");
        QTest::newRow("parent folder") << QStringLiteral("..") << QStringLiteral("电台");
        QTest::newRow("dots and slashes")
            << QStringLiteral("../../etc/passwd") << QStringLiteral("_.._etc_passwd");
        QTest::newRow("characters other systems refuse")
            << QStringLiteral("新闻:早间? \"<1>\"|*") << QStringLiteral("新闻_早间_ __1____");
        QTest::newRow("blank") << QStringLiteral("   ") << QStringLiteral("电台");
        QTest::newRow("empty") << QString() << QStringLiteral("电台");
    }
    void safeNames() {
        QFETCH(QString, station);
        QFETCH(QString, expected);
        QCOMPARE(recording::safeStationName(station, 200), expected);
    }

    // Long names are cut in bytes at a whole character, so the file system takes the name.
    void longNamesFitInBytes_data() {
        QTest::addColumn<QString>("station");
        QTest::newRow("Chinese, 3 bytes a character") << QString(300, QChar(0x7535));
        QTest::newRow("ASCII") << QString(400, QLatin1Char('x'));
        QTest::newRow("outside the BMP")
            << QString::fromUcs4(std::u32string(100, U'𝄞').data(), 100);
    }
    void longNamesFitInBytes() {
        QFETCH(QString, station);
        const QDateTime at(QDate(2026, 12, 13), QTime(8, 5, 9));
        const QString name = recording::fileName(station, at, QStringLiteral("mp3"));
        QVERIFY(name.toUtf8().size() <= recording::kMaxNameBytes - 6);
        QVERIFY(name.endsWith(QStringLiteral(" 2026-12-13 08-05-09.mp3")));
        QCOMPARE(QString::fromUtf8(name.toUtf8()), name);  // no character cut in half
        QTemporaryDir dir;
        QVERIFY(!recording::createFile(dir.path(), station, at, QStringLiteral("mp3")).isEmpty());
    }

    void takenNamesAreKept() {
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("音乐/Zuno收音机"));
        const QDateTime at(QDate(2026, 1, 2), QTime(3, 4, 5));
        const QString first =
            recording::createFile(folder, QStringLiteral("台"), at, QStringLiteral("ogg"));
        QCOMPARE(first, folder + QStringLiteral("/台 2026-01-02 03-04-05.ogg"));
        QFile taken(first);
        QVERIFY(taken.open(QIODevice::WriteOnly));
        taken.write("kept");
        taken.close();
        const QString second =
            recording::createFile(folder, QStringLiteral("台"), at, QStringLiteral("ogg"));
        QCOMPARE(second, folder + QStringLiteral("/台 2026-01-02 03-04-05 (2).ogg"));
        QVERIFY(taken.open(QIODevice::ReadOnly));
        QCOMPARE(taken.readAll(), QByteArray("kept"));
    }

    void elapsedText() {
        QCOMPARE(recording::elapsedText(83999), QStringLiteral("正在录音 00:01:23"));
        QCOMPARE(recording::elapsedText(3600000 * 25 + 1000), QStringLiteral("正在录音 25:00:01"));
    }
};

QTEST_GUILESS_MAIN(RecordingNameTest)
#include "tst_recordingname.moc"
