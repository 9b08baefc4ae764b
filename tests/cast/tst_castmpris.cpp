// The desktop's media controls while a station plays on a renderer: a client on the session bus
// (a bus of the test's own, in the namespace of innetns.sh) reads the player's PlaybackStatus and
// Metadata as the renderer reports them, and its PlayPause and Stop act on the renderer. The
// whole program (ProgramParts) with Rygel as the renderer; the null sink's monitor proves the
// sound.
#include "castfixtures.h"
#include "catalogue.h"
#include "monitorrecorder.h"
#include "programparts.h"
#include "programseams.h"

#include "cast/castcontroller.h"
#include "cast/castsession.h"
#include "cast/rendererfinder.h"
#include "cast/soapclient.h"
#include "mainwindow/frmmain.h"
#include "playback/medianames.h"

#include <QAction>
#include <QComboBox>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QMenu>
#include <QTest>
#include <optional>

namespace {

const QString kService = QStringLiteral("org.mpris.MediaPlayer2.zunoradio");
const QString kPath = QStringLiteral("/org/mpris/MediaPlayer2");
const QString kPlayer = QStringLiteral("org.mpris.MediaPlayer2.Player");

// A client of its own on the session bus: what it asks goes through the bus daemon and is
// answered from this thread's loop, which the waits run.
class BusClient {
public:
    BusClient()
        : bus_(QDBusConnection::connectToBus(QDBusConnection::SessionBus,
                                             QStringLiteral("castmpris-client"))) {}
    ~BusClient() { QDBusConnection::disconnectFromBus(QStringLiteral("castmpris-client")); }

    bool isConnected() const { return bus_.isConnected(); }
    bool serviceUp() { return bus_.interface()->isServiceRegistered(kService); }

    // The reply, or an invalid message when none came within 10 s.
    QDBusMessage send(const QDBusMessage& message) {
        QDBusPendingCall call = bus_.asyncCall(message, 10000);
        if (!QTest::qWaitFor([&call] { return call.isFinished(); }, 10000)) return {};
        return call.reply();
    }
    QVariant property(const QString& name) {
        QDBusMessage get = QDBusMessage::createMethodCall(
            kService, kPath, QStringLiteral("org.freedesktop.DBus.Properties"),
            QStringLiteral("Get"));
        get << kPlayer << name;
        const QDBusMessage reply = send(get);
        if (reply.type() != QDBusMessage::ReplyMessage) return {};
        return reply.arguments().value(0).value<QDBusVariant>().variant();
    }
    QString status() { return property(QStringLiteral("PlaybackStatus")).toString(); }
    QVariantMap metadata() {
        return qdbus_cast<QVariantMap>(property(QStringLiteral("Metadata")).value<QDBusArgument>());
    }
    bool call(const QString& method) {
        return send(QDBusMessage::createMethodCall(kService, kPath, kPlayer, method)).type() ==
               QDBusMessage::ReplyMessage;
    }

private:
    QDBusConnection bus_;
};

QAction* entry(QMenu* menu, const QString& text) {
    const QList<QAction*> actions = menu->actions();
    for (QAction* action : actions)
        if (action->text() == text) return action;
    return nullptr;
}

// An AVTransport action sent to the renderer as its own remote control would; its output
// arguments, or nothing when it failed.
std::optional<QHash<QString, QString>> transportAction(const cast::Renderer& renderer,
                                                       const QString& action) {
    cast::SoapClient soap;
    std::optional<cast::SoapResult> result;
    soap.call(renderer.avTransport, QString::fromLatin1(cast::kAvTransportType), action,
              {{QStringLiteral("InstanceID"), QStringLiteral("0")}}, &soap,
              [&result](const cast::SoapResult& r) { result = r; });
    if (!QTest::qWaitFor([&result] { return result.has_value(); }, 10000) || !result->ok())
        return std::nullopt;
    return result->values;
}

}  // namespace

class CastMprisTest : public QObject {
    Q_OBJECT
private:
    QTemporaryDir dir_;
    fixtures::ProgramSeams seams_;
    ScriptProcess server_;
    const QString station_ = QStringLiteral("测试电台");

private Q_SLOTS:
    void initTestCase() {
        if (!castServicesReady()) QSKIP("needs the test services and the namespace of innetns.sh");
        qputenv("ZUNORADIO_CAST_INTERFACE", "lo");
        QVERIFY(server_.start(QStringLiteral("castserver.py"), {dir_.path()}));
        seams_.install(dir_.path());
        QVERIFY(fixtures::makeCatalogue(
            dir_.filePath(QStringLiteral("radio.mdb")),
            {{station_,
              QStringLiteral("http://127.0.0.1:%1/live").arg(server_.port()),
              medianames::windowsMedia(),
              {}}}));
    }

