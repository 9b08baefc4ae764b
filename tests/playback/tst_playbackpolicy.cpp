// StreamPlayer's rules on a fake engine and a virtual clock: reconnect pauses and the connect
// probe through outages of every length, giving up a station that never played, the stall
// watch, the cushion, stopping and switching, waking up, the fade, stale reports and the end
// of a file. Minutes of the station's life run in milliseconds.
#include "fakeengine.h"
#include "playback/sleepwatcher.h"
#include "playback/streamplayer.h"
#include "virtualclock.h"

#include <QSignalSpy>
#include <QTest>

namespace {
using Stage = StreamPlayer::Stage;
const QString kStation = QStringLiteral("http://radio.test:8000/live");

// One station's world: the clock, its server, the engine and the probe the player drives.
struct Rig {
    VirtualClock clock;
    FakeServer server;
    FakeEngine* engine = nullptr;  // owned by the player
    std::unique_ptr<StreamPlayer> player;
    QList<std::pair<qint64, Stage>> stages;  // every change, with its time

    Rig() {
        auto fake = std::make_unique<FakeEngine>(clock, server);
        engine = fake.get();
        player = std::make_unique<StreamPlayer>(std::move(fake), clock,
                                                std::make_unique<FakeProbe>(clock, server));
        QObject::connect(player.get(), &StreamPlayer::stageChanged, player.get(),
                         [this](Stage stage) {
                             stages.append({clock.nowMs(), stage});
                         });
    }
    bool runUntil(Stage stage, qint64 withinMs) {
        return clock.advanceUntil([&] { return player->stage() == stage; }, withinMs);
    }
    // Starts the station and lets it play for a while.
    bool playing(qint64 forMs = 5000) {
        player->start(kStation);
        if (!runUntil(Stage::Playing, 5000)) return false;
        clock.advance(forMs);
        return player->stage() == Stage::Playing;
    }
    QList<qint64> opensSince(qint64 ms) const {
        QList<qint64> at;
        for (const FakeEngine::Open& open : engine->opens)
            if (open.atMs >= ms) at.append(open.atMs);
        return at;
    }
    bool sawSince(qint64 ms, Stage stage) const {
        for (const auto& [at, s] : stages)
            if (at >= ms && s == stage) return true;
        return false;
    }
};

// The pause before try i (from 0) of a station that keeps failing.
int pauseBefore(int i) {
    return std::min(StreamPlayer::kFirstRetryPauseMs << std::min(i, 8),
                    StreamPlayer::kMaxRetryPauseMs);
}
}  // namespace

class PlaybackPolicyTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The server goes away while the station plays (connections refused) and comes back. While
    // it is away the station is opened after pauses of 1, 2, 4, then 5 s, and is never given
    // up; once it is back the sound returns by the next probe.
    void outages_data() {
        QTest::addColumn<int>("awayMs");
        QTest::newRow("1 s") << 1000;
        QTest::newRow("8 s") << 8000;
        QTest::newRow("60 s") << 60000;
        QTest::newRow("10 min") << 600000;
    }
    void outages() {
        QFETCH(int, awayMs);
        Rig rig;
        QVERIFY(rig.playing());

        rig.server.listening = false;
        rig.engine->connectionBreaks();
        const qint64 brokeAt = rig.clock.nowMs();
        QVERIFY(rig.runUntil(Stage::Starting, 1000));
        rig.clock.advance(awayMs - (rig.clock.nowMs() - brokeAt));
        const QList<qint64> tries = rig.opensSince(brokeAt);
        for (qsizetype i = 0; i < tries.size(); ++i) {
            // Each try fails as its connect does; the next waits the pause after that.
            const qint64 gap = tries[i] - (i ? tries[i - 1] + FakeEngine::kConnectMs : brokeAt);
            QVERIFY2(gap >= pauseBefore(int(i)) && gap <= pauseBefore(int(i)) + 20,
                     qPrintable(QStringLiteral("try %1 after %2 ms").arg(i).arg(gap)));
        }
        QVERIFY(!rig.sawSince(brokeAt, Stage::Failed));
        QVERIFY(!rig.sawSince(brokeAt, Stage::Stopped));
        QVERIFY(!rig.sawSince(brokeAt, Stage::Playing));

        rig.server.listening = true;
        const qint64 backAt = rig.clock.nowMs();
        QVERIFY(rig.runUntil(Stage::Playing, 10000));
        const qint64 soundAfterMs = rig.clock.nowMs() - backAt;
        QVERIFY2(soundAfterMs <= StreamPlayer::kProbeIntervalMs + FakeEngine::kConnectMs +
                                     FakeEngine::kReportMs + FakeProbe::kAnswerMs,
                 qPrintable(QString::number(soundAfterMs)));
        // Sound again: the next break starts with the shortest pause.
        rig.clock.advance(3000);
        rig.engine->connectionBreaks();
        const qint64 brokeAgainAt = rig.clock.nowMs();
        QVERIFY(
            rig.clock.advanceUntil([&] { return !rig.opensSince(brokeAgainAt).isEmpty(); }, 10000));
        QVERIFY(rig.clock.nowMs() - brokeAgainAt <= StreamPlayer::kFirstRetryPauseMs + 20);
    }

    // A station that never played is opened kStartOpens times, with the retry pauses between,
    // whatever way each open fails, and then given up for good.
    void givesUpAfterThreeOpens_data() {
        QTest::addColumn<QString>("address");
        QTest::addColumn<int>("failure");  // -1: connections refused, else a FakeServer::Answer
        QTest::addColumn<bool>("outputStalls");
        QTest::addColumn<int>("perOpenMs");  // how long one open takes to fail, at most
        const int refused = -1;
        QTest::newRow("refused") << kStation << refused << false << 100;
        QTest::newRow("error status")
            << kStation << int(FakeServer::Answer::NotFound) << false << 100;
        QTest::newRow("not audio") << QStringLiteral("rtsp://radio.test/live")
                                   << int(FakeServer::Answer::NotAudio) << false << 100;
        QTest::newRow("accepts, sends nothing") << kStation << int(FakeServer::Answer::Silent)
                                                << false << StreamPlayer::kStartTimeoutMs + 100;
        QTest::newRow("plays, nothing reaches the output")
            << kStation << int(FakeServer::Answer::Plays) << true << StreamPlayer::kStallMs + 1100;
    }
    void givesUpAfterThreeOpens() {
        QFETCH(QString, address);
        QFETCH(int, failure);
        QFETCH(bool, outputStalls);
        QFETCH(int, perOpenMs);
        Rig rig;
        rig.server.listening = failure >= 0;
        if (failure >= 0) rig.server.answer = FakeServer::Answer(failure);
        if (outputStalls)
            QObject::connect(rig.player.get(), &StreamPlayer::stageChanged, rig.player.get(),
                             [&](Stage stage) {
                                 if (stage == Stage::Connected) rig.engine->outputStalls();
                             });
        rig.player->start(address);
        int opensSeen = 0;
        const int withinMs =
            StreamPlayer::kStartOpens * perOpenMs + pauseBefore(0) + pauseBefore(1) + 1000;
        QVERIFY(rig.runUntil(Stage::Failed, withinMs));
        opensSeen = int(rig.engine->opens.size());
        QCOMPARE(opensSeen, StreamPlayer::kStartOpens);
        for (int i = 1; i < opensSeen; ++i)
            QVERIFY(rig.engine->opens[i].atMs - rig.engine->opens[i - 1].atMs >=
                    pauseBefore(i - 1));
        QVERIFY(!rig.sawSince(0, Stage::Playing) || outputStalls);
        QVERIFY(!rig.engine->isOpen());

        // Nothing more: no open, no probe, the stage stays.
        const qsizetype probes = rig.server.probesAtMs.size();
        rig.clock.advance(120000);
        QCOMPARE(rig.engine->opens.size(), opensSeen);
        QCOMPARE(rig.server.probesAtMs.size(), probes);
        QCOMPARE(rig.player->stage(), Stage::Failed);
        rig.player->restart();  // a wake-up does not bring back a station that never played
        QCOMPARE(rig.engine->opens.size(), opensSeen);
    }

    void notAStreamAddressFailsAtOnce() {
        Rig rig;
        rig.player->start(QStringLiteral("file:///dev/zero"));
        QCOMPARE(rig.player->stage(), Stage::Failed);
        rig.clock.advance(60000);
        QVERIFY(rig.engine->opens.isEmpty());
    }

    // While a retry waits, the server is probed at once and then every kProbeIntervalMs; a
    // probe that finds the refusing server listening again opens the station at once.
    void probesWhileRetryWaits() {
        Rig rig;
        QVERIFY(rig.playing());
        rig.server.listening = false;
        rig.engine->connectionBreaks();
        // Three failed tries: the fourth pause is the longest, 5 s.
        QVERIFY(rig.clock.advanceUntil([&] { return rig.engine->opens.size() == 4; }, 20000));
        const qint64 pauseFrom = rig.clock.nowMs() + FakeEngine::kConnectMs;  // the try fails
        rig.clock.advance(FakeEngine::kConnectMs + 3500);
        QList<qint64> inPause;
        for (qint64 at : std::as_const(rig.server.probesAtMs))
            if (at >= pauseFrom) inPause.append(at);
        QCOMPARE(inPause,
                 QList<qint64>({pauseFrom, pauseFrom + 1000, pauseFrom + 2000, pauseFrom + 3000}));

        rig.server.listening = true;
        const qint64 backAt = rig.clock.nowMs();
        QVERIFY(rig.clock.advanceUntil([&] { return rig.engine->opens.size() == 5; }, 5000));
        QCOMPARE(rig.engine->opens.constLast().atMs, pauseFrom + 4000 + FakeProbe::kAnswerMs);
        QVERIFY(rig.engine->opens.constLast().atMs - backAt <= StreamPlayer::kProbeIntervalMs);
        QVERIFY(rig.runUntil(Stage::Playing, 1000));
        // No probe while it plays.
        const qsizetype probes = rig.server.probesAtMs.size();
        rig.clock.advance(30000);
        QCOMPARE(rig.server.probesAtMs.size(), probes);
    }

    // A server that took the probe from the start refuses the stream for another reason: the
    // probes stop and the full pause is waited. A probe that gets no answer by the next one
    // counts as nothing listening, and the pauses stay as they are.
    void probesThatDoNotShortenThePause_data() {
        QTest::addColumn<bool>("probeHangs");
        QTest::newRow("listening, refusing the stream") << false;
        QTest::newRow("probe unanswered") << true;
    }
    void probesThatDoNotShortenThePause() {
        QFETCH(bool, probeHangs);
        Rig rig;
        QVERIFY(rig.playing());
        rig.server.answer = FakeServer::Answer::NotFound;
        rig.server.probeHangs = probeHangs;
        rig.engine->connectionBreaks();
        const qint64 brokeAt = rig.clock.nowMs();
        rig.clock.advance(20000);
        const QList<qint64> tries = rig.opensSince(brokeAt);
        QVERIFY(tries.size() >= 4);
        for (qsizetype i = 1; i < tries.size(); ++i)
            QCOMPARE(tries[i] - tries[i - 1] - FakeEngine::kConnectMs, pauseBefore(int(i)));
        if (!probeHangs) {
            // One probe per pause: it found the server listening.
            QCOMPARE(rig.server.probesAtMs.size(), tries.size() + 1);
        } else {
            QVERIFY(rig.server.probesAtMs.size() > 2 * tries.size());
        }
        rig.server.answer = FakeServer::Answer::Plays;
        QVERIFY(rig.runUntil(Stage::Playing, StreamPlayer::kMaxRetryPauseMs + 1000));
    }

    // No sound at the output for kStallMs, whether the server stops sending or the sound stops
    // reaching the output: the station is opened afresh after the first pause.
    void stallWatch_data() {
        QTest::addColumn<bool>("serverStops");
        QTest::newRow("server sends nothing more") << true;
        QTest::newRow("sound no longer reaches the output") << false;
    }
    void stallWatch() {
        QFETCH(bool, serverStops);
        Rig rig;
        QVERIFY(rig.playing(30000));
        const qsizetype opens = rig.engine->opens.size();
        if (serverStops)
            rig.engine->serverStops();
        else
            rig.engine->outputStalls();
        rig.clock.advance(500);
        const qint64 lastSoundMs = rig.engine->lastAudioUs() / 1000;
        QVERIFY(rig.runUntil(Stage::Starting, StreamPlayer::kStallMs + 2000));
        const qint64 quietMs = rig.clock.nowMs() - lastSoundMs;
        QVERIFY2(quietMs >= StreamPlayer::kStallMs && quietMs <= StreamPlayer::kStallMs + 1000,
                 qPrintable(QString::number(quietMs)));
        QCOMPARE(rig.engine->opens.size(), opens);
        QVERIFY(rig.runUntil(Stage::Playing, StreamPlayer::kFirstRetryPauseMs + 500));
        QCOMPARE(rig.engine->opens.size(), opens + 1);
    }

    // The first sound comes as soon as a burst brought kStartCushionMs: the engine tells the
    // moment, so it comes within its two reports (reached, playing), not at the next look.
    // Audio that comes at about the rate it plays waits for kNoBurstCushionMs, looked at every
    // 20 ms. A cushion that stops growing before (a demuxer that waits for the output) lets what
    // it has through after half a second.
    void startCushion_data() {
        QTest::addColumn<int>("burstMs");
        QTest::addColumn<double>("pace");
        QTest::addColumn<int>("playsAfterMs");  // from the stream's start
        QTest::addColumn<int>("withinMs");      // how much later it may come
        constexpr int kNoBurst = StreamPlayer::kNoBurstCushionMs;
        constexpr int kTold = 2 * FakeEngine::kReportMs + 3;
        constexpr int kLooked = 60;
        QTest::newRow("burst beyond the cushion") << 4000 << 1.0 << 0 << kTold;
        QTest::newRow("burst of the start cushion")
            << StreamPlayer::kStartCushionMs << 1.0 << 0 << kTold;
        // 300 ms at once, the rest of the start cushion at six times the pace: 67 ms.
        QTest::newRow("burst over 67 ms") << 300 << 6.0 << 67 << kTold;
        QTest::newRow("small burst, then real time") << 300 << 1.0 << kNoBurst - 300 << kLooked;
        QTest::newRow("no burst") << 0 << 1.0 << kNoBurst << kLooked;
        QTest::newRow("no burst, 97 %") << 0 << 0.97 << int(kNoBurst / 0.97) << kLooked;
        QTest::newRow("no burst, half pace") << 0 << 0.5 << 2 * kNoBurst << kLooked;
        QTest::newRow("stops growing") << 300 << 0.0 << 500 << kLooked;
    }
    void startCushion() {
        QFETCH(int, burstMs);
        QFETCH(double, pace);
        QFETCH(int, playsAfterMs);
        QFETCH(int, withinMs);
        Rig rig;
        rig.server.burstMs = burstMs;
        rig.server.pace = pace;
        rig.player->start(kStation);
        const qint64 startedAt = rig.clock.nowMs() + FakeEngine::kConnectMs;
        QVERIFY(rig.runUntil(Stage::Playing, 5000));
        const qint64 tookMs = rig.clock.nowMs() - startedAt;
        QVERIFY2(tookMs >= playsAfterMs && tookMs <= playsAfterMs + withinMs,
                 qPrintable(QString::number(tookMs)));
        if (burstMs < StreamPlayer::kStartCushionMs) QVERIFY(rig.sawSince(0, Stage::Buffering));
    }

    // Once it plays, a cushion under kLowCushionMs pauses the output until it holds
    // kRefillCushionMs again, or until the stream's end is in it.
    void cushionRefill() {
        Rig rig;
        QVERIFY(rig.playing());
        QList<qint64> levelsAtPlay, levelsAtPause;
        QObject::connect(rig.player.get(), &StreamPlayer::stageChanged, rig.player.get(),
                         [&](Stage stage) {
                             const qint64 level = rig.engine->bufferedUs() / 1000;
                             if (stage == Stage::Playing) levelsAtPlay.append(level);
                             if (stage == Stage::Buffering) levelsAtPause.append(level);
                         });
        rig.engine->setPace(0.5);
        QVERIFY(rig.runUntil(Stage::Buffering, 5000));
        QVERIFY(!rig.engine->playing());
        QVERIFY(levelsAtPause.constLast() < StreamPlayer::kLowCushionMs);
        QVERIFY(rig.runUntil(Stage::Playing, 10000));
        QVERIFY(levelsAtPlay.constLast() >= StreamPlayer::kRefillCushionMs - 10);
        // A slow server: a few pauses a minute, never a reconnect.
        rig.clock.advance(120000);
        QCOMPARE(rig.engine->opens.size(), 1);
        QVERIFY(levelsAtPause.size() >= 10);
        for (qint64 level : std::as_const(levelsAtPlay))
            QVERIFY(level >= StreamPlayer::kRefillCushionMs - 10);

        // The end arrives while it refills: what is left plays out, and the station stops.
        QVERIFY(rig.runUntil(Stage::Buffering, 60000));
        rig.server.file = true;
        rig.engine->serverCloses();
        QVERIFY(rig.runUntil(Stage::Stopped, 5000));
        QCOMPARE(levelsAtPlay.size(), levelsAtPause.size());
    }

    // A station that plays costs its owner one look a second (the data watch), also while a
    // slow server makes it pause and refill: the engine reports the cushion's lows and refills.
    void playingWakesTheOwnerOnceASecond_data() {
        QTest::addColumn<double>("pace");
        QTest::newRow("server at full pace") << 1.0;
        QTest::newRow("server at 97 %, pausing to refill") << 0.97;
    }
    void playingWakesTheOwnerOnceASecond() {
        QFETCH(double, pace);
        Rig rig;
        rig.server.pace = pace;
        QVERIFY(rig.playing());
        const int before = rig.clock.timerFires();
        rig.clock.advance(120000);
        QCOMPARE(rig.engine->opens.size(), 1);
        QVERIFY2(rig.clock.timerFires() - before <= 125,
                 qPrintable(QString::number(rig.clock.timerFires() - before)));
    }

    // Every way of ending a station ends its retries: no open and no probe follows, at any
    // point of a retry (the pause, the probe under way, the try itself).
    void stopOrSwitchEndsRetries_data() {
        QTest::addColumn<bool>("played");
        QTest::addColumn<bool>("switchTo");
        QTest::addColumn<int>("afterMs");  // after the break (or the start)
        QTest::newRow("stop in the pause") << true << false << 500;
        QTest::newRow("stop with a probe out") << true << false << 1000;
        QTest::newRow("stop while trying") << true << false << 1020;
        QTest::newRow("switch in the pause") << true << true << 2500;
        QTest::newRow("stop, never played") << false << false << 1500;
        QTest::newRow("switch, never played") << false << true << 1500;
    }
    void stopOrSwitchEndsRetries() {
        QFETCH(bool, played);
        QFETCH(bool, switchTo);
        QFETCH(int, afterMs);
        Rig rig;
        if (played) {
            QVERIFY(rig.playing());
            rig.server.listening = false;
            rig.engine->connectionBreaks();
        } else {
            rig.server.listening = false;
            rig.player->start(kStation);
        }
        rig.clock.advance(afterMs);
        const QUrl other(QStringLiteral("http://other.test/live"));
        if (switchTo) {
            rig.server.listening = true;
            rig.player->start(other.toString());
        } else {
            rig.player->stop();
            QCOMPARE(rig.player->stage(), Stage::Stopped);
        }
        const qint64 endedAt = rig.clock.nowMs();
        const qsizetype probes = rig.server.probesAtMs.size();
        rig.clock.advance(60000);
        for (const FakeEngine::Open& open : std::as_const(rig.engine->opens))
            if (open.atMs >= endedAt) QCOMPARE(open.url, other);
        QCOMPARE(rig.server.probesAtMs.size(), probes);
        QCOMPARE(rig.player->stage(), switchTo ? Stage::Playing : Stage::Stopped);
        if (!switchTo) QVERIFY(!rig.engine->isOpen());
    }

    // A wake-up opens a station that has played afresh at once (its connection died in the
    // sleep), also in a retry's pause, and with the shortest pause after; a stopped station
    // stays stopped.
    void restartAfterWake_data() {
        QTest::addColumn<bool>("inPause");
        QTest::newRow("playing") << false;
        QTest::newRow("in a retry's pause") << true;
    }
    void restartAfterWake() {
        QFETCH(bool, inPause);
        Rig rig;
        QVERIFY(rig.playing());
        if (inPause) {
            rig.server.listening = false;
            rig.engine->connectionBreaks();
            QVERIFY(rig.clock.advanceUntil([&] { return rig.engine->opens.size() == 3; }, 20000));
            rig.clock.advance(100);
            rig.server.listening = true;
            rig.server.probeHangs = true;  // only the wake-up may open it now
        }
        const qsizetype opens = rig.engine->opens.size();
        const quint64 generation = rig.engine->generation();
        SleepWatcher::instance().prepareForSleep(false);
        QCOMPARE(rig.engine->opens.size(), opens + 1);
        QVERIFY(rig.engine->generation() > generation);
        QVERIFY(rig.runUntil(Stage::Playing, 1000));

        rig.server.listening = false;
        rig.engine->connectionBreaks();
        const qint64 brokeAt = rig.clock.nowMs();
        QVERIFY(rig.clock.advanceUntil([&] { return !rig.opensSince(brokeAt).isEmpty(); }, 5000));
        QVERIFY(rig.clock.nowMs() - brokeAt <= StreamPlayer::kFirstRetryPauseMs + 20);

        rig.player->stop();
        const qsizetype stoppedOpens = rig.engine->opens.size();
        SleepWatcher::instance().prepareForSleep(false);
        rig.clock.advance(10000);
        QCOMPARE(rig.engine->opens.size(), stoppedOpens);
        QCOMPARE(rig.player->stage(), Stage::Stopped);
    }

    // Reports of a stream already replaced change nothing; the same report of the current
    // stream is obeyed.
    void staleReportsIgnored_data() {
        QTest::addColumn<QString>("report");
        QTest::newRow("error") << QStringLiteral("failed");
        QTest::newRow("end of stream") << QStringLiteral("ended");
        QTest::newRow("left playing") << QStringLiteral("paused");
        QTest::newRow("title") << QStringLiteral("tags");
    }
    void staleReportsIgnored() {
        QFETCH(QString, report);
        Rig rig;
        QVERIFY(rig.playing());
        const quint64 current = rig.engine->generation();
        QVERIFY(current > 0);
        QSignalSpy titles(rig.player.get(), &StreamPlayer::titleChanged);
        const auto send = [&](quint64 generation) {
            FakeEngine& e = *rig.engine;
            if (report == QLatin1String("failed")) Q_EMIT e.failed(generation, false);
            if (report == QLatin1String("ended")) Q_EMIT e.ended(generation);
            if (report == QLatin1String("paused")) Q_EMIT e.playingChanged(generation, false);
            if (report == QLatin1String("tags"))
                Q_EMIT e.tagsFound(generation,
                                   {QStringLiteral("&#27979;&#35797;歌手 - 新闻"), std::nullopt});
        };
        const qsizetype stagesBefore = rig.stages.size();
        send(current - 1);
        send(current + 1);
        rig.clock.advance(20000);
        QCOMPARE(rig.stages.size(), stagesBefore);
        QCOMPARE(rig.engine->generation(), current);
        QCOMPARE(titles.size(), 0);

        if (report == QLatin1String("paused")) {
            // Still counted as playing: a cushion running low pauses it.
            rig.engine->setPace(0.5);
            QVERIFY(rig.runUntil(Stage::Buffering, 5000));
            return;
        }
        send(current);
        if (report == QLatin1String("tags")) {
            QCOMPARE(titles.size(), 1);
            QCOMPARE(rig.player->artist(), QStringLiteral("测试歌手"));
            QCOMPARE(rig.player->title(), QStringLiteral("新闻"));
            rig.player->stop();
            QCOMPARE(titles.size(), 2);
            QCOMPARE(rig.player->title(), QString());
        } else {
            QCOMPARE(rig.player->stage(), Stage::Starting);
            QVERIFY(!rig.engine->isOpen());
        }
    }

    // A file played to its end stops (the last title cleared, nothing tried again); a live
    // stream whose server ends it is opened again after the first pause.
    void endOfStream_data() {
        QTest::addColumn<bool>("file");
        QTest::newRow("file") << true;
        QTest::newRow("live stream") << false;
    }
    void endOfStream() {
        QFETCH(bool, file);
        Rig rig;
        rig.server.file = file;
        QVERIFY(rig.playing());
        rig.engine->serverCloses();
        const qint64 closedAt = rig.clock.nowMs();
        if (file) {
            QVERIFY(rig.runUntil(Stage::Stopped, 5000));
            // What the cushion held played out first.
            QVERIFY(rig.clock.nowMs() - closedAt >= 500);
            rig.clock.advance(60000);
            QCOMPARE(rig.engine->opens.size(), 1);
            QCOMPARE(rig.player->stage(), Stage::Stopped);
        } else {
            QVERIFY(rig.runUntil(Stage::Starting, 5000));
            QVERIFY(rig.runUntil(Stage::Playing, StreamPlayer::kFirstRetryPauseMs + 500));
            QCOMPARE(rig.engine->opens.size(), 2);
        }
    }

    // A fade asked for while the station connects starts with the first sound and rises on a
    // cubic curve to full level; a new start plays at full level.
    void fadeFromFirstSound() {
        Rig rig;
        rig.server.burstMs = 0;
        rig.player->start(kStation);
        rig.player->fadeIn(4000);
        QCOMPARE(rig.player->streamVolume(), 0.0);
        QVERIFY(rig.runUntil(Stage::Playing, 5000));
        const qint64 soundAt = rig.clock.nowMs();
        QCOMPARE(rig.engine->volume(), 0.0);
        rig.clock.advance(2000);
        QVERIFY(qAbs(rig.engine->volume() - 0.125) < 0.01);  // (1/2)^3
        QVERIFY(rig.player->fading());
        rig.clock.advanceUntil([&] { return !rig.player->fading(); }, 3000);
        QVERIFY(rig.clock.nowMs() - soundAt >= 4000);
        QCOMPARE(rig.engine->volume(), 1.0);

        rig.player->fadeIn(4000);
        rig.player->start(kStation);
        QVERIFY(!rig.player->fading());
        QVERIFY(rig.runUntil(Stage::Playing, 5000));
        QCOMPARE(rig.engine->volume(), 1.0);
    }
};

QTEST_GUILESS_MAIN(PlaybackPolicyTest)
#include "tst_playbackpolicy.moc"
