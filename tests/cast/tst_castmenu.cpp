// The "投送到" menu over the player window: a renderer by its name as text, a playing station
// moved to it and back, and a renderer that dies answered by a question that brings the station
// home. Rygel in the test's own network namespace; the null sink's monitor proves the sound.
#include "castfixtures.h"
#include "monitorrecorder.h"

#include "cast/castcontroller.h"
#include "cast/castmenu.h"
#include "platform/messages.h"
#include "playback/frmplayer.h"
#include "playback/medianames.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenu>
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
};

QTEST_MAIN(CastMenuTest)
#include "tst_castmenu.moc"
