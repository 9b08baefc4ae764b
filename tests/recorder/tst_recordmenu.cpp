// The main window's "开始录音" and "停止录音": enabled only when they can act, the time recorded
// in the status line's tooltip and in the desktop's metadata (xesam:comment, read by
// playerctl), and the notice that names the file when the recording ends, by the menu or by
// stopping the station.
#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include "catalogue.h"
#include "mainwindow/frmmain.h"
#include "platform/timetext.h"
#include "playback/frmplayer.h"
#include "playback/medianames.h"
#include "playerctl.h"
#include "programparts.h"
#include "programseams.h"
#include "schedule/frmtime.h"
#include "schedule/recordingschedule.h"

namespace {
const QString kStation = QStringLiteral("本地/测试台");
const QString kSameAddress = QStringLiteral("同址二台");  // kStation's address, another entry
}  // namespace

class RecordMenuTest : public QObject {
    Q_OBJECT
private:
    QTemporaryDir dir_;
    QTemporaryDir music_;
    fixtures::ProgramSeams seams_;

    // Opens the menu as a right click would, and reads its two entries.
    static std::pair<bool, bool> entries(frmmain& w) {
        QMenu* menu = w.contextMenu();
        Q_EMIT menu->aboutToShow();
        const auto* start = menu->findChild<QAction*>(QStringLiteral("startRecording"));
        const auto* stop = menu->findChild<QAction*>(QStringLiteral("stopRecording"));
        return {start && start->isEnabled(), stop && stop->isEnabled()};
    }
    QString recordingFolder() const { return music_.path() + QStringLiteral("/Zuno收音机"); }
    // The file got audio: the recording runs, not only waits for the sound, and wrote some.
    // (While it waits, recordedMs() still tells the last file's length.)
    static bool fileGotAudio(frmmain& w) {
        return w.player().recorder().isRecording() && w.player().recorder().recordedMs() > 0;
    }

private Q_SLOTS:
    void initTestCase() {
        if (qEnvironmentVariableIsEmpty("ZUNO_TEST_SERVICES")) QSKIP("needs ./test.sh services");
        seams_.install(dir_.path());
        QVERIFY(fixtures::makeCatalogue(
            dir_.filePath(QStringLiteral("radio.mdb")),
            {{kStation,
              qEnvironmentVariable("ZUNO_TEST_ICECAST") + QStringLiteral("/tone.mp3"),
              medianames::windowsMedia(),
              {}},
             {kSameAddress,
              qEnvironmentVariable("ZUNO_TEST_ICECAST") + QStringLiteral("/tone.mp3"),
              medianames::windowsMedia(),
              {}}}));
        QFile dirs(dir_.filePath(QStringLiteral("user-dirs.dirs")));
        QVERIFY(dirs.open(QIODevice::WriteOnly));
        dirs.write("XDG_MUSIC_DIR=\"" + QFile::encodeName(music_.path()) + "\"\n");
        dirs.close();
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir_.path()));
    }
    void init() { seams_.clear(); }

    void menuRecordsAndNamesTheFile() {
        ProgramParts program;
        frmmain& w = program.main();
        QVERIFY(w.Load());
        QTRY_VERIFY_WITH_TIMEOUT(w.isLoaded(), 20000);
        QCOMPARE(entries(w), std::make_pair(false, false));
        w.Combo1->setEditText(kStation);
        w.play_Click();
        QTRY_COMPARE_WITH_TIMEOUT(w.Label3->text(), QStringLiteral("正在播放..."), 20000);
        // The status reads so from the first buffering on; recording needs the sound itself.
        QTRY_VERIFY_WITH_TIMEOUT(w.player().playing(), 20000);
        QCOMPARE(entries(w), std::make_pair(true, false));

        w.contextMenu()->findChild<QAction*>(QStringLiteral("startRecording"))->trigger();
        QCOMPARE(seams_.messages, QStringList{});
        QCOMPARE(entries(w), std::make_pair(false, true));
        const QStringList files = QDir(recordingFolder()).entryList(QDir::Files);
        QCOMPARE(files.size(), 1);
        QVERIFY2(files[0].startsWith(QStringLiteral("本地_测试台 ")), qPrintable(files[0]));
        const QRegularExpression counting(QStringLiteral("^正在录音 00:00:0[1-9]"));
        QTRY_VERIFY_WITH_TIMEOUT(counting.match(w.Label3->toolTip()).hasMatch(), 10000);
        if (!QStandardPaths::findExecutable(QStringLiteral("playerctl")).isEmpty())
            QTRY_VERIFY_WITH_TIMEOUT(
                counting
                    .match(playerctl({QStringLiteral("metadata"), QStringLiteral("xesam:comment")}))
                    .hasMatch(),
                10000);

        w.contextMenu()->findChild<QAction*>(QStringLiteral("stopRecording"))->trigger();
        const QString path = recordingFolder() + QLatin1Char('/') + files[0];
        QTRY_COMPARE_WITH_TIMEOUT(seams_.messages,
                                  QStringList{QStringLiteral("录音已保存：") + path}, 10000);
        QCOMPARE(entries(w), std::make_pair(true, false));
        QVERIFY(!w.Label3->toolTip().contains(QStringLiteral("正在录音")));
        QCOMPARE(w.Label3->text(), QStringLiteral("正在播放..."));
        QVERIFY(QFileInfo(path).size() > 0);

        // Stopping the station ends a recording too. A file that got no audio is removed, so the
        // stop waits for the first.
        seams_.clear();
        w.startRecording();
        QVERIFY(w.player().recording());
        QTRY_VERIFY_WITH_TIMEOUT(fileGotAudio(w), 10000);
        w.play_Click();
        QCOMPARE(w.isplaying, short(0));
        QVERIFY(!w.player().recording());
        QTRY_COMPARE_WITH_TIMEOUT(seams_.messages.size(), 1, 10000);
        QVERIFY(seams_.messages[0].startsWith(QStringLiteral("录音已保存：") + recordingFolder()));
        QCOMPARE(entries(w), std::make_pair(false, false));
        QCOMPARE(QDir(recordingFolder()).entryList(QDir::Files).size(), 2);

        // Closing the player while it records: the window goes at once, and the process ends
        // once the file is finalised, with no notice about it. Asked to close again meanwhile
        // (the desktop's quit, the updater), it asks nothing more.
        w.play_Click();
        QTRY_COMPARE_WITH_TIMEOUT(w.Label3->text(), QStringLiteral("正在播放..."), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(w.player().playing(), 20000);
        w.startRecording();
        QVERIFY(w.player().recording());
        QTRY_VERIFY_WITH_TIMEOUT(fileGotAudio(w), 10000);
        seams_.clear();
        seams_.answer = platform::MessageAnswer::Yes;
        QVERIFY(w.requestClose());
        QVERIFY(!w.player().recording());
        QVERIFY(!w.isVisible());
        QCOMPARE(seams_.ended, 0);  // the file's end-of-stream reaches it from the event loop
        QVERIFY(w.requestClose());
        QTRY_COMPARE_WITH_TIMEOUT(seams_.ended, 1, 10000);
        QCoreApplication::processEvents();  // a notice queued with the file's end would show now
        QCOMPARE(seams_.messages, QStringList{QStringLiteral("收音机正在播放，你确定要退出吗？")});
        QCOMPARE(QDir(recordingFolder()).entryList(QDir::Files).size(), 3);
        seams_.answer = platform::MessageAnswer::Ok;
    }

    // A scheduled recording without sound, fired and ended by the schedule's tick on the test's
    // clock: the station plays silent, one file is written and named, the notice names it at
    // the end, and the file decodes as the station's MP3.
    void scheduledRecordingWritesAFile() {
        const QDate today(2026, 12, 13);
        QTime now(6, 59, 59);
        platform::setDateForTesting([&] { return today; });
        platform::setClockForTesting([&] { return now; }, QStringLiteral("HH:mm:ss"));
        const auto restore = qScopeGuard([] {
            platform::setDateForTesting({});
            platform::setClockForTesting({});
        });
        RecordingItem item;
        item.radioname = kStation;
        item.start = QTime(7, 0);
        item.minutes = 1;
        item.sound = false;
        QVERIFY(RecordingStore(dir_.filePath(QStringLiteral("radio.mdb"))).insert(item));
        const QStringList before = QDir(recordingFolder()).entryList(QDir::Files);

        ProgramParts program;

        frmmain& w = program.main();
        QVERIFY(w.Load());
        QTRY_VERIFY_WITH_TIMEOUT(w.isLoaded(), 20000);
        frmtime& schedule = w.timeWindow();
        QVERIFY(!schedule.isVisible());
        schedule.Timer1_Timer();
        QVERIFY(!w.player().recording());
        now = QTime(7, 0);
        schedule.Timer1_Timer();
        QVERIFY(w.player().recording());
        QCOMPARE(w.player().streamVolume(), 0.0);
        const QRegularExpression counting(QStringLiteral("^正在录音 00:00:0[3-9]"));
        QTRY_VERIFY_WITH_TIMEOUT(counting.match(w.Label3->toolTip()).hasMatch(), 20000);
        QStringList files = QDir(recordingFolder()).entryList(QDir::Files);
        for (const QString& old : before) files.removeAll(old);
        QCOMPARE(files.size(), 1);
        QVERIFY2(files[0].startsWith(QStringLiteral("本地_测试台 ")), qPrintable(files[0]));

        now = QTime(7, 1, RecordingSchedule::kTailSeconds);
        schedule.Timer1_Timer();
        QVERIFY(!w.player().recording());
        QCOMPARE(w.isplaying, short(0));
        const QString path = recordingFolder() + QLatin1Char('/') + files[0];
        QTRY_COMPARE_WITH_TIMEOUT(seams_.messages,
                                  QStringList{QStringLiteral("录音已保存：") + path}, 10000);
        QProcess discoverer;
        discoverer.start(QStringLiteral("gst-discoverer-1.0"), {path});
        QVERIFY(discoverer.waitForFinished(20000));
        const QString out = QString::fromUtf8(discoverer.readAllStandardOutput());
        QVERIFY2(out.contains(QStringLiteral("MPEG-1 Layer 3")), qPrintable(out));
    }

    // The second of two entries sharing one address: the file is named after the one played.
    void fileIsNamedAfterTheStationPlayed() {
        ProgramParts program;
        frmmain& w = program.main();
        QVERIFY(w.Load());
        QTRY_VERIFY_WITH_TIMEOUT(w.isLoaded(), 20000);
        w.Combo1->setEditText(kSameAddress);
        w.play_Click();
        QTRY_COMPARE_WITH_TIMEOUT(w.Label3->text(), QStringLiteral("正在播放..."), 20000);
        // The status reads so from the first buffering on; recording needs the sound itself.
        QTRY_VERIFY_WITH_TIMEOUT(w.player().playing(), 20000);
        const QStringList before = QDir(recordingFolder()).entryList(QDir::Files);
        QCOMPARE(entries(w), std::make_pair(true, false));
        w.contextMenu()->findChild<QAction*>(QStringLiteral("startRecording"))->trigger();
        QCOMPARE(seams_.messages, QStringList{});
        QStringList files = QDir(recordingFolder()).entryList(QDir::Files);
        for (const QString& old : before) files.removeAll(old);
        QCOMPARE(files.size(), 1);
        QVERIFY2(files[0].startsWith(kSameAddress + QLatin1Char(' ')), qPrintable(files[0]));
        // A file that got no audio is removed: the stop waits for the first.
        QTRY_VERIFY_WITH_TIMEOUT(fileGotAudio(w), 10000);
        w.play_Click();
        QTRY_COMPARE_WITH_TIMEOUT(seams_.messages.size(), 1, 5000);
        QVERIFY(seams_.messages[0].contains(files[0]));
    }

    // The user stops a scheduled recording's station and starts the same station again: it is
    // the user's now, so the end of the scheduled time leaves it playing.
    void stationRestartedByTheUserOutlivesTheSchedule() {
        const QDate today(2026, 12, 14);
        QTime now(7, 59, 59);
        platform::setDateForTesting([&] { return today; });
        platform::setClockForTesting([&] { return now; }, QStringLiteral("HH:mm:ss"));
        const auto restore = qScopeGuard([] {
            platform::setDateForTesting({});
            platform::setClockForTesting({});
        });
        RecordingItem item;
        item.radioname = kSameAddress;
        item.start = QTime(8, 0);
        item.date = today;
        item.minutes = 1;
        QVERIFY(RecordingStore(dir_.filePath(QStringLiteral("radio.mdb"))).insert(item));

        ProgramParts program;

        frmmain& w = program.main();
        QVERIFY(w.Load());
        QTRY_VERIFY_WITH_TIMEOUT(w.isLoaded(), 20000);
        frmtime& schedule = w.timeWindow();
        schedule.Timer1_Timer();
        now = QTime(8, 0);
        schedule.Timer1_Timer();
        QVERIFY(w.player().recording());
        QCOMPARE(w.player().station().name, kSameAddress);
        QCOMPARE(w.player().station().origin, Station::Origin::Schedule);
        QTRY_VERIFY_WITH_TIMEOUT(w.player().recorder().isRecording(), 20000);

        w.play_Click();  // stops it, and the recording with it
        QCOMPARE(w.isplaying, short(0));
        QTRY_COMPARE_WITH_TIMEOUT(seams_.messages.size(), 1, 5000);
        w.Combo1->setEditText(kSameAddress);
        w.play_Click();
        QCOMPARE(w.isplaying, short(1));
        QTRY_COMPARE_WITH_TIMEOUT(w.Label3->text(), QStringLiteral("正在播放..."), 20000);

        now = QTime(8, 1);
        schedule.Timer1_Timer();
        QCOMPARE(w.isplaying, short(1));
        QCOMPARE(w.player().station().origin, Station::Origin::Catalogue);
        QVERIFY(w.player().playing());
        w.play_Click();
    }

    // A music folder that cannot be made (a file stands where a folder should be): the notice
    // names it, nothing records, the station plays on.
    void folderThatCannotBeMadeIsNamed() {
        QTemporaryDir config;
        QFile blocker(config.filePath(QStringLiteral("file")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        const QString music = blocker.fileName() + QStringLiteral("/音乐");
        QFile dirs(config.filePath(QStringLiteral("user-dirs.dirs")));
        QVERIFY(dirs.open(QIODevice::WriteOnly));
        dirs.write("XDG_MUSIC_DIR=\"" + QFile::encodeName(music) + "\"\n");
        dirs.close();
        const QByteArray before = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
        const auto restore = qScopeGuard([&] { qputenv("XDG_CONFIG_HOME", before); });

        ProgramParts program;

        frmmain& w = program.main();
        QVERIFY(w.Load());
        QTRY_VERIFY_WITH_TIMEOUT(w.isLoaded(), 20000);
        w.Combo1->setEditText(kStation);
        w.play_Click();
        QTRY_COMPARE_WITH_TIMEOUT(w.Label3->text(), QStringLiteral("正在播放..."), 20000);
        // The status reads so from the first buffering on; recording needs the sound itself.
        QTRY_VERIFY_WITH_TIMEOUT(w.player().playing(), 20000);
        QCOMPARE(entries(w), std::make_pair(true, false));
        w.contextMenu()->findChild<QAction*>(QStringLiteral("startRecording"))->trigger();
        QCOMPARE(seams_.messages,
                 QStringList{QStringLiteral("无法在“%1”中建立录音文件，录音没有开始。")
                                 .arg(music + QStringLiteral("/Zuno收音机"))});
        QVERIFY(!w.player().recording());
        QCOMPARE(entries(w), std::make_pair(true, false));
        QCOMPARE(w.Label3->text(), QStringLiteral("正在播放..."));
        w.play_Click();
    }
};

QTEST_MAIN(RecordMenuTest)
#include "tst_recordmenu.moc"
