// Servers whose answers would fill memory (badserver.py): a 1 GiB error page, an error page that
// never ends, a 1 GiB body that is no playlist, a playlist that trickles forever. The player gives
// up on each as on any dead station, takes little of what the server offers (the server counts
// the bytes its socket took before the player closed it), and its memory stays where it was, also
// after a good station has played and stopped.
#include "badserver.h"
#include "playback/streamplayer.h"
#include "privatesink.h"

#include <QDeadlineTimer>
#include <QSignalSpy>
#include <QTest>

// Under AddressSanitizer freed memory stays resident in its quarantine (up to 256 MiB), so the
// resident size would count every byte ever allocated rather than what is held. A small
// quarantine keeps use-after-free checks and makes the figures mean what they mean in a release
// build. Read by the sanitizer at start; options in ASAN_OPTIONS still take precedence.
extern "C" const char* __asan_default_options();
extern "C" const char* __asan_default_options() {
    return "quarantine_size_mb=4";
}

namespace {
constexpr qint64 kMiB = 1024 * 1024;
}  // namespace

class HostileBodiesTest : public QObject {
    Q_OBJECT
private:
    PrivateSink sink_;
    BadServer server_;
    qint64 settledRss_ = 0;

    // Plays the test's live MP3 until sound comes, then stops it.
    static bool playGoodStation() {
        StreamPlayer player;
        player.start(qEnvironmentVariable("ZUNO_TEST_ICECAST") + QStringLiteral("/tone.mp3"));
        QDeadlineTimer deadline(30000);
        while (player.stage() != StreamPlayer::Stage::Playing && !deadline.hasExpired())
            QTest::qWait(50);
        const bool played = player.stage() == StreamPlayer::Stage::Playing;
        player.stop();
        return played;
    }

private Q_SLOTS:
    void initTestCase() {
        if (qEnvironmentVariableIsEmpty("ZUNO_TEST_SERVICES"))
            QSKIP("needs the real services of scripts/test-services.sh");
        // Its good station plays into a sink of its own, so other tests may play beside it.
        QVERIFY(sink_.start(QStringLiteral("zuno_hostilebodies")));
        QVERIFY(
            server_.start(qEnvironmentVariable("ZUNO_TEST_ICECAST") + QStringLiteral("/tone.mp3")));
        // GStreamer's plugins and the audio output are loaded once: the figures start after.
        QVERIFY(playGoodStation());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        settledRss_ = resident::now();
        QVERIFY(settledRss_ > 0);
    }

    // Each station is opened three times before the player gives up, so the server's count is
    // of three connections. A few MiB each are the socket buffers of both ends on loopback.
    void playerGivesUpAndKeepsItsMemory_data() {
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<int>("withinMs");  // a bound on the wait, not a figure of speed
        QTest::newRow("1 GiB error page at a playlist address")
            << QByteArray("/huge-404/list.pls") << 60000;
        QTest::newRow("endless error page at a playlist address")
            << QByteArray("/endless-404/list.pls") << 60000;
        QTest::newRow("1 GiB error page at a stream address")
            << QByteArray("/huge-404/live") << 60000;
        QTest::newRow("endless error page at a stream address")
            << QByteArray("/endless-404/live") << 60000;
        QTest::newRow("1 GiB of no playlist") << QByteArray("/huge/list.pls") << 60000;
        // Every open waits PlaylistFetcher::kTimeoutMs for the whole list, as for a silent server.
        QTest::newRow("playlist that trickles forever")
            << QByteArray("/endless/list.pls") << 120000;
    }
    void playerGivesUpAndKeepsItsMemory() {
        QFETCH(QByteArray, path);
        QFETCH(int, withinMs);
        server_.resetSent();
        const qint64 before = resident::now();
        QVERIFY(resident::resetPeak());

        StreamPlayer player;
        player.start(server_.http(path.constData()));
        QTRY_COMPARE_WITH_TIMEOUT(player.stage(), StreamPlayer::Stage::Failed, withinMs);
        // The server notices each closed connection at its next write.
        QTRY_COMPARE_WITH_TIMEOUT(server_.stillSending(), 0, 10000);

        const qint64 bytes = server_.sentBytes();
        const qint64 peak = resident::peak();
        qInfo() << path << "server wrote" << bytes << "bytes; resident" << before << "->" << peak
                << "at most";
        QVERIFY2(bytes < 3 * 8 * kMiB, qPrintable(QString::number(bytes)));
        QVERIFY2(peak - before < 16 * kMiB, qPrintable(QString::number(peak - before)));
    }

    // After all of them, a good station plays and stops: the memory is back near where it was.
    void memoryAfterAGoodStationIsBack() {
        QVERIFY(playGoodStation());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        const qint64 now = resident::now();
        qInfo() << "resident after the first good station" << settledRss_ << "now" << now;
        QVERIFY2(now - settledRss_ < 16 * kMiB, qPrintable(QString::number(now - settledRss_)));
    }
};

QTEST_GUILESS_MAIN(HostileBodiesTest)
#include "tst_hostilebodies.moc"
