// Real playback through both player components into a PulseAudio null sink of the test's own,
// proven by recording the sink's monitor; the status line's walk; playlists, HLS, the mms://
// fallback; servers that fail, with the event loop kept responsive; stream titles (GBK, UTF-8,
// Icecast's own update and its &#...; references); reconnecting after a broken stream, a server
// that goes away and comes back, and a wake-up from suspend; stations that cannot be played;
// servers a little slower than the output.
#include "monitorrecorder.h"
#include "playback/frmplayer.h"
#include "playback/gstreamerengine.h"
#include "playback/medianames.h"
#include "playback/playbin.h"
#include "playback/sleepwatcher.h"
#include "privatesink.h"

#include <unistd.h>
#include <QApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QLabel>
#include <QProcess>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <list>

namespace {
const QString kLoading = QStringLiteral("正在载入...");
const QString kLocating = QStringLiteral("正在寻找服务器...");
const QString kOpening = QStringLiteral("正在打开...");
const QString kConnecting = QStringLiteral("正在连接...");
const QString kBuffering = QStringLiteral("正在缓冲...");
const QString kPlaying = QStringLiteral("正在播放...");
const QString kFailed = QStringLiteral("无法播放该电台");
const QString kWmp = medianames::windowsMedia();
const QString kReal = medianames::realplay();

QString env(const char* name) {
    return qEnvironmentVariable(name);
}

// pacedserver.py in `folder`, started by `server`: its address, empty when it did not start.
QString startPacedServer(QProcess& server, const QString& folder) {
    server.start(QStringLiteral("python3"),
                 {QStringLiteral(ZUNO_SOURCE_DIR "/tests/playback/pacedserver.py"), folder});
    if (!server.waitForReadyRead(30000)) return {};
    const QByteArray line = server.readLine().trimmed();
    if (!line.startsWith("PORT ")) return {};
    return QStringLiteral("http://127.0.0.1:") + QString::fromLatin1(line.mid(5));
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

// The test's own live MP3 server (icyserver.py): ICY titles as raw bytes, going away and coming
// back, refusing, and a count of the connections it accepted.
class IcyServer {
public:
    bool start() {
        process_.setProgram(QStringLiteral("python3"));
        process_.setArguments(
            {QStringLiteral(ZUNO_SOURCE_DIR "/tests/playback/icyserver.py"), folder_.path()});
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QObject::connect(&process_, &QProcess::readyReadStandardOutput, [this] { read(); });
        process_.start();
        QElapsedTimer clock;
        clock.start();
        while (port_ == 0 && clock.elapsed() < 20000) QTest::qWait(50);
        return port_ != 0;
    }
    ~IcyServer() {
        process_.kill();
        process_.waitForFinished(5000);
    }
    QString address(const char* path = "/live") const {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(port_).arg(QLatin1String(path));
    }
    // Sends one command and waits until the server has carried it out.
    bool command(const QByteArray& line) {
        const int answers = answers_;
        process_.write(line + '\n');
        QElapsedTimer clock;
        clock.start();
        while (answers_ == answers && clock.elapsed() < 10000) QTest::qWait(10);
        return answers_ > answers;
    }
    bool setTitle(const QByteArray& raw) { return command("title " + raw.toHex()); }
    int connections() const { return connections_; }

private:
    void read() {
        while (process_.canReadLine()) {
            const QByteArray line = process_.readLine().trimmed();
            if (line.startsWith("PORT ")) port_ = line.mid(5).toInt();
            if (line.startsWith("CONNECT ")) ++connections_;
            if (line.startsWith("OK ")) ++answers_;
        }
    }

    QTemporaryDir folder_;
    QProcess process_;
    int port_ = 0;
    int connections_ = 0;
    int answers_ = 0;
};
}  // namespace

class PlaybackTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() {
        if (qEnvironmentVariableIsEmpty("ZUNO_TEST_SERVICES"))
            QSKIP("needs the real services of scripts/test-services.sh");
        // The test's sound is its own, so other tests may play beside it.
        QVERIFY(sink_.start(QStringLiteral("zuno_playback")));
        QVERIFY(recorder_.start(sink_.monitor()));
        badServer_.setProgram(QStringLiteral("python3"));
        badServer_.setArguments({QStringLiteral(ZUNO_SOURCE_DIR "/tests/playback/badserver.py"),
                                 env("ZUNO_TEST_ICECAST") + QStringLiteral("/tone.mp3")});
        badServer_.start();
        QDeadlineTimer deadline(20000);
        while (!badServer_.canReadLine() && badServer_.waitForReadyRead(deadline.remainingTime()))
            ;
        const QByteArray line = badServer_.readLine().trimmed();
        QVERIFY(line.startsWith("PORT "));
        bad_ = QStringLiteral("http://127.0.0.1:") + QString::fromLatin1(line.mid(5));
        while (!badServer_.canReadLine() && badServer_.waitForReadyRead(deadline.remainingTime()))
            ;
        const QByteArray tls = badServer_.readLine().trimmed();
        QVERIFY(tls.startsWith("TLSPORT "));
        badTls_ = QStringLiteral("https://127.0.0.1:") + QString::fromLatin1(tls.mid(8));
        icy_ = std::make_unique<IcyServer>();
        QVERIFY(icy_->start());
    }

