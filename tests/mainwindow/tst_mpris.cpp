// The player on the session bus: playerctl plays, stops and reads the status and metadata of
// the main window running in this process, as media keys would. The status follows the engine:
// Playing only while sound plays, Stopped once a station is given up.
#include <QComboBox>
#include <QLabel>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include "catalogue.h"
#include "mainwindow/frmmain.h"
#include "playback/frmplayer.h"
#include "playback/medianames.h"
#include "playerctl.h"
#include "programparts.h"
#include "programseams.h"

namespace {
// Changes the title of the local Icecast's MP3 mount, as a station's playout does.
bool setIcecastTitle(const QString& song) {
    QProcess curl;
    curl.start(QStringLiteral("curl"),
               {QStringLiteral("-sf"), QStringLiteral("-u"),
                QStringLiteral("admin:") + qEnvironmentVariable("ZUNO_TEST_ICECAST_ADMIN"),
                QStringLiteral("-G"), QStringLiteral("--data-urlencode"),
                QStringLiteral("mount=/tone.mp3"), QStringLiteral("--data-urlencode"),
                QStringLiteral("mode=updinfo"), QStringLiteral("--data-urlencode"),
                QStringLiteral("song=") + song, QStringLiteral("--data-urlencode"),
                QStringLiteral("charset=UTF-8"),
                qEnvironmentVariable("ZUNO_TEST_ICECAST") + QStringLiteral("/admin/metadata")});
    return curl.waitForFinished(10000) && curl.exitCode() == 0;
}

}  // namespace

class TestMpris : public QObject {
    Q_OBJECT
private:
    QTemporaryDir dir_;
    fixtures::ProgramSeams seams_;

private Q_SLOTS:
    void initTestCase() {
        if (qEnvironmentVariableIsEmpty("ZUNO_TEST_SERVICES")) QSKIP("needs ./test.sh services");
        if (QStandardPaths::findExecutable(QStringLiteral("playerctl")).isEmpty())
            QSKIP("playerctl not installed");
        seams_.install(dir_.path());
        QVERIFY(fixtures::makeCatalogue(
            dir_.filePath(QStringLiteral("radio.mdb")),
            {{QStringLiteral("本地测试台"),
              qEnvironmentVariable("ZUNO_TEST_ICECAST") + QStringLiteral("/tone.mp3"),
              medianames::windowsMedia(),
              {}},
             {QStringLiteral("失效台"),
              qEnvironmentVariable("ZUNO_TEST_ICECAST") + QStringLiteral("/no-such-mount.mp3"),
              medianames::windowsMedia(),
              {}},
             // Two entries of one address (a stream without titles of its own).
             {QStringLiteral("同址一台"),
              qEnvironmentVariable("ZUNO_TEST_ICECAST") + QStringLiteral("/tone.ogg"),
              medianames::windowsMedia(),
              {}},
             {QStringLiteral("同址二台"),
              qEnvironmentVariable("ZUNO_TEST_ICECAST") + QStringLiteral("/tone.ogg"),
              medianames::realplay(),
              {}}}));
    }

