// Recording what plays, from the local Icecast and HLS servers into the music folder that
// user-dirs.dirs names: the file's folder and name, its codec and length as gst-discoverer-1.0
// reads them, the sound going on undisturbed; a reconnect that continues into the same file;
// a switch of station that ends it; a full disk that ends it with the message and leaves a file
// that plays.
#include "fullfilesystem.h"
#include "monitorrecorder.h"
#include "playback/frmplayer.h"
#include "playback/medianames.h"
#include "playback/pipelineteardown.h"
#include "privatesink.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace {
const QString kPlaying = QStringLiteral("正在播放...");
const QString kStation = QStringLiteral("测试/电台");
const QString kSafeStation = QStringLiteral("测试_电台");

QString env(const char* name) {
    return qEnvironmentVariable(name);
}

// What gst-discoverer-1.0 reads in a file: the topology's audio line and the duration.
struct Discovered {
    QString codec;
    qint64 durationMs = -1;
};

Discovered discover(const QString& path) {
    QProcess discoverer;
    discoverer.start(QStringLiteral("gst-discoverer-1.0"), {path});
    Discovered found;
    if (!discoverer.waitForFinished(20000)) return found;
    const QString out = QString::fromUtf8(discoverer.readAllStandardOutput());
    const auto codec = QRegularExpression(QStringLiteral("audio #\\d+: (.+)")).match(out);
    if (codec.hasMatch()) found.codec = codec.captured(1).trimmed();
    const auto duration =
        QRegularExpression(QStringLiteral("Duration: (\\d+):(\\d\\d):(\\d\\d)\\.(\\d{3})"))
            .match(out);
    if (duration.hasMatch())
        found.durationMs =
            ((duration.captured(1).toLongLong() * 60 + duration.captured(2).toLongLong()) * 60 +
             duration.captured(3).toLongLong()) *
                1000 +
            duration.captured(4).toLongLong();
    return found;
}

// Points XDG_MUSIC_DIR at `folder` through a user-dirs.dirs of the test's own.
void setMusicFolder(const QTemporaryDir& config, const QString& folder) {
    QFile dirs(config.filePath(QStringLiteral("user-dirs.dirs")));
    QVERIFY(dirs.open(QIODevice::WriteOnly | QIODevice::Truncate));
    dirs.write("XDG_MUSIC_DIR=\"" + QFile::encodeName(folder) + "\"\n");
    dirs.close();
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    QCOMPARE(QStandardPaths::writableLocation(QStandardPaths::MusicLocation), folder);
}

// The last page of an Ogg file carries the end-of-stream flag once the muxer has finished it.
bool endsItsOggStream(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return false;
    const QByteArray data = file.readAll();
    const qsizetype last = data.lastIndexOf("OggS");
    constexpr char kEndOfStream = 0x04;
    return last >= 0 && last + 5 < data.size() && (data[last + 5] & kEndOfStream) != 0;
}

QStringList recordings(const QString& music) {
    return QDir(music + QStringLiteral("/Zuno收音机")).entryList(QDir::Files);
}
}  // namespace

class RecorderTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() {
        if (qEnvironmentVariableIsEmpty("ZUNO_TEST_SERVICES"))
            QSKIP("needs the real services of scripts/test-services.sh");
        // The test's sound is its own, so other tests may play beside it.
        QVERIFY(sink_.start(QStringLiteral("zuno_recorder")));
        QVERIFY(monitor_.start(sink_.monitor()));
        QVERIFY(config_.isValid());
    }
    void cleanupTestCase() { monitor_.stop(); }

    void recordsWithoutReencoding_data() {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("codec");
        QTest::addColumn<QString>("extension");
        QTest::addColumn<int>(
            "chunkMs");  // audio that arrives at once: an Ogg page, an HLS segment
        const QString ice = env("ZUNO_TEST_ICECAST");
        QTest::newRow("mp3") << ice + QStringLiteral("/tone.mp3")
                             << QStringLiteral("MPEG-1 Layer 3") << QStringLiteral("mp3") << 0;
        QTest::newRow("ogg vorbis") << ice + QStringLiteral("/tone.ogg") << QStringLiteral("Vorbis")
                                    << QStringLiteral("ogg") << 1000;
        QTest::newRow("ogg opus") << ice + QStringLiteral("/tone.opus") << QStringLiteral("Opus")
                                  << QStringLiteral("ogg") << 1000;
        QTest::newRow("hls aac") << env("ZUNO_TEST_WWW") + QStringLiteral("/hls/live.m3u8")
                                 << QStringLiteral("AAC") << QStringLiteral("aac") << 2000;
    }
    void recordsWithoutReencoding() {
        QFETCH(QString, address);
        QFETCH(QString, codec);
        QFETCH(QString, extension);
        QFETCH(int, chunkMs);
        QTemporaryDir music;
        setMusicFolder(config_, music.path() + QStringLiteral("/音乐"));
        QLabel label;
        Frmplayer player(&label);
        QVERIFY(player.startStation(address, medianames::windowsMedia()));
        QTRY_COMPARE_WITH_TIMEOUT(label.text(), kPlaying, 20000);
        QVERIFY(monitor_.waitForSound(10000));
        QTest::qWait(1000);  // past the server's burst on connect

        QSignalSpy finished(&player.recorder(), &Recorder::finished);
        const QDateTime startedAt = QDateTime::currentDateTime();
        QElapsedTimer wall;
        wall.start();
        QVERIFY2(player.startRecording(kStation), qPrintable(player.recorder().lastError()));
        // The recorder names its file once it is under way, which on a busy machine may come
        // after startRecording() returned.
        QTRY_VERIFY_WITH_TIMEOUT(!player.recorder().filePath().isEmpty(), 20000);
        const QDateTime returnedAt = QDateTime::currentDateTime();
        const qsizetype secondsBefore = monitor_.soundBySecond().size();
        const QString path = player.recorder().filePath();
        const QFileInfo file(path);
        QCOMPARE(file.absolutePath(), music.path() + QStringLiteral("/音乐/Zuno收音机"));
        const QString stamp = file.fileName().mid(kSafeStation.size() + 1, 19);
        QCOMPARE(file.fileName(),
                 kSafeStation + QLatin1Char(' ') + stamp + QLatin1Char('.') + extension);
        const QDateTime stampTime =
            QDateTime::fromString(stamp, QStringLiteral("yyyy-MM-dd HH-mm-ss"));
        // Named in the second the recording started, however long starting it took.
        QVERIFY2(stampTime.secsTo(startedAt) <= 1 &&
                     startedAt.secsTo(stampTime) <= 1 + startedAt.secsTo(returnedAt),
                 qPrintable(stamp));
        QTRY_VERIFY_WITH_TIMEOUT(label.toolTip().startsWith(QStringLiteral("正在录音 00:00:0")),
                                 10000);

        QTest::qWait(10000);
        const QList<bool> seconds = monitor_.soundBySecond().mid(secondsBefore);
        player.stopRecording();
        const qint64 wallMs = wall.elapsed();
        const qint64 recordedMs = player.recorder().recordedMs();
        // The stop does not wait for the file: it is complete once its end-of-stream is in.
        QVERIFY(!player.recording());
        QCOMPARE(finished.size(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 10000);
        QCOMPARE(finished[0][1].value<Recorder::End>(), Recorder::End::Stopped);
        QCOMPARE(finished[0][2].toString(), QStringLiteral("录音已保存：") + path);
        QVERIFY(!label.toolTip().contains(QStringLiteral("正在录音")));

        // The sound went on throughout, and still does.
        QVERIFY(seconds.size() >= 8);
        QVERIFY2(!seconds.contains(false), qPrintable(QString::number(seconds.count(false))));
        QCOMPARE(label.text(), kPlaying);
        QVERIFY(monitor_.waitForSound(10000));

        const Discovered found = discover(path);
        qInfo() << found.codec << found.durationMs << "ms in the file," << recordedMs
                << "ms recorded," << wallMs << "ms of wall time";
        QVERIFY2(found.codec.contains(codec), qPrintable(found.codec));
        QVERIFY2(qAbs(found.durationMs - recordedMs) <= recordedMs / 10,
                 qPrintable(QString::number(found.durationMs)));
        QVERIFY2(qAbs(found.durationMs - wallMs) <= wallMs / 10 + chunkMs,
                 qPrintable(QString::number(found.durationMs)));
        QCOMPARE(recordings(music.path() + QStringLiteral("/音乐")).size(), 1);
        player.WindowsMediaPlayer1().close();
    }

    // A format with no file of its own here (AC-3 in RealMedia) and a player that plays nothing
    // are refused with a message, and leave no file behind.
    void unrecordableStreamsAreRefused() {
        QTemporaryDir music;
        setMusicFolder(config_, music.path());
        QLabel label;
        Frmplayer player(&label);
        QVERIFY(!player.startRecording(kStation));
        QCOMPARE(player.recorder().lastError(), QStringLiteral("没有正在播放的电台，无法录音。"));
        QVERIFY(player.startStation(env("ZUNO_TEST_WWW") + QStringLiteral("/tone.rm"),
                                    medianames::realplay()));
        QTRY_COMPARE_WITH_TIMEOUT(label.text(), kPlaying, 20000);
        QVERIFY(!player.startRecording(kStation));
        QCOMPARE(player.recorder().lastError(), QStringLiteral("这个电台的音频格式不能录音。"));
        QVERIFY(!player.recording());
        QCOMPARE(recordings(music.path()), QStringList{});
        QCOMPARE(label.text(), kPlaying);
        player.RealAudio1().stop();
    }

    // Asked while the station still connects (as a scheduled recording asks): the recording
    // starts with the sound. A station stopped before its sound records nothing.
    void recordingAskedBeforeTheSound() {
        QTemporaryDir music;
        setMusicFolder(config_, music.path());
        QLabel label;
        Frmplayer player(&label);
        const QString mp3 = env("ZUNO_TEST_ICECAST") + QStringLiteral("/tone.mp3");
        QVERIFY(player.startStation(mp3, medianames::windowsMedia()));
        QVERIFY(player.startRecording(kStation));
        QVERIFY(player.recording());
        QVERIFY(!player.recorder().isRecording());
        QTRY_VERIFY_WITH_TIMEOUT(player.recorder().isRecording(), 20000);
        QCOMPARE(label.text(), kPlaying);
        const QString path = player.recorder().filePath();
        QTRY_VERIFY_WITH_TIMEOUT(player.recorder().recordedMs() >= 2000, 10000);
        QSignalSpy finished(&player.recorder(), &Recorder::finished);
        player.stopRecording();
        const qint64 recordedMs = player.recorder().recordedMs();
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 10000);
        const Discovered found = discover(path);
        QVERIFY2(found.codec.contains(QStringLiteral("MPEG-1 Layer 3")), qPrintable(found.codec));
        QVERIFY2(qAbs(found.durationMs - recordedMs) <= recordedMs / 10,
                 qPrintable(QString::number(found.durationMs)));

        QVERIFY(player.startStation(mp3, medianames::windowsMedia()));
        QVERIFY(player.startRecording(kStation));
        player.WindowsMediaPlayer1().close();
        QVERIFY(!player.recording());
        QCOMPARE(recordings(music.path()), QStringList{QFileInfo(path).fileName()});
    }

    // A stream that breaks every 3 s (badserver.py's /drop relaying the Icecast mount) is
    // reconnected; what comes after goes into the same file. Switching the station then ends
    // the recording.
    void reconnectContinuesIntoOneFile_data() {
        QTest::addColumn<QString>("mount");
        QTest::addColumn<QString>("codec");
        QTest::newRow("mp3") << QStringLiteral("/tone.mp3") << QStringLiteral("MPEG-1 Layer 3");
        QTest::newRow("ogg vorbis") << QStringLiteral("/tone.ogg") << QStringLiteral("Vorbis");
    }
    void reconnectContinuesIntoOneFile() {
        QFETCH(QString, mount);
        QFETCH(QString, codec);
        QProcess server;
        server.setProgram(QStringLiteral("python3"));
        server.setArguments({QStringLiteral(ZUNO_SOURCE_DIR "/tests/playback/badserver.py"),
                             env("ZUNO_TEST_ICECAST") + mount});
        server.start();
        QTRY_VERIFY_WITH_TIMEOUT(server.canReadLine(), 20000);
        const QByteArray line = server.readLine().trimmed();
        QVERIFY(line.startsWith("PORT "));
        const QString address =
            QStringLiteral("http://127.0.0.1:%1/drop").arg(QString::fromLatin1(line.mid(5)));

        QTemporaryDir music;
        setMusicFolder(config_, music.path());
        QLabel label;
        Frmplayer player(&label);
        QSignalSpy finished(&player.recorder(), &Recorder::finished);
        QVERIFY(player.startStation(address, medianames::windowsMedia()));
        QTRY_COMPARE_WITH_TIMEOUT(label.text(), kPlaying, 20000);
        QSignalSpy started(&player.recorder(), &Recorder::started);
        QVERIFY2(player.startRecording(kStation), qPrintable(player.recorder().lastError()));
        // A break just before the ask defers the start to the station's sound: the file is
        // named once the recorder has started.
        QTRY_COMPARE_WITH_TIMEOUT(started.size(), 1, 20000);
        const QString path = started[0][0].toString();
        QCOMPARE(player.recorder().filePath(), path);
        QTRY_VERIFY_WITH_TIMEOUT(label.text() != kPlaying, 15000);  // the break
        const qint64 beforeBreakMs = player.recorder().recordedMs();
        QTRY_COMPARE_WITH_TIMEOUT(label.text(), kPlaying, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(player.recorder().recordedMs() > beforeBreakMs + 2000, 10000);
        QVERIFY(player.recording());
        QCOMPARE(player.recorder().filePath(), path);

        QVERIFY(player.startStation(env("ZUNO_TEST_ICECAST") + QStringLiteral("/tone.ogg"),
                                    medianames::windowsMedia()));
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 10000);
        QCOMPARE(finished[0][1].value<Recorder::End>(), Recorder::End::StationEnded);
        QVERIFY(!player.recording());
        const qint64 recordedMs = player.recorder().recordedMs();
        const Discovered found = discover(path);
        qInfo() << found.durationMs << "ms in the file," << beforeBreakMs << "before the break,"
                << recordedMs << "recorded";
        QCOMPARE(recordings(music.path()), QStringList{QFileInfo(path).fileName()});
        QVERIFY2(found.codec.contains(codec), qPrintable(found.codec));
        QVERIFY2(qAbs(found.durationMs - recordedMs) <= recordedMs / 10,
                 qPrintable(QString::number(found.durationMs)));
        player.WindowsMediaPlayer1().close();
        server.kill();
        server.waitForFinished(5000);
    }

    // The schedule's recording, asked as the station is put on: Icecast's burst on connect
    // (4 s of MP3, up to 19 s of Ogg here) is past audio and stays out of the file, which holds
    // what was broadcast from the ask for exactly the length, and ends by itself.
    void windowRecordsTheBroadcastFromItsStart_data() {
        QTest::addColumn<QString>("mount");
        QTest::addColumn<QString>("codec");
        QTest::newRow("mp3") << QStringLiteral("/tone.mp3") << QStringLiteral("MPEG-1 Layer 3");
        QTest::newRow("ogg vorbis") << QStringLiteral("/tone.ogg") << QStringLiteral("Vorbis");
    }
    void windowRecordsTheBroadcastFromItsStart() {
        QFETCH(QString, mount);
        QFETCH(QString, codec);
        constexpr qint64 kLengthMs = 6000;
        QTemporaryDir music;
        setMusicFolder(config_, music.path());
        QLabel label;
        Frmplayer player(&label);
        QSignalSpy finished(&player.recorder(), &Recorder::finished);
        QVERIFY(player.startStation(env("ZUNO_TEST_ICECAST") + mount, medianames::windowsMedia()));
        QElapsedTimer sinceAsked;
        sinceAsked.start();
        QVERIFY(player.startRecording(kStation, QDateTime::currentDateTime(),
                                      std::chrono::milliseconds(kLengthMs)));
        QVERIFY(player.recording());
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 60000);
        // The last second of the window cannot have arrived before it was broadcast: a file
        // filled from the burst would end within a moment of the ask.
        const qint64 endedAfterMs = sinceAsked.elapsed();
        const QString path = finished[0][0].toString();
        QCOMPARE(finished[0][1].value<Recorder::End>(), Recorder::End::Stopped);
        QCOMPARE(finished[0][2].toString(), QStringLiteral("录音已保存：") + path);
        QVERIFY(!player.recording());
        QCOMPARE(label.text(), kPlaying);  // the station plays on; the schedule stops it

        const Discovered found = discover(path);
        qInfo() << found.durationMs << "ms in the file, ended" << endedAfterMs
                << "ms after the ask";
        QVERIFY2(found.codec.contains(codec), qPrintable(found.codec));
        QVERIFY2(qAbs(found.durationMs - kLengthMs) <= 1000,
                 qPrintable(QString::number(found.durationMs)));
        QVERIFY2(endedAfterMs >= kLengthMs - 1000, qPrintable(QString::number(endedAfterMs)));
        QCOMPARE(recordings(music.path()), QStringList{QFileInfo(path).fileName()});
        player.WindowsMediaPlayer1().close();
    }

    // Stopped before the window's audio came (the station gave up, the user stopped it): no
    // empty file is left, and the end says nothing was recorded.
    void windowStoppedBeforeItsAudioLeavesNoFile() {
        QTemporaryDir music;
        setMusicFolder(config_, music.path());
        QLabel label;
        Frmplayer player(&label);
        QSignalSpy finished(&player.recorder(), &Recorder::finished);
        QVERIFY(player.startStation(env("ZUNO_TEST_ICECAST") + QStringLiteral("/tone.mp3"),
                                    medianames::windowsMedia()));
        // A window an hour ahead: the station plays, the file is made, nothing is due yet.
        QVERIFY(player.startRecording(kStation, QDateTime::currentDateTime().addSecs(3600),
                                      std::chrono::minutes(1)));
        QTRY_VERIFY_WITH_TIMEOUT(player.recorder().isRecording(), 20000);
        QCOMPARE(recordings(music.path()).size(), 1);
        player.stopRecording();
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 10000);
        QCOMPARE(finished[0][2].toString(), QStringLiteral("录音已停止，没有录下任何内容。"));
        QCOMPARE(recordings(music.path()), QStringList{});
        player.WindowsMediaPlayer1().close();
    }

    // A new recording started while the last one's file is still being finished: each file
    // gets its own end, once, and both are complete.
    void recordingAgainWhileTheLastIsFinished() {
        QTemporaryDir music;
        setMusicFolder(config_, music.path());
        QLabel label;
        Frmplayer player(&label);
        QSignalSpy finished(&player.recorder(), &Recorder::finished);
        QVERIFY(player.startStation(env("ZUNO_TEST_ICECAST") + QStringLiteral("/tone.ogg"),
                                    medianames::windowsMedia()));
        QTRY_COMPARE_WITH_TIMEOUT(label.text(), kPlaying, 20000);
        QStringList paths;
        QList<qint64> recordedMs;
        for (int i = 0; i < 2; ++i) {
            QVERIFY2(player.startRecording(kStation), qPrintable(player.recorder().lastError()));
            QTRY_VERIFY_WITH_TIMEOUT(player.recorder().recordedMs() >= 2000, 20000);
            paths << player.recorder().filePath();
            recordedMs << player.recorder().recordedMs();
            player.stopRecording();
        }
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 2, 20000);
        QVERIFY(paths[0] != paths[1]);
        for (int i = 0; i < 2; ++i) {
            QCOMPARE(finished[i][0].toString(), paths[i]);
            QCOMPARE(finished[i][1].value<Recorder::End>(), Recorder::End::Stopped);
            const Discovered found = discover(paths[i]);
            QVERIFY2(found.codec.contains(QStringLiteral("Vorbis")), qPrintable(found.codec));
            QVERIFY2(found.durationMs >= recordedMs[i] * 9 / 10,
                     qPrintable(QString::number(found.durationMs)));
        }
        player.WindowsMediaPlayer1().close();
    }

    // The program ending while it records still leaves an Ogg file with its last page written:
    // ended at once (the main window's close) the moment the player says its files are
    // complete, nothing else run in between; or by the player window going, as the
    // application's end then waits for the teardown worker.
    void endOfTheProgramFinalisesTheFile_data() {
        QTest::addColumn<bool>("atOnce");
        QTest::newRow("ended at once") << true;
        QTest::newRow("player window goes") << false;
    }
    void endOfTheProgramFinalisesTheFile() {
        QFETCH(bool, atOnce);
        QTemporaryDir music;
        setMusicFolder(config_, music.path());
        QString path;
        qint64 recordedMs = 0;
        {
            QLabel label;
            Frmplayer player(&label);
            QVERIFY(player.startStation(env("ZUNO_TEST_ICECAST") + QStringLiteral("/tone.ogg"),
                                        medianames::windowsMedia()));
            QTRY_COMPARE_WITH_TIMEOUT(label.text(), kPlaying, 20000);
            QVERIFY(player.startRecording(kStation));
            QTRY_VERIFY_WITH_TIMEOUT(!player.recorder().filePath().isEmpty(), 20000);
            path = player.recorder().filePath();
            QTRY_VERIFY_WITH_TIMEOUT(player.recorder().recordedMs() >= 3000, 10000);
            recordedMs = player.recorder().recordedMs();
            if (atOnce) {
                int ends = 0;
                bool complete = false;
                // Read where the process would end, before anything else runs: the file's last
                // Ogg page ends the stream.
                const auto end = [&] {
                    ++ends;
                    complete = endsItsOggStream(path);
                };
                if (player.finishRecordingForExit(end)) end();
                QVERIFY(!player.recording());
                QTRY_COMPARE_WITH_TIMEOUT(ends, 1, 20000);
                QVERIFY(complete);
            }
        }
        if (!atOnce) QVERIFY(gstreamer::teardown::drain(20000));
        const Discovered found = discover(path);
        QVERIFY2(found.codec.contains(QStringLiteral("Vorbis")), qPrintable(found.codec));
        QVERIFY2(found.durationMs >= recordedMs * 9 / 10,
                 qPrintable(QString::number(found.durationMs)));
    }

    // The music folder on a small tmpfs: the disk fills while recording, the recording ends
    // with the message, the sound goes on, and the file plays up to that point.
    void fullDiskEndsRecordingAndKeepsTheFile_data() {
        QTest::addColumn<QString>("mount");
        QTest::addColumn<QString>("codec");
        QTest::addColumn<int>("diskKiB");  // a few seconds of the stream
        QTest::newRow("mp3") << QStringLiteral("/tone.mp3") << QStringLiteral("MPEG-1 Layer 3")
                             << 32;
        QTest::newRow("ogg vorbis")
            << QStringLiteral("/tone.ogg") << QStringLiteral("Vorbis") << 16;
    }
    void fullDiskEndsRecordingAndKeepsTheFile() {
        QFETCH(QString, mount);
        QFETCH(QString, codec);
        QFETCH(int, diskKiB);
        FullFilesystem disk(diskKiB * 1024);
        if (!disk.refusal().isEmpty()) QSKIP(qPrintable(disk.refusal()));
        setMusicFolder(config_, disk.path());
        QLabel label;
        Frmplayer player(&label);
        QSignalSpy finished(&player.recorder(), &Recorder::finished);
        QVERIFY(player.startStation(env("ZUNO_TEST_ICECAST") + mount, medianames::windowsMedia()));
        QTRY_COMPARE_WITH_TIMEOUT(label.text(), kPlaying, 20000);
        QVERIFY2(player.startRecording(kStation), qPrintable(player.recorder().lastError()));
        QTRY_VERIFY_WITH_TIMEOUT(!player.recorder().filePath().isEmpty(), 20000);
        const QString path = player.recorder().filePath();
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 40000);
        QCOMPARE(finished[0][1].value<Recorder::End>(), Recorder::End::DiskFull);
        QCOMPARE(finished[0][2].toString(),
                 QStringLiteral("磁盘已满，录音已停止，已录下的部分保存在：") + path);
        QVERIFY(!player.recording());
        QCOMPARE(label.text(), kPlaying);
        QVERIFY(monitor_.waitForSound(10000));

        const Discovered found = discover(path);
        qInfo() << QFileInfo(path).size() << "bytes," << found.durationMs << "ms in the file";
        QVERIFY2(found.codec.contains(codec), qPrintable(found.codec));
        QVERIFY2(found.durationMs >= 1000, qPrintable(QString::number(found.durationMs)));
        player.WindowsMediaPlayer1().close();
    }

    // A disk full before the first byte: the recording ends at once, no empty file stays,
    // and the message says that nothing was recorded.
    void fullDiskFromTheStartLeavesNoFile_data() {
        QTest::addColumn<QString>("mount");
        QTest::newRow("mp3") << QStringLiteral("/tone.mp3");
        QTest::newRow("ogg vorbis") << QStringLiteral("/tone.ogg");
    }
    void fullDiskFromTheStartLeavesNoFile() {
        QFETCH(QString, mount);
        FullFilesystem disk(64 * 1024);
        if (!disk.refusal().isEmpty()) QSKIP(qPrintable(disk.refusal()));
        setMusicFolder(config_, disk.path());
        QVERIFY(QDir().mkpath(disk.filePath(QStringLiteral("Zuno收音机"))));
        QVERIFY(disk.fill());
        QLabel label;
        Frmplayer player(&label);
        QSignalSpy finished(&player.recorder(), &Recorder::finished);
        QVERIFY(player.startStation(env("ZUNO_TEST_ICECAST") + mount, medianames::windowsMedia()));
        QTRY_COMPARE_WITH_TIMEOUT(label.text(), kPlaying, 20000);
        QVERIFY2(player.startRecording(kStation), qPrintable(player.recorder().lastError()));
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 40000);
        QCOMPARE(finished[0][1].value<Recorder::End>(), Recorder::End::DiskFull);
        QCOMPARE(finished[0][2].toString(), QStringLiteral("磁盘已满，没有录下任何内容。"));
        QVERIFY(!QFile::exists(finished[0][0].toString()));
        QCOMPARE(recordings(disk.path()), QStringList{});
        QCOMPARE(label.text(), kPlaying);
        player.WindowsMediaPlayer1().close();
    }

private:
    PrivateSink sink_;
    MonitorRecorder monitor_;
    QTemporaryDir config_;
};

QTEST_MAIN(RecorderTest)
#include "tst_recorder.moc"