    void cleanupTestCase() {
        icy_.reset();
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
        QTest::newRow("sound with a video track") << www + QStringLiteral("/tone-video.ts");
        QTest::newRow("aac frames over http") << www + QStringLiteral("/tone.aac");
        QTest::newRow("aac in mp4") << www + QStringLiteral("/tone.m4a");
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
        QLabel label(medianames::stopped());
        Frmplayer player(&label);
        StatusWalk walk(player, label);

        QVERIFY(player.startStation(address, medianames::windowsMedia()));
        QCOMPARE(player.WindowsMediaPlayer1().URL(), address);
        QTRY_COMPARE_WITH_TIMEOUT(label.text(), kPlaying, 20000);
        QVERIFY(recorder_.waitForSound(10000));
        QVERIFY2(inOrder(walk.texts, {kLoading, kLocating, kOpening, kConnecting, kPlaying}),
                 qPrintable(walk.texts.join(QLatin1Char('|'))));
        QCOMPARE(playingStreams(), 1);

        player.WindowsMediaPlayer1().close();
        player.WindowsMediaPlayer1().setURL(QString());
        QCOMPARE(label.text(), medianames::stopped());
        QVERIFY(recorder_.waitForSilence(10000));
        QTRY_COMPARE_WITH_TIMEOUT(playingStreams(), 0, 10000);
    }

    void realAudioPlays_data() {
        QTest::addColumn<QString>("address");
        QTest::newRow("realmedia file over http")
            << env("ZUNO_TEST_WWW") + QStringLiteral("/tone.rm");
        QTest::newRow("icecast mp3") << env("ZUNO_TEST_ICECAST") + QStringLiteral("/tone.mp3");
    }
    void realAudioPlays() {
        QFETCH(QString, address);
        QLabel label(medianames::stopped());
        Frmplayer player(&label);
        StatusWalk walk(player, label);

        QVERIFY(player.startStation(address, medianames::realplay()));
        QCOMPARE(player.RealAudio1().source(), address);
        QTRY_COMPARE_WITH_TIMEOUT(label.text(), kPlaying, 20000);
        QVERIFY(recorder_.waitForSound(10000));
        QVERIFY2(inOrder(walk.texts, {kConnecting, kBuffering, kPlaying}),
                 qPrintable(walk.texts.join(QLatin1Char('|'))));

        // Stopping leaves the last text (state 0 writes nothing) and silences the output.
        player.RealAudio1().stop();
        player.RealAudio1().setSource(QString());
        QCOMPARE(walk.realState, 0);
        QCOMPARE(label.text(), kPlaying);
        QVERIFY(recorder_.waitForSilence(10000));
        QTRY_COMPARE_WITH_TIMEOUT(playingStreams(), 0, 10000);
    }

