// The status line's text for each notification of the two player components, including the
// codes that leave the text as it was.
#include "playback/statustext.h"

#include <QTest>

class StatusTextTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Codes missing from the table return no value, which leaves the status text as it was: 4, 7,
    // 13 and any negative code.
    void wmpOpenState_data() {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("text");  // empty: unchanged
        // The design's texts and codes, written out on purpose.
        QTest::newRow("0 closed") << 0 << QStringLiteral("播放停止");
        QTest::newRow("1 changing") << 1 << QStringLiteral("正在载入...");
        QTest::newRow("2 locating") << 2 << QStringLiteral("正在载入...");
        QTest::newRow("3 connecting") << 3 << QStringLiteral("正在寻找服务器...");
        QTest::newRow("4 loading") << 4 << QString();
        QTest::newRow("5 opening") << 5 << QStringLiteral("正在打开...");
        QTest::newRow("6 no media") << 6 << QStringLiteral("正在连接...");
        QTest::newRow("7 changed") << 7 << QString();
        QTest::newRow("13 media open") << 13 << QString();
        QTest::newRow("negative") << -1 << QString();
    }
    // has_value is expected exactly when the row's text is non-empty, so an empty string is never
    // a valid result.
    void wmpOpenState() {
        QFETCH(int, code);
        QFETCH(QString, text);
        const auto result = statustext::forWmpOpenState(code);
        QCOMPARE(result.has_value(), !text.isEmpty());
        if (result) QCOMPARE(*result, text);
    }

    // The buffering flag is ignored: both values give the same text.
    void wmpBufferingShowsPlayingEitherWay() {
        QCOMPARE(statustext::forWmpBuffering(true), QStringLiteral("正在播放..."));
        QCOMPARE(statustext::forWmpBuffering(false), QStringLiteral("正在播放..."));
    }

    // States 0, 4 and 6 leave the text unchanged, while each of the others has its own text.
    void realAudioPlayState_data() {
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("text");
        QTest::newRow("0 stopped") << 0 << QString();
        QTest::newRow("1 contacting") << 1 << QStringLiteral("正在连接...");
        QTest::newRow("2 buffering") << 2 << QStringLiteral("正在缓冲...");
        QTest::newRow("3 playing") << 3 << QStringLiteral("正在播放...");
        QTest::newRow("4 paused") << 4 << QString();
        QTest::newRow("5 seeking") << 5 << QStringLiteral("正在寻找...");
        QTest::newRow("6 other") << 6 << QString();
    }
    void realAudioPlayState() {
        QFETCH(int, state);
        QFETCH(QString, text);
        const auto result = statustext::forRealAudioPlayState(state);
        QCOMPARE(result.has_value(), !text.isEmpty());
        if (result) QCOMPARE(*result, text);
    }
};

QTEST_APPLESS_MAIN(StatusTextTest)
#include "tst_statustext.moc"
