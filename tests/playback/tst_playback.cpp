// Real playback through both player components into PulseAudio's null sink, proven by
// recording the sink's monitor; the status line's walk; playlists, HLS, the mms:// fallback;
// and servers that fail, with the event loop kept responsive.
#include "monitorrecorder.h"
#include "playback/frmplayer.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QProcess>
#include <QTest>
#include <QTimer>

namespace {
const QString kLoading = QStringLiteral("正在载入...");
const QString kLocating = QStringLiteral("正在寻找服务器...");
const QString kOpening = QStringLiteral("正在打开...");
const QString kConnecting = QStringLiteral("正在连接...");
const QString kBuffering = QStringLiteral("正在缓冲...");
const QString kPlaying = QStringLiteral("正在播放...");

QString env(const char* name) {
    return qEnvironmentVariable(name);
}

// Streams the desktop's output is playing now (PulseAudio sink inputs).
int playingStreams() {
    QProcess pactl;
    pactl.start(QStringLiteral("pactl"),
                {QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sink-inputs")});
    if (!pactl.waitForFinished(5000)) return -1;
    return int(pactl.readAllStandardOutput().count('\n'));
}

bool inOrder(const QStringList& seen, const QStringList& expected) {
    qsizetype at = 0;
    for (const QString& text : seen)
        if (at < expected.size() && text == expected[at]) ++at;
    return at == expected.size();
}

// The status line's text after each notification of either component, repeats folded.
class StatusWalk {
public:
    StatusWalk(Frmplayer& player, QLabel& label) {
        const auto note = [this, &label] {
            if (texts.isEmpty() || texts.constLast() != label.text()) texts.append(label.text());
        };
        QObject::connect(&player.WindowsMediaPlayer1(), &WindowsMediaPlayer::OpenStateChange,
                         &context_, note);
        QObject::connect(&player.WindowsMediaPlayer1(), &WindowsMediaPlayer::Buffering, &context_,
                         note);
        QObject::connect(&player.WindowsMediaPlayer1(), &WindowsMediaPlayer::PlayStateChange,
                         &context_, [this](int state) { wmpPlayState = state; });
        QObject::connect(&player.RealAudio1(), &RealAudio::PlayStateChange, &context_,
                         [this, note](int, int state) {
                             realState = state;
                             note();
                         });
    }
    QStringList texts;
    int wmpPlayState = 0;
    int realState = 0;

private:
    QObject context_;
};

// Counts the ticks of a 50 ms timer and the longest gap between two: a blocking call on the
// user-interface thread shows as a long gap.
class Heartbeat {
public:
    Heartbeat() {
        timer_.setInterval(50);
        QObject::connect(&timer_, &QTimer::timeout,
                         [this] { longestGapMs = std::max(longestGapMs, clock_.restart()); });
        clock_.start();
        timer_.start();
    }
    qint64 longestGapMs = 0;

private:
    QTimer timer_;
    QElapsedTimer clock_;
};
}  // namespace

class PlaybackTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() {
        if (qEnvironmentVariableIsEmpty("ZUNO_TEST_SERVICES"))
            QSKIP("needs the real services of scripts/test-services.sh");
        QVERIFY(recorder_.start());
        badServer_.setProgram(QStringLiteral("python3"));
        badServer_.setArguments({QStringLiteral(ZUNO_SOURCE_DIR "/tests/playback/badserver.py"),
                                 env("ZUNO_TEST_ICECAST") + QStringLiteral("/tone.mp3")});
        badServer_.start();
        QVERIFY(badServer_.waitForReadyRead(10000));
        const QByteArray line = badServer_.readLine().trimmed();
        QVERIFY(line.startsWith("PORT "));
        bad_ = QStringLiteral("http://127.0.0.1:") + QString::fromLatin1(line.mid(5));
    }

    void cleanupTestCase() {
        badServer_.kill();
        badServer_.waitForFinished(5000);
        recorder_.stop();
    }

    void windowsMediaPlayerPlays_data() {
        QTest::addColumn<QString>("address");
        const QString ice = env("ZUNO_TEST_ICECAST"), www = env("ZUNO_TEST_WWW");
        QTest::newRow("icecast mp3") << ice + QStringLiteral("/tone.mp3");
        QTest::newRow("icecast ogg vorbis") << ice + QStringLiteral("/tone.ogg");
        QTest::newRow("hls") << www + QStringLiteral("/hls/live.m3u8");
        QTest::newRow("pls, first entry dead") << www + QStringLiteral("/tone.pls");
        QTest::newRow("m3u") << www + QStringLiteral("/tone.m3u");
        QTest::newRow("asx") << www + QStringLiteral("/tone.asx");
        QTest::newRow("xspf") << www + QStringLiteral("/tone.xspf");
        QTest::newRow("m3u naming an m3u") << www + QStringLiteral("/nested.m3u");
        QTest::newRow("m3u naming hls") << www + QStringLiteral("/hls.m3u");
        QTest::newRow("icecast's own m3u") << ice + QStringLiteral("/tone.mp3.m3u");
        QTest::newRow("playlist known by content type") << bad_ + QStringLiteral("/typed-list");
        QTest::newRow("playlist served as text") << bad_ + QStringLiteral("/plain-list");
        QTest::newRow("mms falls back to http")
            << QStringLiteral("mms://") + QUrl(www).authority() + QStringLiteral("/tone.asf");
    }
    void windowsMediaPlayerPlays() {
        QFETCH(QString, address);
        QLabel label(QStringLiteral("播放停止"));
        Frmplayer player(&label);
        StatusWalk walk(player, label);

        QVERIFY(player.startStation(address, QStringLiteral("Windows Media Play")));
        QCOMPARE(player.WindowsMediaPlayer1().URL(), address);
        QTRY_COMPARE_WITH_TIMEOUT(label.text(), kPlaying, 20000);
        QVERIFY(recorder_.waitForSound(5000));
        QVERIFY2(inOrder(walk.texts, {kLoading, kLocating, kOpening, kConnecting, kPlaying}),
                 qPrintable(walk.texts.join(QLatin1Char('|'))));
        QCOMPARE(playingStreams(), 1);

        player.WindowsMediaPlayer1().close();
        player.WindowsMediaPlayer1().setURL(QString());
        QCOMPARE(label.text(), QStringLiteral("播放停止"));
        QVERIFY(recorder_.waitForSilence(5000));
        QCOMPARE(playingStreams(), 0);
    }

    void realAudioPlays_data() {
        QTest::addColumn<QString>("address");
        QTest::newRow("realmedia file over http")
            << env("ZUNO_TEST_WWW") + QStringLiteral("/tone.rm");
        QTest::newRow("icecast mp3") << env("ZUNO_TEST_ICECAST") + QStringLiteral("/tone.mp3");
    }
    void realAudioPlays() {
        QFETCH(QString, address);
        QLabel label(QStringLiteral("播放停止"));
        Frmplayer player(&label);
        StatusWalk walk(player, label);

        QVERIFY(player.startStation(address, QStringLiteral("Realplay")));
        QCOMPARE(player.RealAudio1().source(), address);
        QTRY_COMPARE_WITH_TIMEOUT(label.text(), kPlaying, 20000);
        QVERIFY(recorder_.waitForSound(5000));
        QVERIFY2(inOrder(walk.texts, {kConnecting, kBuffering, kPlaying}),
                 qPrintable(walk.texts.join(QLatin1Char('|'))));

        // Stopping leaves the last text (state 0 writes nothing) and silences the output.
        player.RealAudio1().stop();
        player.RealAudio1().setSource(QString());
        QCOMPARE(walk.realState, 0);
        QCOMPARE(label.text(), kPlaying);
        QVERIFY(recorder_.waitForSilence(5000));
        QCOMPARE(playingStreams(), 0);
    }

    void switchingComponentsLeavesOneStream() {
        QLabel label;
        Frmplayer player(&label);
        const QString mp3 = env("ZUNO_TEST_ICECAST") + QStringLiteral("/tone.mp3");
        const QString ogg = env("ZUNO_TEST_ICECAST") + QStringLiteral("/tone.ogg");
        QVERIFY(player.startStation(mp3, QStringLiteral("Windows Media Play")));
        QTRY_COMPARE_WITH_TIMEOUT(label.text(), kPlaying, 20000);
        QVERIFY(player.startStation(ogg, QStringLiteral("Realplay")));
        QTRY_COMPARE_WITH_TIMEOUT(player.RealAudio1().state(), int(RealAudio::kPlaying), 20000);
        QCOMPARE(playingStreams(), 1);
        QVERIFY(player.startStation(mp3, QStringLiteral("Windows Media Play")));
        QCOMPARE(player.RealAudio1().state(), int(RealAudio::kStopped));
        QTRY_COMPARE_WITH_TIMEOUT(label.text(), kPlaying, 20000);
        QCOMPARE(playingStreams(), 1);
        QVERIFY(recorder_.waitForSound(5000));

        // Any other media text touches nothing.
        QVERIFY(!player.startStation(ogg, QStringLiteral("realplay")));
        QVERIFY(!player.startStation(ogg, QStringLiteral("Windows Media Play ")));
        QCOMPARE(player.WindowsMediaPlayer1().URL(), mp3);
        QCOMPARE(playingStreams(), 1);
        player.WindowsMediaPlayer1().close();
        QTRY_COMPARE_WITH_TIMEOUT(playingStreams(), 0, 5000);
    }

    // Each failing server ends in the stopped state with the last text kept, and the event
    // loop keeps running meanwhile.
    void failingServers_data() {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("soundFirst");
        QTest::addColumn<int>("endsWithinMs");
        QTest::newRow("nothing listens")
            << QStringLiteral("http://127.0.0.1:1/live") << false << 10000;
        QTest::newRow("404") << bad_ + QStringLiteral("/404") << false << 10000;
        QTest::newRow("404 playlist") << bad_ + QStringLiteral("/404/list.pls") << false << 10000;
        QTest::newRow("reset mid-stream") << bad_ + QStringLiteral("/drop") << true << 15000;
        QTest::newRow("clean close mid-stream") << bad_ + QStringLiteral("/close") << true << 15000;
        QTest::newRow("stall mid-stream") << bad_ + QStringLiteral("/stall") << true << 30000;
        QTest::newRow("garbage") << bad_ + QStringLiteral("/garbage") << false << 30000;
        QTest::newRow("mms, nothing listens")
            << QStringLiteral("mms://127.0.0.1:1/live") << false << 10000;
        QTest::newRow("not a stream scheme")
            << QStringLiteral("file:///dev/zero") << false << 10000;
    }
    void failingServers() {
        QFETCH(QString, address);
        QFETCH(bool, soundFirst);
        QFETCH(int, endsWithinMs);
        QLabel label;
        Frmplayer player(&label);
        StatusWalk walk(player, label);
        Heartbeat heartbeat;

        player.startStation(address, QStringLiteral("Windows Media Play"));
        if (soundFirst) {
            QTRY_COMPARE_WITH_TIMEOUT(label.text(), kPlaying, 20000);
            QVERIFY(recorder_.waitForSound(5000));
        }
        QTRY_COMPARE_WITH_TIMEOUT(walk.wmpPlayState, int(WindowsMediaPlayer::kStopped),
                                  endsWithinMs);
        QVERIFY2(heartbeat.longestGapMs < 2000,
                 qPrintable(QString::number(heartbeat.longestGapMs)));
        QVERIFY(!label.text().isEmpty());
        QVERIFY(label.text() != QStringLiteral("播放停止"));  // the last state stays visible
        if (soundFirst) QCOMPARE(label.text(), kPlaying);
        QCOMPARE(player.WindowsMediaPlayer1().URL(), address);
        QTRY_COMPARE_WITH_TIMEOUT(playingStreams(), 0, 5000);
    }

private:
    MonitorRecorder recorder_;
    QProcess badServer_;
    QString bad_;
};

QTEST_MAIN(PlaybackTest)
#include "tst_playback.moc"