    void switchingComponentsLeavesOneStream() {
        QLabel label;
        Frmplayer player(&label);
        const QString mp3 = env("ZUNO_TEST_ICECAST") + QStringLiteral("/tone.mp3");
        const QString ogg = env("ZUNO_TEST_ICECAST") + QStringLiteral("/tone.ogg");
        QVERIFY(player.startStation(mp3, medianames::windowsMedia()));
        QTRY_COMPARE_WITH_TIMEOUT(label.text(), kPlaying, 20000);
        QVERIFY(player.startStation(ogg, medianames::realplay()));
        QTRY_COMPARE_WITH_TIMEOUT(player.RealAudio1().state(), int(RealAudio::kPlaying), 20000);
        QTRY_COMPARE_WITH_TIMEOUT(playingStreams(), 1, 5000);
        QVERIFY(player.startStation(mp3, medianames::windowsMedia()));
        QCOMPARE(player.RealAudio1().state(), int(RealAudio::kStopped));
        QTRY_COMPARE_WITH_TIMEOUT(label.text(), kPlaying, 20000);
        QTRY_COMPARE_WITH_TIMEOUT(playingStreams(), 1, 10000);
        QVERIFY(recorder_.waitForSound(10000));

        // Any other media text touches nothing.
        QVERIFY(!player.startStation(ogg, medianames::realplay().toLower()));
        QVERIFY(!player.startStation(ogg, medianames::windowsMedia() + QLatin1Char(' ')));
        QCOMPARE(player.WindowsMediaPlayer1().URL(), mp3);
        QCOMPARE(playingStreams(), 1);
        player.WindowsMediaPlayer1().close();
        QTRY_COMPARE_WITH_TIMEOUT(playingStreams(), 0, 10000);
    }

    // A station that cannot be played is given up after a few tries and says so; a file that
    // played to its end stops with the last text kept. The event loop keeps running meanwhile.
    void failingServers_data() {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("soundFirst");
        QTest::addColumn<int>("endsWithinMs");
        QTest::newRow("nothing listens")
            << QStringLiteral("http://127.0.0.1:1/live") << false << 10000;
        QTest::newRow("404") << bad_ + QStringLiteral("/404") << false << 10000;
        QTest::newRow("404 playlist") << bad_ + QStringLiteral("/404/list.pls") << false << 10000;
        QTest::newRow("unknown host")
            << QStringLiteral("http://no-such-station.invalid/live") << false << 15000;
        QTest::newRow("self-signed certificate")
            << badTls_ + QStringLiteral("/close") << false << 10000;
        QTest::newRow("file played to its end") << icy_->address("/short.mp3") << true << 15000;
        QTest::newRow("garbage") << bad_ + QStringLiteral("/garbage") << false << 60000;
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

        player.startStation(address, medianames::windowsMedia());
        if (soundFirst) {
            QTRY_COMPARE_WITH_TIMEOUT(label.text(), kPlaying, 20000);
            QVERIFY(recorder_.waitForSound(10000));
        }
        QTRY_COMPARE_WITH_TIMEOUT(walk.wmpPlayState, int(WindowsMediaPlayer::kStopped),
                                  endsWithinMs);
        QVERIFY2(heartbeat.longestGapMs < 2000,
                 qPrintable(QString::number(heartbeat.longestGapMs)));
        QCOMPARE(label.text(), soundFirst ? kPlaying : kFailed);
        QCOMPARE(player.playing(), false);
        QCOMPARE(player.failed(), !soundFirst);
        QCOMPARE(player.WindowsMediaPlayer1().URL(), address);
        QTRY_COMPARE_WITH_TIMEOUT(playingStreams(), 0, 10000);

        // Not tried again: a retry would show as new notifications after the first pause.
        const QStringList seen = walk.texts;
        QTest::qWait(StreamPlayer::kFirstRetryPauseMs + 1500);
        QCOMPARE(walk.texts, seen);
        QCOMPARE(walk.wmpPlayState, int(WindowsMediaPlayer::kStopped));
    }