    void desktopFollowsTheRenderer() {
        ProgramParts program;
        frmmain& w = program.main();
        QVERIFY(w.Load());
        QTRY_VERIFY_WITH_TIMEOUT(w.isLoaded(), 20000);
        BusClient desktop;
        QVERIFY(desktop.isConnected());
        QTRY_VERIFY_WITH_TIMEOUT(desktop.serviceUp(), 10000);

        RygelRenderer rygel;
        const QString name = QStringLiteral("客厅音箱");
        QVERIFY(rygel.start(name));
        QMenu* castMenu = w.contextMenu()->findChild<QMenu*>(QStringLiteral("castMenu"));
        QVERIFY(castMenu);
        Q_EMIT w.contextMenu()->aboutToShow();  // the search starts when the menu first opens
        QAction* renderer = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((renderer = entry(castMenu, name)), 20000);
        renderer->trigger();
        cast::CastController& controller = w.castController();
        QCOMPARE(controller.targetName(), name);
        const cast::Renderer chosen = controller.finder()->renderer(controller.target());

        // The desktop's play-pause plays the station on the renderer, and hears it plays there.
        MonitorRecorder monitor;
        QVERIFY(monitor.start());
        w.Combo1->setEditText(station_);
        QCOMPARE(desktop.status(), QStringLiteral("Stopped"));
        monitor.mark();
        QVERIFY(desktop.call(QStringLiteral("PlayPause")));
        QCOMPARE(w.isplaying, short(1));
        QVERIFY2(monitor.waitForSoundSinceMark(20000) >= 0, qPrintable(rygel.log()));
        QCOMPARE(controller.route(), cast::CastController::Route::Relay);
        QTRY_COMPARE_WITH_TIMEOUT(desktop.status(), QStringLiteral("Playing"), 20000);
        QVariantMap metadata = desktop.metadata();
        QCOMPARE(metadata.value(QStringLiteral("xesam:title")).toString(), station_);
        QCOMPARE(metadata.value(QStringLiteral("xesam:album")).toString(), station_);

        // The desktop's stop stops the renderer.
        QVERIFY(desktop.call(QStringLiteral("Stop")));
        QCOMPARE(w.isplaying, short(0));
        QVERIFY(monitor.waitForSilence(15000));
        QTRY_COMPARE_WITH_TIMEOUT(transportAction(chosen, QStringLiteral("GetTransportInfo"))
                                      .value_or(QHash<QString, QString>())
                                      .value(QStringLiteral("CurrentTransportState")),
                                  QStringLiteral("STOPPED"), 15000);
        QTRY_COMPARE_WITH_TIMEOUT(desktop.status(), QStringLiteral("Stopped"), 10000);
        QVERIFY(!desktop.metadata().contains(QStringLiteral("xesam:title")));

        // Played again, then paused from the renderer's own remote: the desktop hears it.
        monitor.mark();
        QVERIFY(desktop.call(QStringLiteral("PlayPause")));
        QVERIFY2(monitor.waitForSoundSinceMark(20000) >= 0, qPrintable(rygel.log()));
        QTRY_COMPARE_WITH_TIMEOUT(desktop.status(), QStringLiteral("Playing"), 20000);
        QVERIFY(transportAction(chosen, QStringLiteral("Pause")));
        QTRY_COMPARE_WITH_TIMEOUT(desktop.status(), QStringLiteral("Paused"), 20000);
        QCOMPARE(desktop.metadata().value(QStringLiteral("xesam:title")).toString(), station_);

        // The renderer vanishes: once the player gives it up, the desktop hears Stopped (the
        // user keeps the renderer when asked).
        seams_.answer = platform::MessageAnswer::No;
        rygel.kill();
        QTRY_VERIFY_WITH_TIMEOUT(
            !seams_.messages.isEmpty(),
            cast::CastSession::kPollMs * (cast::CastSession::kMissedPolls + 1) +
                cast::SoapClient::kTimeoutMs * 2);
        QCOMPARE(seams_.messages.first(),
                 QStringLiteral("投送设备已不再回应。\n是否改回本机播放？"));
        QTRY_COMPARE_WITH_TIMEOUT(desktop.status(), QStringLiteral("Stopped"), 10000);
        QVERIFY(!desktop.metadata().contains(QStringLiteral("xesam:title")));
        QCOMPARE(controller.targetName(), name);
        QVERIFY(!controller.isPlaying());
    }
};

QTEST_MAIN(CastMprisTest)
#include "tst_castmpris.moc"
