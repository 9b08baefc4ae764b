// The "投送到" menu over the player window: a renderer by its name as text, a playing station
// moved to it and back, and a renderer that dies answered by a question that brings the station
// home; the desktop's media service and the volume window follow the renderer while it is
// chosen. Rygel in the test's own network namespace; the null sink's monitor proves the sound.
#include "castfixtures.h"
#include "monitorrecorder.h"

#include "cast/castcontroller.h"
#include "cast/castmenu.h"
#include "cast/castsession.h"
#include "cast/rendererfinder.h"
#include "cast/soapclient.h"
#include "cast/volumetarget.h"
#include "mainwindow/frmvol.h"
#include "mainwindow/mprisservice.h"
#include "mainwindow/vscrollbar.h"
#include "platform/messages.h"
#include "playback/frmplayer.h"
#include "playback/medianames.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>

using cast::CastController;
using cast::CastMenu;

namespace {

QAction* entry(QMenu* menu, const QString& text) {
    const QList<QAction*> actions = menu->actions();
    for (QAction* action : actions)
        if (action->text() == text) return action;
    return nullptr;
}

// The default sink's volume as the sound server reports it.
QString sinkVolume() {
    QProcess pactl;
    pactl.start(QStringLiteral("pactl"),
                {QStringLiteral("get-sink-volume"), QStringLiteral("@DEFAULT_SINK@")});
    if (!pactl.waitForFinished(10000)) return {};
    return QString::fromUtf8(pactl.readAllStandardOutput()).trimmed();
}

// Sets the default sink's volume (as "65536" or "100%"); true when done.
bool setSinkVolume(const QString& volume) {
    return QProcess::execute(
               QStringLiteral("pactl"),
               {QStringLiteral("set-sink-volume"), QStringLiteral("@DEFAULT_SINK@"), volume}) == 0;
}

// The renderer's volume, read as any control point would.
int rendererVolume(const cast::Renderer& renderer) {
    cast::CastSession session(renderer);
    QSignalSpy read(&session, &cast::CastSession::volumeRead);
    session.readVolume();
    if (!read.wait(10000)) return -1;
    return read.first().first().toInt();
}

// Sends an AVTransport action to the renderer, as its remote control would; true when answered.
bool transportAction(const cast::Renderer& renderer, const QString& action) {
    cast::SoapClient soap;
    bool answered = false;
    bool done = false;
    soap.call(renderer.avTransport, QString::fromLatin1(cast::kAvTransportType), action,
              {{QStringLiteral("InstanceID"), QStringLiteral("0")}}, &soap,
              [&](const cast::SoapResult& result) {
                  answered = result.ok();
                  done = true;
              });
    return QTest::qWaitFor([&done] { return done; }, 10000) && answered;
}

}  // namespace

class CastMenuTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() {
        if (!castServicesReady()) QSKIP("needs the test services and the namespace of innetns.sh");
    }

    void movesTheStationAndBack() {
        qputenv("ZUNORADIO_CAST_INTERFACE", "lo");
        QStringList messages;
        platform::setMessageHandlerForTesting([&messages](const platform::MessageRequest& r) {
            messages << r.text;
            return platform::MessageAnswer::Yes;
        });
        QTemporaryDir dir;
        ScriptProcess server;
        QVERIFY(server.start(QStringLiteral("castserver.py"), {dir.path()}));
        const QString name = QStringLiteral("<b>客厅</b> 音箱");
        RygelRenderer rygel;
        QVERIFY(rygel.start(name));

        QWidget window;
        QLabel status;
        QMenu context;
        Frmplayer player(&status);
        CastMenu castMenu(
            &context, [&player]() -> Frmplayer& { return player; }, &status, &window);
        QCOMPARE(castMenu.menu()->title(), QStringLiteral("投送到"));
        QAction* local = entry(castMenu.menu(), QStringLiteral("本机"));
        QVERIFY(local && local->isChecked());
        Q_EMIT context.aboutToShow();  // the search starts when the menu first opens
        QAction* renderer = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((renderer = entry(castMenu.menu(), name)), 20000);
        QCOMPARE(castMenu.menu()->actions().first(), local);

        // A station playing here moves to the renderer.
        MonitorRecorder monitor;
        QVERIFY(monitor.start());
        Station station;
        station.name = QStringLiteral("测试电台");
        station.url = QStringLiteral("http://127.0.0.1:%1/live").arg(server.port());
        station.media = medianames::windowsMedia();
        QVERIFY(player.startStation(station));
        QTRY_VERIFY_WITH_TIMEOUT(player.playing(), 20000);
        QTRY_VERIFY_WITH_TIMEOUT((renderer = entry(castMenu.menu(), name)), 20000);
        renderer->trigger();
        QVERIFY(renderer->isChecked());
        QVERIFY(!local->isChecked());
        QVERIFY(player.WindowsMediaPlayer1().URL().isEmpty());
        QCOMPARE(player.station().name, station.name);
        QTRY_COMPARE_WITH_TIMEOUT(status.text(), QStringLiteral("正在投送到 ") + name, 20000);
        QCOMPARE(status.textFormat(), Qt::PlainText);
        QCOMPARE(castMenu.controller().route(), CastController::Route::Relay);
        QVERIFY(monitor.waitForSound(10000));

        // The desktop's media service tells what the renderer says it does.
        short isplaying = 1;
        MprisService mpris(isplaying, [&player]() -> Frmplayer& { return player; });
        mpris.followCast(&castMenu.controller());
        QTRY_COMPARE_WITH_TIMEOUT(mpris.playbackStatus(), QStringLiteral("Playing"), 20000);
        QCOMPARE(mpris.metadata().value(QStringLiteral("xesam:title")).toString(), station.name);
        const cast::Renderer chosen = castMenu.controller().session()->renderer();
        QVERIFY(transportAction(chosen, QStringLiteral("Pause")));
        QTRY_COMPARE_WITH_TIMEOUT(mpris.playbackStatus(), QStringLiteral("Paused"), 20000);
        QVERIFY(transportAction(chosen, QStringLiteral("Stop")));
        QTRY_COMPARE_WITH_TIMEOUT(mpris.playbackStatus(), QStringLiteral("Stopped"), 20000);

        // "本机" brings it back here.
        local->trigger();
        QVERIFY(local->isChecked());
        QCOMPARE(player.WindowsMediaPlayer1().URL(), station.url);
        QTRY_VERIFY_WITH_TIMEOUT(player.playing(), 20000);
        QVERIFY(!castMenu.controller().isCasting());

        // The renderer dies while it plays: the user is asked, and the station comes home.
        QTRY_VERIFY_WITH_TIMEOUT((renderer = entry(castMenu.menu(), name)), 20000);
        renderer->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(
            castMenu.controller().session() &&
                castMenu.controller().session()->stage() == cast::CastSession::Stage::Playing,
            20000);
        rygel.kill();
        QTRY_VERIFY_WITH_TIMEOUT(!messages.isEmpty(), 30000);
        QCOMPARE(messages.first(), QStringLiteral("投送设备已不再回应。\n是否改回本机播放？"));
        QVERIFY(local->isChecked());
        QCOMPARE(player.WindowsMediaPlayer1().URL(), station.url);
        QTRY_VERIFY_WITH_TIMEOUT(player.playing(), 20000);
        platform::setMessageHandlerForTesting({});
    }

    // While a renderer is chosen the slider sets the renderer's volume and leaves the mixer
    // alone; "本机" gives the slider back to the mixer.
    void volumeFollowsTheRenderer() {
        qputenv("ZUNORADIO_CAST_INTERFACE", "lo");
        RygelRenderer rygel;
        QVERIFY(rygel.start(QStringLiteral("卧室音箱")));
        QWidget window;
        QLabel status;
        QMenu context;
        Frmplayer player(&status);
        CastMenu castMenu(
            &context, [&player]() -> Frmplayer& { return player; }, &status, &window);
        castMenu.startSearch();
        QAction* renderer = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((renderer = entry(castMenu.menu(), QStringLiteral("卧室音箱"))),
                                 20000);
        frmvol volume(&window);
        // A volume of our own, and the other players' volume back afterwards.
        QVERIFY(setSinkVolume(QStringLiteral("80%")));
        auto restore = qScopeGuard([] { setSinkVolume(QStringLiteral("100%")); });
        const QString mixerBefore = sinkVolume();
        QVERIFY(!mixerBefore.isEmpty());

        renderer->trigger();
        CastController& controller = castMenu.controller();
        QVERIFY(controller.volumeTarget());
        volume.setVolumeTarget(controller.volumeTarget());
        // The renderer's own volume comes to the slider first.
        const cast::Renderer chosen = controller.finder()->renderer(controller.target());
        const int start = rendererVolume(chosen);
        QVERIFY(start >= 0);
        QTRY_COMPARE_WITH_TIMEOUT(volume.vScroll1->Value(), start, 10000);
        QCOMPARE(volume.vScroll1->Min(), 100);  // the top is loud

        // Dragged through many values: the renderer ends at the last one.
        const int wanted = start == 37 ? 63 : 37;
        for (int v = 90; v >= wanted; --v) volume.vScroll1->setVbValue(v);
        // Rygel keeps the volume on a curve of its own: it reads back within one step.
        QTRY_VERIFY_WITH_TIMEOUT(qAbs(rendererVolume(chosen) - wanted) <= 1, 20000);
        QCOMPARE(sinkVolume(), mixerBefore);

        // Back here: the slider is the mixer's again, on the mixer's range.
        castMenu.choose(QString());
        QVERIFY(!controller.volumeTarget());
        volume.setVolumeTarget(controller.volumeTarget());
        QVERIFY(volume.vScroll1->Min() != 100);
        volume.vScroll1->setVbValue(volume.vScroll1->Min() / 4);
        QTRY_VERIFY_WITH_TIMEOUT(sinkVolume() != mixerBefore, 10000);
        QVERIFY(qAbs(rendererVolume(chosen) - wanted) <= 1);
    }

    // A renderer whose volume fails: a fault, an answer that never comes, a renderer gone.
    // Each failed set and read is told in a box that names the renderer and why, and the
    // slider goes back to the volume the renderer last took.
    void volumeFailuresAreTold_data() {
        QTest::addColumn<QByteArray>("behaviour");  // "fault", "stall" or "" (killed)
        QTest::addColumn<QString>("why");
        QTest::newRow("SOAP fault")
            << QByteArray("fault") << QStringLiteral("投送设备拒绝了请求（错误 701）。");
        QTest::newRow("no answer")
            << QByteArray("stall") << QStringLiteral("投送设备没有及时回应。");
        QTest::newRow("renderer gone") << QByteArray() << QStringLiteral("无法连接投送设备。");
    }
    void volumeFailuresAreTold() {
        QFETCH(QByteArray, behaviour);
        QFETCH(QString, why);
        qputenv("ZUNORADIO_CAST_INTERFACE", "lo");
        QStringList messages;
        platform::setMessageHandlerForTesting([&messages](const platform::MessageRequest& r) {
            messages << r.text;
            return platform::MessageAnswer::Ok;
        });
        auto unset = qScopeGuard([] { platform::setMessageHandlerForTesting({}); });
        const QString name = QStringLiteral("阳台<i>音箱</i>");
        ScriptProcess fake;
        QVERIFY(fake.start(QStringLiteral("fakerenderer.py"),
                           {QStringLiteral("working"), name, QStringLiteral("uuid:0000-volume")}));
        QWidget window;
        QLabel status;
        QMenu context;
        Frmplayer player(&status);
        CastMenu castMenu(
            &context, [&player]() -> Frmplayer& { return player; }, &status, &window);
        castMenu.startSearch();
        QAction* renderer = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((renderer = entry(castMenu.menu(), name)), 20000);
        renderer->trigger();
        cast::VolumeTarget* target = castMenu.controller().volumeTarget();
        QVERIFY(target);
        frmvol volume(&window);
        volume.setVolumeTarget(target);
        QTRY_COMPARE_WITH_TIMEOUT(volume.vScroll1->Value(), 30, 10000);  // the renderer's own
        QSignalSpy taken(target, &cast::VolumeTarget::volumeSet);
        volume.vScroll1->setVbValue(45);
        QVERIFY(taken.wait(10000));
        QVERIFY(fake.saw(QStringLiteral("VOLUME 45")));
        QVERIFY(messages.isEmpty());

        if (behaviour.isEmpty())
            fake.kill();
        else
            QVERIFY(fake.send(behaviour));
        const int bound = cast::SoapClient::kTimeoutMs + 10000;
        volume.vScroll1->setVbValue(70);
        QTRY_VERIFY_WITH_TIMEOUT(!messages.isEmpty(), bound);
        QCOMPARE(messages.first(),
                 QStringLiteral("无法调节投送设备“%1”的音量。\n").arg(name) + why);
        QCOMPARE(volume.vScroll1->Value(), 45);
        QVERIFY(!fake.saw(QStringLiteral("VOLUME 70")));

        target->read();
        QTRY_COMPARE_WITH_TIMEOUT(messages.size(), 2, bound);
        QCOMPARE(messages.last(), QStringLiteral("无法读取投送设备“%1”的音量。\n").arg(name) + why);
        QCOMPARE(volume.vScroll1->Value(), 45);
    }
};

QTEST_MAIN(CastMenuTest)
#include "tst_castmenu.moc"