    // A stream that played and then broke is opened afresh: the status line goes through the
    // connecting texts again and the sound comes back.
    void brokenStreamsReconnect_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("breaksWithinMs");
        QTest::newRow("reset mid-stream") << QStringLiteral("/drop") << 15000;
        QTest::newRow("clean close mid-stream") << QStringLiteral("/close") << 15000;
        QTest::newRow("stall mid-stream") << QStringLiteral("/stall") << 25000;
    }
    void brokenStreamsReconnect() {
        QFETCH(QString, path);
        QFETCH(int, breaksWithinMs);
        QLabel label;
        Frmplayer player(&label);
        StatusWalk walk(player, label);
        Heartbeat heartbeat;

        player.startStation(bad_ + path, kWmp);
        QTRY_COMPARE_WITH_TIMEOUT(label.text(), kPlaying, 20000);
        QVERIFY(recorder_.waitForSound(10000));
        walk.texts.clear();
        QTRY_VERIFY_WITH_TIMEOUT(walk.texts.contains(kLocating), breaksWithinMs);
        QTRY_COMPARE_WITH_TIMEOUT(label.text(), kPlaying, 20000);
        QVERIFY(recorder_.waitForSound(10000));
        QVERIFY2(inOrder(walk.texts, {kLocating, kOpening, kConnecting, kPlaying}),
                 qPrintable(walk.texts.join(QLatin1Char('|'))));
        QTRY_COMPARE_WITH_TIMEOUT(playingStreams(), 1, 5000);
        QVERIFY2(heartbeat.longestGapMs < 2000,
                 qPrintable(QString::number(heartbeat.longestGapMs)));

        player.WindowsMediaPlayer1().close();
        QCOMPARE(label.text(), medianames::stopped());
        QTRY_COMPARE_WITH_TIMEOUT(playingStreams(), 0, 10000);
    }

    // The station's server goes away while it plays (connections refused) and comes back: the
    // sound is back within 3 s of its return, through the connecting notifications, and the
    // event loop keeps running throughout; while away, tries open the source ("正在打开...").
    // Longer outages and the pauses between tries run on a virtual clock in
    // tst_playbackpolicy.
    void reconnectsWhenServerReturns_data() {
        QTest::addColumn<QString>("media");
        QTest::addColumn<QString>("connecting");
        QTest::addColumn<int>("awayMs");
        QTest::newRow("windows media, away 8 s") << kWmp << kLocating << 8000;
        QTest::newRow("realaudio, away 8 s") << kReal << kConnecting << 8000;
    }
    void reconnectsWhenServerReturns() {
        QFETCH(QString, media);
        QFETCH(QString, connecting);
        QFETCH(int, awayMs);
        QVERIFY(icy_->command("up"));
        QLabel label;
        Frmplayer player(&label);
        QElapsedTimer away;
        QList<qint64> triesAtMs;
        QObject::connect(&player.WindowsMediaPlayer1(), &WindowsMediaPlayer::OpenStateChange,
                         &label, [&](int state) {
                             if (state == WindowsMediaPlayer::kPlaylistOpening && away.isValid())
                                 triesAtMs.append(away.elapsed());
                         });
        player.startStation(icy_->address(), media);
        QTRY_COMPARE_WITH_TIMEOUT(label.text(), kPlaying, 20000);
        QVERIFY(recorder_.waitForSound(10000));

        Heartbeat heartbeat;
        QVERIFY(icy_->command("down"));
        away.start();
        QTRY_COMPARE_WITH_TIMEOUT(label.text(), connecting, 10000);
        QVERIFY(recorder_.waitForSilence(10000));
        QTest::qWait(int(std::max<qint64>(0, awayMs - away.elapsed())));
        const QList<qint64> triesWhileAway = triesAtMs;
        QVERIFY(icy_->command("up"));
        recorder_.mark();
        const qint64 soundAfterMs = recorder_.waitForSoundSinceMark(10000);
        qInfo() << "sound" << soundAfterMs << "ms after the server's return;"
                << triesWhileAway.size() << "tries while away";
        QVERIFY(soundAfterMs >= 0);
        QVERIFY2(soundAfterMs <= 3000, qPrintable(QString::number(soundAfterMs)));
        QTRY_COMPARE_WITH_TIMEOUT(label.text(), kPlaying, 10000);
        QVERIFY2(heartbeat.longestGapMs < 2000,
                 qPrintable(QString::number(heartbeat.longestGapMs)));
        QTRY_COMPARE_WITH_TIMEOUT(playingStreams(), 1, 5000);
        if (media == kWmp) QVERIFY(!triesWhileAway.isEmpty());
        player.WindowsMediaPlayer1().close();
        player.RealAudio1().stop();
        QTRY_COMPARE_WITH_TIMEOUT(playingStreams(), 0, 10000);
    }

    // Every way of ending a station ends its retries: no connection attempt follows.
    void stoppingEndsRetries_data() {
        QTest::addColumn<QString>("media");
        QTest::addColumn<QString>("how");
        QTest::newRow("windows media close") << kWmp << QStringLiteral("close");
        QTest::newRow("windows media url cleared") << kWmp << QStringLiteral("url");
        QTest::newRow("realaudio stop") << kReal << QStringLiteral("stop");
        QTest::newRow("another station") << kReal << QStringLiteral("switch");
    }
    void stoppingEndsRetries() {
        QFETCH(QString, media);
        QFETCH(QString, how);
        QVERIFY(icy_->command("up"));
        QLabel label;
        Frmplayer player(&label);
        player.startStation(icy_->address(), media);
        QTRY_COMPARE_WITH_TIMEOUT(label.text(), kPlaying, 20000);
        QVERIFY(recorder_.waitForSound(10000));

        // Connections are accepted and reset: the first try fails, the pause doubles.
        const int before = icy_->connections();
        QVERIFY(icy_->command("reject"));
        QTRY_VERIFY_WITH_TIMEOUT(icy_->connections() > before, 10000);
        if (how == QLatin1String("close")) {
            player.WindowsMediaPlayer1().close();
        } else if (how == QLatin1String("url")) {
            player.WindowsMediaPlayer1().setURL(QString());
        } else if (how == QLatin1String("stop")) {
            player.RealAudio1().stop();
        } else {
            player.startStation(env("ZUNO_TEST_ICECAST") + QStringLiteral("/tone.mp3"), kWmp);
            QTRY_COMPARE_WITH_TIMEOUT(label.text(), kPlaying, 20000);
        }
        QTest::qWait(500);  // a connection made just before the stop may be reported late
        const int atStop = icy_->connections();
        QTest::qWait(StreamPlayer::kFirstRetryPauseMs * 4 + 1000);
        QCOMPARE(icy_->connections(), atStop);
        player.WindowsMediaPlayer1().close();
        QVERIFY(icy_->command("up"));
    }

    // A wake-up from suspend opens a playing station afresh (logind's signal goes to the same
    // slot); a stopped one stays stopped.
    void wakeUpReopensPlayingStation() {
        QLabel label;
        Frmplayer player(&label);
        StatusWalk walk(player, label);
        player.startStation(icy_->address(), kReal);
        QTRY_COMPARE_WITH_TIMEOUT(label.text(), kPlaying, 20000);
        QVERIFY(recorder_.waitForSound(10000));

        const int before = icy_->connections();
        walk.texts.clear();
        SleepWatcher::instance().prepareForSleep(true);
        QCOMPARE(icy_->connections(), before);
        SleepWatcher::instance().prepareForSleep(false);
        QTRY_COMPARE_WITH_TIMEOUT(icy_->connections(), before + 1, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(label.text(), kPlaying, 20000);
        QVERIFY2(inOrder(walk.texts, {kConnecting, kPlaying}),
                 qPrintable(walk.texts.join(QLatin1Char('|'))));
        QVERIFY(recorder_.waitForSound(10000));
        QTRY_COMPARE_WITH_TIMEOUT(playingStreams(), 1, 10000);

        player.RealAudio1().stop();
        QTRY_COMPARE_WITH_TIMEOUT(playingStreams(), 0, 10000);
        const int stopped = icy_->connections();
        SleepWatcher::instance().prepareForSleep(false);
        QTest::qWait(1000);
        QCOMPARE(icy_->connections(), stopped);
        QCOMPARE(player.RealAudio1().state(), int(RealAudio::kStopped));
    }

    // A pipeline that played is freed once it is destroyed and its delivered messages are
    // handled: nothing of it is kept per start or reconnect.
    void pipelineFreedAfterUse() {
        QObject receiver;
        bool finalized = false;
        {
            gstreamer::Playbin playbin(&receiver, 1, icy_->address(), {});
            QVERIFY(playbin.isValid());
            g_object_weak_ref(
                G_OBJECT(playbin.element()),
                [](gpointer flag, GObject*) { *static_cast<bool*>(flag) = true; }, &finalized);
            playbin.setState(GST_STATE_PLAYING);
            QTRY_VERIFY_WITH_TIMEOUT(playbin.lastAudioUs() != 0, 20000);
        }
        QCoreApplication::sendPostedEvents(&receiver);  // the messages handed over meanwhile
        QTRY_VERIFY_WITH_TIMEOUT(finalized, 10000);
    }

    // While the pipeline waits paused for its cushion, the cushion fills, whatever the decoder
    // asks of the output on the way: faad negotiates again after its first buffer.
    void cushionFillsWhilePaused_data() {
        QTest::addColumn<QString>("address");
        const QString www = env("ZUNO_TEST_WWW");
        QTest::newRow("aac frames over http") << www + QStringLiteral("/tone.aac");
        QTest::newRow("aac in mp4") << www + QStringLiteral("/tone.m4a");
        QTest::newRow("hls") << www + QStringLiteral("/hls/live.m3u8");
    }
    void cushionFillsWhilePaused() {
        QFETCH(QString, address);
        QObject receiver;
        {
            gstreamer::Playbin playbin(&receiver, 1, address, {});
            QVERIFY(playbin.isValid());
            playbin.setCushionMinimumUs(10 * 1000 * 1000);
            playbin.setState(GST_STATE_PAUSED);
            QTRY_VERIFY_WITH_TIMEOUT(playbin.bufferedUs() >= 2000 * 1000, 15000);
        }
        QCoreApplication::sendPostedEvents(&receiver);
    }

    // Digital silence at a stream's start is dropped before the first sound, up to 200 ms: the
    // frames an MP3 decoder mutes when it joins a live stream mid-way, never sound itself, and
    // no more than the limit of a stream that begins silent, which then plays on.
    void leadingSilenceIsDropped_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("minMs");
        QTest::addColumn<int>("maxMs");
        QTest::newRow("mp3 joined mid-stream") << QStringLiteral("tone-joined.mp3") << 40 << 80;
        QTest::newRow("sound from the first sample") << QStringLiteral("tone.wav") << 0 << 0;
        QTest::newRow("a second of digital silence")
            << QStringLiteral("tone-silence.wav") << 150 << 200;
    }
    void leadingSilenceIsDropped() {
        QFETCH(QString, file);
        QFETCH(int, minMs);
        QFETCH(int, maxMs);
        QObject receiver;
        {
            gstreamer::Playbin playbin(&receiver, 1, env("ZUNO_TEST_WWW") + u'/' + file, {});
            QVERIFY(playbin.isValid());
            playbin.setState(GST_STATE_PLAYING);
            QTRY_VERIFY_WITH_TIMEOUT(playbin.lastAudioUs() > 0, 15000);  // it plays
            const qint64 droppedMs = playbin.leadingSilenceDroppedUs() / 1000;
            QVERIFY2(droppedMs >= minMs && droppedMs <= maxMs,
                     qPrintable(QString::number(droppedMs)));
        }
        QCoreApplication::sendPostedEvents(&receiver);
    }

    // The start watch tells the moment the cushion first holds its level, once, with how long
    // its audio took to come: under half of what it plays from a file served at full speed (a
    // burst, as the player's rule has it), over half from a server sending in real time (about
    // as long as it plays; less when a busy machine held the decoder up at the start).
    void startWatchTellsHowFastAudioCame_data() {
        QTest::addColumn<bool>("burst");
        QTest::newRow("file at full speed") << true;
        QTest::newRow("real time, no burst") << false;
    }
    void startWatchTellsHowFastAudioCame() {
        QFETCH(bool, burst);
        constexpr qint64 kLevelUs = 700 * 1000;
        QTemporaryDir folder;
        QProcess server;
        const auto stopServer = qScopeGuard([&] {
            server.kill();
            server.waitForFinished(5000);
        });
        QString address = env("ZUNO_TEST_WWW") + QStringLiteral("/tone.aac");
        if (!burst) {
            const QString paced = startPacedServer(server, folder.path());
            QVERIFY(!paced.isEmpty());
            address = paced + QStringLiteral("/100");
        }
        playback::GstreamerEngine engine;
        QSignalSpy reached(&engine, &playback::PlaybackEngine::cushionReached);
        QVERIFY(engine.open(1, QUrl(address), {}));
        engine.setCushionMinimumUs(10 * 1000 * 1000);  // paused: only the cushion fills
        engine.watchStartCushion(kLevelUs);
        engine.setPlaying(true);
        QTRY_COMPARE_WITH_TIMEOUT(reached.size(), 1, 15000);
        const qint64 fillingUs = reached[0][1].toLongLong();
        qInfo() << "the first" << kLevelUs / 1000 << "ms came in" << fillingUs / 1000 << "ms";
        if (burst)
            QVERIFY2(2 * fillingUs <= kLevelUs, qPrintable(QString::number(fillingUs)));
        else
            QVERIFY2(2 * fillingUs > kLevelUs, qPrintable(QString::number(fillingUs)));
        QCOMPARE(reached[0][0].toULongLong(), quint64(1));
        QTest::qWait(300);  // the cushion goes on filling; the report is not repeated
        QCOMPARE(reached.size(), 1);
        engine.drop();
    }

    // ICY titles in the encodings stations send, shown as the status line's tooltip and
    // announced by Frmplayer; "Artist - Title" split; cleared on stop.
    void streamTitles_data() {
        QTest::addColumn<QString>("media");
        QTest::addColumn<QByteArray>("raw");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("artist");
        // "测试歌手 - 测试歌曲" in GBK, as many Chinese stations send it
        QTest::newRow("gbk, artist and title")
            << kWmp << QByteArray::fromHex("b2e2cad4b8e8cad6202d20b2e2cad4b8e8c7fa")
            << QStringLiteral("测试歌曲") << QStringLiteral("测试歌手");
        // "𠀀音乐" in GB18030: its first character is a four-byte sequence GBK lacks
        QTest::newRow("gb18030 beyond gbk") << kReal << QByteArray::fromHex("95328236d2f4c0d6")
                                            << QStringLiteral("𠀀音乐") << QString();
        QTest::newRow("utf-8") << kReal << QStringLiteral("晨间新闻").toUtf8()
                               << QStringLiteral("晨间新闻") << QString();
        QTest::newRow("numeric references")
            << kWmp
            << QByteArray("&#27979;&#35797;&#27468;&#25163; - &#x6D4B;&#x8BD5;&#27468;&#26354;")
            << QStringLiteral("测试歌曲") << QStringLiteral("测试歌手");
        QTest::newRow("ascii, title only")
            << kReal << QByteArray("Morning News") << QStringLiteral("Morning News") << QString();
    }
    void streamTitles() {
        QFETCH(QString, media);
        QFETCH(QByteArray, raw);
        QFETCH(QString, title);
        QFETCH(QString, artist);
        QVERIFY(icy_->command("up"));
        QVERIFY(icy_->setTitle(raw));
        QLabel label;
        Frmplayer player(&label);
        QSignalSpy spy(&player, &Frmplayer::nowPlayingChanged);
        player.startStation(icy_->address(), media);
        QTRY_COMPARE_WITH_TIMEOUT(spy.size(), 1, 20000);
        QCOMPARE(spy[0][0].toString(), title);
        QCOMPARE(spy[0][1].toString(), artist);
        QCOMPARE(label.toolTip(),
                 artist.isEmpty() ? title : artist + QStringLiteral(" - ") + title);
        QCOMPARE(label.text(), kPlaying);

        player.WindowsMediaPlayer1().close();
        player.RealAudio1().stop();
        QCOMPARE(spy.size(), 2);
        QCOMPARE(spy[1][0].toString(), QString());
        QCOMPARE(spy[1][1].toString(), QString());
        QCOMPARE(label.toolTip(), QString());
    }

    // Icecast's own title update (admin/metadata in UTF-8) reaches a station that plays.
    void icecastTitleUpdate() {
        QLabel label;
        Frmplayer player(&label);
        QSignalSpy spy(&player, &Frmplayer::nowPlayingChanged);
        player.startStation(env("ZUNO_TEST_ICECAST") + QStringLiteral("/tone.mp3"), kWmp);
        QTRY_COMPARE_WITH_TIMEOUT(label.text(), kPlaying, 20000);

        const QString song =
            QStringLiteral("每日新闻 %1").arg(QRandomGenerator::global()->bounded(100000));
        QProcess curl;
        curl.start(QStringLiteral("curl"),
                   {QStringLiteral("-sf"), QStringLiteral("-u"),
                    QStringLiteral("admin:") + env("ZUNO_TEST_ICECAST_ADMIN"), QStringLiteral("-G"),
                    QStringLiteral("--data-urlencode"), QStringLiteral("mount=/tone.mp3"),
                    QStringLiteral("--data-urlencode"), QStringLiteral("mode=updinfo"),
                    QStringLiteral("--data-urlencode"), QStringLiteral("song=测试歌手 - ") + song,
                    QStringLiteral("--data-urlencode"), QStringLiteral("charset=UTF-8"),
                    env("ZUNO_TEST_ICECAST") + QStringLiteral("/admin/metadata")});
        QVERIFY(curl.waitForFinished(10000));
        QCOMPARE(curl.exitCode(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(label.toolTip(), QStringLiteral("测试歌手 - ") + song, 20000);
        QCOMPARE(spy.constLast()[0].toString(), song);
        QCOMPARE(spy.constLast()[1].toString(), QStringLiteral("测试歌手"));
        QCOMPARE(label.text(), kPlaying);

        player.WindowsMediaPlayer1().close();
        QCOMPARE(spy.constLast()[0].toString(), QString());
        QCOMPARE(label.toolTip(), QString());
    }

    // Servers whose clock runs a little slow (97 % to 100 % of the bitrate, no burst): over two
    // minutes from the first sound, the share of seconds with sound at the output, and no
    // silent second in the first minute. The four play at once, each player in its own process
    // into its own null sink.
    void slowServersKeepPlaying() {
        constexpr int kSeconds = 120;
        QTemporaryDir folder;
        QProcess server;
        const QString paced = startPacedServer(server, folder.path());
        QVERIFY(!paced.isEmpty());

        struct Run {
            QString pace;
            double minShare;
            QString sink;
            QString module;
            MonitorRecorder recorder;
            QProcess player;
        };
        std::list<Run> runs;
        const auto cleanUp = qScopeGuard([&] {
            for (Run& run : runs) {
                run.player.kill();
                run.player.waitForFinished(5000);
                run.recorder.stop();
                if (!run.module.isEmpty())
                    QProcess::execute(QStringLiteral("pactl"),
                                      {QStringLiteral("unload-module"), run.module});
            }
            server.kill();
            server.waitForFinished(5000);
        });
        for (const auto& [pace, minShare] :
             {std::pair{"97", 0.97}, {"98", 0.97}, {"99", 0.97}, {"100", 1.0}}) {
            Run& run = runs.emplace_back();
            run.pace = QLatin1String(pace);
            run.minShare = minShare;
            run.sink = QStringLiteral("zuno_paced_%1_%2").arg(run.pace).arg(getpid());
            QProcess pactl;
            pactl.start(QStringLiteral("pactl"),
                        {QStringLiteral("load-module"), QStringLiteral("module-null-sink"),
                         QStringLiteral("sink_name=") + run.sink, QStringLiteral("rate=44100"),
                         QStringLiteral("channels=2")});
            QVERIFY(pactl.waitForFinished(10000));
            run.module = QString::fromLatin1(pactl.readAllStandardOutput().trimmed());
            QVERIFY(!run.module.isEmpty());
            QVERIFY(run.recorder.start(run.sink + QStringLiteral(".monitor")));
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert(QStringLiteral("PULSE_SINK"), run.sink);
            run.player.setProcessEnvironment(environment);
            run.player.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            run.player.start(QStringLiteral(ZUNO_PLAYCHILD), {paced + QLatin1Char('/') + run.pace});
        }

        // Seconds from the first one with sound on, once kSeconds of them are there.
        const auto heard = [](const Run& run) {
            const QList<bool> seconds = run.recorder.soundBySecond();
            return seconds.mid(seconds.indexOf(true));
        };
        QDeadlineTimer deadline((kSeconds + 40) * 1000);
        for (const Run& run : runs)
            while (heard(run).size() < kSeconds && !deadline.hasExpired()) QTest::qWait(200);
        for (const Run& run : runs) {
            const QList<bool> seconds = heard(run).mid(0, kSeconds);
            QCOMPARE(seconds.size(), kSeconds);
            const double share = double(seconds.count(true)) / kSeconds;
            QStringList silent;
            for (qsizetype i = 0; i < seconds.size(); ++i)
                if (!seconds[i]) silent << QString::number(i);
            qInfo("server at %s %%: sound in %.1f %% of %d s (silent seconds: %s)",
                  qPrintable(run.pace), share * 100, kSeconds, qPrintable(silent.join(u',')));
            QVERIFY2(share >= run.minShare, qPrintable(run.pace));
            // The cushion of the first sound lasts the first minute: no early pause.
            QVERIFY2(!seconds.mid(0, 60).contains(false), qPrintable(run.pace));
        }
    }

private:
    // Streams the test's output is playing now (PulseAudio sink inputs). A replaced or stopped
    // pipeline's stream ends on the teardown worker, a moment after the call: checks after a
    // switch or a stop wait for it.
    int playingStreams() const { return sink_.streams(); }

    PrivateSink sink_;
    MonitorRecorder recorder_;
    QProcess badServer_;
    QString bad_;
    QString badTls_;
    std::unique_ptr<IcyServer> icy_;
};

QTEST_MAIN(PlaybackTest)
#include "tst_playback.moc"