    void playStopStatusAndMetadata() {
        ProgramParts program;
        frmmain& w = program.main();
        QVERIFY(w.Load());
        QTRY_VERIFY_WITH_TIMEOUT(w.isLoaded(), 20000);
        QTRY_COMPARE_WITH_TIMEOUT(playerctl({QStringLiteral("status")}), QStringLiteral("Stopped"),
                                  10000);

        // Nothing chosen: play acts like the play button and names the problem.
        playerctl({QStringLiteral("play")});
        QCOMPARE(seams_.messages, QStringList{QStringLiteral("错误电台名称")});
        QCOMPARE(w.isplaying, short(0));

        w.Combo1->setEditText(QStringLiteral("本地测试台"));
        playerctl({QStringLiteral("play")});
        QCOMPARE(w.isplaying, short(1));
        QTRY_COMPARE_WITH_TIMEOUT(playerctl({QStringLiteral("status")}), QStringLiteral("Playing"),
                                  10000);
        QCOMPARE(w.Label3->text(), QStringLiteral("正在播放..."));
        QCOMPARE(playerctl({QStringLiteral("metadata"), QStringLiteral("xesam:album")}),
                 QStringLiteral("本地测试台"));
        // The stream's own title, as the station's playout sets it.
        const QString song =
            QStringLiteral("测试歌手 - 晚间新闻 %1").arg(QCoreApplication::applicationPid());
        QVERIFY(setIcecastTitle(song));
        QTRY_COMPARE_WITH_TIMEOUT(
            playerctl({QStringLiteral("metadata"), QStringLiteral("xesam:title")}),
            QStringLiteral("晚间新闻 %1").arg(QCoreApplication::applicationPid()), 20000);
        QCOMPARE(playerctl({QStringLiteral("metadata"), QStringLiteral("xesam:artist")}),
                 QStringLiteral("测试歌手"));
        QVERIFY(
            !playerctl({QStringLiteral("metadata"), QStringLiteral("mpris:trackid")}).isEmpty());

        playerctl({QStringLiteral("pause")});  // a live stream stops
        QCOMPARE(w.isplaying, short(0));
        QTRY_COMPARE_WITH_TIMEOUT(playerctl({QStringLiteral("status")}), QStringLiteral("Stopped"),
                                  10000);

        playerctl({QStringLiteral("play-pause")});
        QCOMPARE(w.isplaying, short(1));
        playerctl({QStringLiteral("stop")});
        QCOMPARE(w.isplaying, short(0));
        QCOMPARE(w.Combo1->isEnabled(), true);
    }

    // Two catalogue entries share one address: the desktop and the status line's tooltip name
    // the one chosen, on either component.
    void stationSharingAnAddressIsNamedAsChosen_data() {
        QTest::addColumn<QString>("name");
        QTest::newRow("the second entry") << QStringLiteral("同址二台");
        QTest::newRow("the first entry") << QStringLiteral("同址一台");
    }
    void stationSharingAnAddressIsNamedAsChosen() {
        QFETCH(QString, name);
        ProgramParts program;
        frmmain& w = program.main();
        QVERIFY(w.Load());
        QTRY_VERIFY_WITH_TIMEOUT(w.isLoaded(), 20000);
        w.Combo1->setEditText(name);
        w.play_Click();
        QTRY_COMPARE_WITH_TIMEOUT(playerctl({QStringLiteral("status")}), QStringLiteral("Playing"),
                                  20000);
        QTRY_COMPARE_WITH_TIMEOUT(
            playerctl({QStringLiteral("metadata"), QStringLiteral("xesam:title")}), name, 10000);
        QCOMPARE(playerctl({QStringLiteral("metadata"), QStringLiteral("xesam:album")}), name);
        QCOMPARE(w.Label3->toolTip(), name);
        w.play_Click();
        QCOMPARE(w.isplaying, short(0));
        QTRY_COMPARE_WITH_TIMEOUT(w.Label3->toolTip(), QString(), 5000);
    }

    // A station the engine gives up: the status line says so and the desktop hears Stopped,
    // while isplaying and the pickers stay, so the next press of play stops.
    void failedStationReportsStopped() {
        ProgramParts program;
        frmmain& w = program.main();
        QVERIFY(w.Load());
        QTRY_VERIFY_WITH_TIMEOUT(w.isLoaded(), 20000);
        w.Combo1->setEditText(QStringLiteral("失效台"));
        w.play_Click();
        QCOMPARE(w.isplaying, short(1));
        QTRY_COMPARE_WITH_TIMEOUT(w.Label3->text(), QStringLiteral("无法播放该电台"), 20000);
        QTRY_COMPARE_WITH_TIMEOUT(playerctl({QStringLiteral("status")}), QStringLiteral("Stopped"),
                                  10000);
        QCOMPARE(w.isplaying, short(1));
        QVERIFY(!w.Combo1->isEnabled());
        w.play_Click();
        QCOMPARE(w.isplaying, short(0));
        QCOMPARE(w.Label3->text(), medianames::stopped());
        QVERIFY(w.Combo1->isEnabled());
    }
};

QTEST_MAIN(TestMpris)
#include "tst_mpris.moc"
