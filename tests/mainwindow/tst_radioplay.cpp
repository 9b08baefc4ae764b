// The play button through the main window: lookup by name, which component plays, the pickers,
// the flag, the messages; and a real stream from the local Icecast heard at the null sink.
#include <QComboBox>
#include <QLabel>
#include <QTemporaryDir>
#include <QtTest>

#include "catalogue.h"
#include "mainwindow/frmmain.h"
#include "monitorrecorder.h"
#include "playback/frmplayer.h"
#include "playback/medianames.h"
#include "programparts.h"
#include "programseams.h"

namespace {
const QString kWmp = medianames::windowsMedia();
const QString kReal = medianames::realplay();
// Addresses nothing answers: the component holds them, nothing plays.
const QString kDeadWmp = QStringLiteral("http://127.0.0.1:9/wmp.mp3");
const QString kDeadReal = QStringLiteral("rtsp://127.0.0.1:9/real.rm");
}  // namespace

class TestRadioplay : public QObject {
    Q_OBJECT
private:
    QTemporaryDir dir_;
    fixtures::ProgramSeams seams_;
    QString db() const { return dir_.filePath(QStringLiteral("radio.mdb")); }

    void makeCatalogue(const QString& liveUrl = {}) {
        QVERIFY(fixtures::makeCatalogue(
            db(),
            {{QStringLiteral("网络台"), kDeadWmp, kWmp, QStringLiteral("新闻")},
             {QStringLiteral("真实台"), kDeadReal, kReal, QStringLiteral("新闻")},
             {QStringLiteral("怪台"), kDeadWmp, medianames::windowsMedia().toLower(), {}},
             {QStringLiteral("直播台"), liveUrl, kWmp, {}}},
            {QStringLiteral("新闻")}));
    }

private Q_SLOTS:
    void initTestCase() {
        seams_.install(dir_.path());
        makeCatalogue();
    }
    void init() { seams_.clear(); }

    void unplayableChoicesOnlyTellTheUser_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("message");
        QTest::newRow("empty") << QString() << "请先选择电台";
        QTest::newRow("the prompt") << "请选择电台"
                                    << "错误电台名称";
        QTest::newRow("unknown name") << "没有这个台"
                                      << "错误电台名称";
        QTest::newRow("media differs in case") << "怪台"
                                               << "错误电台名称";
    }
    void unplayableChoicesOnlyTellTheUser() {
        QFETCH(QString, typed);
        QFETCH(QString, message);
        ProgramParts program;
        frmmain& w = program.main();
        w.dataconnect(db());
        w.Combo1->setEditText(typed);
        w.play_Click();
        QCOMPARE(seams_.messages, QStringList{message});
        QCOMPARE(w.isplaying, short(0));
        QVERIFY(w.Combo1->isEnabled());
        QVERIFY(w.player().WindowsMediaPlayer1().URL().isEmpty());
        QVERIFY(w.player().RealAudio1().source().isEmpty());
    }

    // A typed name plays like a chosen one; the component follows the media type; the list
    // picker stays usable for a RealAudio station; stop stops whatever holds a stream.
    void playAndStopByMediaType_data() {
        QTest::addColumn<QString>("station");
        QTest::addColumn<bool>("listPickerEnabled");
        QTest::newRow("windows media") << "网络台" << false;
        QTest::newRow("realaudio, typed in other case") << "真实台" << true;
    }
    void playAndStopByMediaType() {
        QFETCH(QString, station);
        QFETCH(bool, listPickerEnabled);
        ProgramParts program;
        frmmain& w = program.main();
        w.dataconnect(db());
        w.Combo1->setEditText(station);
        w.play_Click();
        QVERIFY(seams_.messages.isEmpty());
        QCOMPARE(w.isplaying, short(1));
        QVERIFY(!w.Combo1->isEnabled());
        QCOMPARE(w.Combo2->isEnabled(), listPickerEnabled);
        const bool real = station == QStringLiteral("真实台");
        QCOMPARE(w.player().WindowsMediaPlayer1().URL(), real ? QString() : kDeadWmp);
        QCOMPARE(w.player().RealAudio1().source(), real ? kDeadReal : QString());

        w.play_Click();  // isplaying is 1: stop
        QCOMPARE(w.isplaying, short(0));
        QVERIFY(w.Combo1->isEnabled() && w.Combo2->isEnabled());
        QCOMPARE(w.Label3->text(), medianames::stopped());
        QVERIFY(w.player().WindowsMediaPlayer1().URL().isEmpty());
        QVERIFY(w.player().RealAudio1().source().isEmpty());
    }

    // Switching components never leaves the first one playing, and a stop after the switch
    // stops the station that plays now.
    void switchingComponentsThenStopping() {
        ProgramParts program;
        frmmain& w = program.main();
        w.dataconnect(db());
        w.Combo1->setEditText(QStringLiteral("真实台"));
        w.radioplay();
        w.Combo1->setEditText(QStringLiteral("网络台"));
        w.radioplay();
        QCOMPARE(w.player().WindowsMediaPlayer1().URL(), kDeadWmp);
        w.radiostop();
        QVERIFY(w.player().WindowsMediaPlayer1().URL().isEmpty());
        QVERIFY(w.player().RealAudio1().source().isEmpty());
    }

    void stopWithNothingPlayingStillResets() {
        ProgramParts program;
        frmmain& w = program.main();
        w.Combo1->setEnabled(false);
        w.Label3->setText(QStringLiteral("x"));
        w.isplaying = 1;
        w.radiostop();
        QVERIFY(w.Combo1->isEnabled());
        QCOMPARE(w.Label3->text(), medianames::stopped());
        QCOMPARE(w.isplaying, short(0));
    }

    // The whole road with sound: the status line walks to "正在播放..." and the monitor hears it.
    void realStreamIsHeardAndStops() {
        if (qEnvironmentVariableIsEmpty("ZUNO_TEST_SERVICES")) QSKIP("needs ./test.sh services");
        makeCatalogue(qEnvironmentVariable("ZUNO_TEST_ICECAST") + QStringLiteral("/tone.mp3"));
        MonitorRecorder recorder;
        QVERIFY(recorder.start());
        ProgramParts program;
        frmmain& w = program.main();
        w.dataconnect(db());
        QStringList seen;
        w.player();  // the status line is written from now on
        QTimer sampler;
        connect(&sampler, &QTimer::timeout, [&] {
            if (seen.isEmpty() || seen.last() != w.Label3->text()) seen << w.Label3->text();
        });
        sampler.start(5);
        w.Combo1->setEditText(QStringLiteral("直播台"));
        w.play_Click();
        QVERIFY(recorder.waitForSound(15000));
        QTRY_COMPARE_WITH_TIMEOUT(w.Label3->text(), QStringLiteral("正在播放..."), 10000);
        QVERIFY2(seen.contains(QStringLiteral("正在连接...")) ||
                     seen.contains(QStringLiteral("正在打开...")),
                 qPrintable(seen.join(QLatin1Char(','))));
        w.play_Click();
        QVERIFY(recorder.waitForSilence(10000));
        QCOMPARE(w.Label3->text(), medianames::stopped());
        makeCatalogue();
    }
};

QTEST_MAIN(TestRadioplay)
#include "tst_radioplay.moc"
