// Casting to a real renderer (Rygel's playbin renderer) and to renderers that misbehave, all on
// the loopback of a network namespace of the test's own; the monitor of a null sink of its own,
// where Rygel plays, proves the sound.
#include "castfixtures.h"
#include "monitorrecorder.h"
#include "privatesink.h"

#include "cast/castcontroller.h"
#include "cast/castrelay.h"
#include "cast/castsession.h"
#include "cast/rendererfinder.h"

#include <QSignalSpy>
#include <QTcpSocket>
#include <QTest>

using cast::CastController;
using cast::CastRelay;
using cast::CastSession;
using cast::Renderer;
using cast::RendererFinder;

namespace {

// Waits until `finder` knows a renderer named `name`.
Renderer waitForRenderer(RendererFinder& finder, const QString& name, int timeoutMs = 20000) {
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        for (const Renderer& r : finder.renderers())
            if (r.name == name) return r;
        QTest::qWait(50);
    }
    return {};
}

// One HTTP request from `from`; what came back until the server closed or `enough` bytes came.
// The relay answers from this thread's loop, so the wait runs it.
QByteArray ask(const QHostAddress& from, const QUrl& url, const QByteArray& method,
               const QByteArray& path, qsizetype enough = 1 << 20) {
    QTcpSocket socket;
    if (!socket.bind(from)) return "bind failed";
    socket.connectToHost(url.host(), quint16(url.port()));
    QByteArray answer;
    bool sent = false;
    QDeadlineTimer deadline(10000);
    while (!deadline.hasExpired() && answer.size() < enough) {
        QTest::qWait(10);
        if (!sent && socket.state() == QAbstractSocket::ConnectedState) {
            socket.write(method + ' ' + path + " HTTP/1.1\r\nHost: x\r\n\r\n");
            sent = true;
        }
        answer += socket.readAll();
        if (sent && socket.state() == QAbstractSocket::UnconnectedState) break;
    }
    return answer + socket.readAll();
}

// Reads what `socket` receives until `bytes` came or 15 s passed, running this thread's loop.
QByteArray readFor(QTcpSocket& socket, qsizetype bytes) {
    QByteArray data;
    QDeadlineTimer deadline(15000);
    while (data.size() < bytes && !deadline.hasExpired()) {
        QTest::qWait(10);
        data += socket.readAll();
    }
    return data;
}

}  // namespace

class CastRendererTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() {
        if (!castServicesReady()) return;
        // Rygel, started by the test, plays into the test's own sink: other tests may play
        // beside it.
        QVERIFY(sink_.start(QStringLiteral("zuno_castrenderer")));
        // One stand-in station for every test: it encodes its files first, which takes a while.
        QVERIFY(server_.start(QStringLiteral("castserver.py"), {serverDir_.path()}));
    }
    void init() {
        if (!castServicesReady()) QSKIP("needs the test services and the namespace of innetns.sh");
        server_.forget();  // each test reads the requests it made
    }

    // Renderers that appear are listed by their friendly names within seconds; one that is
    // stopped goes, the other stays.
    void discoveryAndByeBye() {
        RendererFinder finder(QStringLiteral("lo"));
        QVERIFY(finder.start());
        QSignalSpy lost(&finder, &RendererFinder::rendererLost);
        RygelRenderer rygel, second;
        QVERIFY(rygel.start(QStringLiteral("客厅音箱")));
        QVERIFY(second.start(QStringLiteral("卧室")));
        const Renderer found = waitForRenderer(finder, QStringLiteral("客厅音箱"));
        QVERIFY2(found.isValid(), qPrintable(rygel.log()));
        QVERIFY(found.renderingControl.isValid());
        QCOMPARE(found.localAddress, QHostAddress(QHostAddress::LocalHost));
        const Renderer other = waitForRenderer(finder, QStringLiteral("卧室"));
        QVERIFY2(other.isValid(), qPrintable(second.log()));
        QVERIFY(other.udn != found.udn);

        rygel.stop();
        QTRY_VERIFY_WITH_TIMEOUT(finder.renderer(found.udn).udn.isEmpty(), 20000);
        QVERIFY(lost.contains(QVariantList{found.udn, found.name}));
        QTRY_COMPARE_WITH_TIMEOUT(finder.renderers().size(), 1, 10000);
        QCOMPARE(finder.renderers().first().udn, other.udn);
    }

    // A plain file address goes to the renderer as it is: it plays, reports PLAYING, its volume
    // reads and sets, and Stop silences it.
    void directFilePlaysAndStops() {
        ScriptProcess& server = server_;
        RendererFinder finder(QStringLiteral("lo"));
        QVERIFY(finder.start());
        RygelRenderer rygel;
        QVERIFY(rygel.start(QStringLiteral("书房")));
        const Renderer renderer = waitForRenderer(finder, QStringLiteral("书房"));
        QVERIFY2(renderer.isValid(), qPrintable(rygel.log()));

        MonitorRecorder monitor;
        QVERIFY(monitor.start(sink_.monitor()));
        CastSession session(renderer);
        QSignalSpy failed(&session, &CastSession::failed);
        monitor.mark();
        session.play(QUrl(QStringLiteral("http://127.0.0.1:%1/tone.mp3").arg(server.port())),
                     QStringLiteral("测试电台"), "audio/mpeg");
        QTRY_COMPARE_WITH_TIMEOUT(session.stage(), CastSession::Stage::Playing, 15000);
        QVERIFY2(monitor.waitForSoundSinceMark(15000) >= 0, qPrintable(rygel.log()));
        QTRY_COMPARE_WITH_TIMEOUT(session.transportState(), QStringLiteral("PLAYING"), 15000);
        QVERIFY(server.saw(QStringLiteral("REQUEST GET /tone.mp3")));

        QSignalSpy volumeSet(&session, &CastSession::volumeSet);
        QSignalSpy volume(&session, &CastSession::volumeRead);
        session.setVolume(40);
        QVERIFY(volumeSet.wait(10000));
        session.readVolume();
        QVERIFY(volume.wait(10000));
        // Rygel keeps the volume on a curve of its own: it reads back within one step.
        QVERIFY2(qAbs(volume.first().at(0).toInt() - 40) <= 1,
                 qPrintable(QString::number(volume.first().at(0).toInt())));

        session.stop();
        QTRY_COMPARE_WITH_TIMEOUT(session.stage(), CastSession::Stage::Stopped, 10000);
        QVERIFY(monitor.waitForSilence(10000));
        QVERIFY(failed.isEmpty());
    }

    // Where the sound goes decides itself: a file server's address goes as it is; a live
    // station that refuses HEAD (as Icecast does), a playlist and HLS go through the relay, and
    // WMA, which no renderer takes, is transcoded there and the status line says so. Each plays
    // on the renderer, the status line names it, and stop silences it and closes the relay.
    void routesToTheRenderer_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<CastController::Route>("route");
        QTest::addColumn<QString>("upstream");  // what the station's server was asked
        QTest::addColumn<QString>("playing");   // the status line while it plays
        const QString plain = QStringLiteral("正在投送到 客厅音箱");
        QTest::newRow("file") << "/tone.mp3" << CastController::Route::Direct
                              << "REQUEST GET /tone.mp3" << plain;
        QTest::newRow("live, refuses HEAD")
            << "/live" << CastController::Route::Relay << "REQUEST GET /live" << plain;
        QTest::newRow("m3u playlist")
            << "/live.m3u" << CastController::Route::Relay << "REQUEST GET /live" << plain;
        QTest::newRow("pls playlist")
            << "/live.pls" << CastController::Route::Relay << "REQUEST GET /live" << plain;
        QTest::newRow("HLS") << "/hls/live.m3u8" << CastController::Route::Relay
                             << "REQUEST GET /hls/seg000.ts" << plain;
        QTest::newRow("WMA file") << "/tone.wma" << CastController::Route::Relay
                                  << "REQUEST GET /tone.wma"
                                  << QStringLiteral("正在投送到 客厅音箱（转换为MP3）");
    }
    void routesToTheRenderer() {
        QFETCH(QString, path);
        QFETCH(CastController::Route, route);
        QFETCH(QString, upstream);
        QFETCH(QString, playing);
        ScriptProcess& server = server_;
        RendererFinder finder(QStringLiteral("lo"));
        QVERIFY(finder.start());
        RygelRenderer rygel;
        QVERIFY(rygel.start(QStringLiteral("客厅音箱")));
        const Renderer renderer = waitForRenderer(finder, QStringLiteral("客厅音箱"));
        QVERIFY2(renderer.isValid(), qPrintable(rygel.log()));

        MonitorRecorder monitor;
        QVERIFY(monitor.start(sink_.monitor()));
        CastController controller(&finder);
        QSignalSpy status(&controller, &CastController::statusChanged);
        QSignalSpy failed(&controller, &CastController::failed);
        controller.setTarget(renderer.udn);
        monitor.mark();
        QVERIFY(
            controller.play(QStringLiteral("测试电台"),
                            QStringLiteral("http://127.0.0.1:%1%2").arg(server.port()).arg(path)));
        QVERIFY2(monitor.waitForSoundSinceMark(20000) >= 0,
                 qPrintable(rygel.log() + server.lines().join(u'\n')));
        QCOMPARE(controller.route(), route);
        QVERIFY(failed.isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(!status.isEmpty() && status.last().at(0).toString() == playing,
                                 10000);
        QVERIFY(server.saw(upstream));
        QUrl relayUrl;
        if (route == CastController::Route::Relay) {
            QVERIFY(controller.relay());
            relayUrl = controller.relay()->url();
            QCOMPARE(relayUrl.host(), QStringLiteral("127.0.0.1"));
            QCOMPARE(controller.relay()->renderer(), QHostAddress(QHostAddress::LocalHost));
        }

        controller.stop();
        QVERIFY(monitor.waitForSilence(15000));
        if (relayUrl.isValid()) {
            QTcpSocket probe;
            probe.connectToHost(relayUrl.host(), quint16(relayUrl.port()));
            QVERIFY(!probe.waitForConnected(3000));
        }
    }

    // A renderer stopped by another control point shows so; killed mid-cast (no bye-bye), the
    // cast fails with a message in bounded time and its relay stops.
    void rendererKilledDuringCast() {
        ScriptProcess& server = server_;
        RendererFinder finder(QStringLiteral("lo"));
        QVERIFY(finder.start());
        RygelRenderer rygel;
        QVERIFY(rygel.start(QStringLiteral("厨房")));
        const Renderer renderer = waitForRenderer(finder, QStringLiteral("厨房"));
        QVERIFY2(renderer.isValid(), qPrintable(rygel.log()));
        CastController controller(&finder);
        QSignalSpy failed(&controller, &CastController::failed);
        controller.setTarget(renderer.udn);
        QVERIFY(controller.play(QStringLiteral("测试电台"),
                                QStringLiteral("http://127.0.0.1:%1/live").arg(server.port())));
        QTRY_VERIFY_WITH_TIMEOUT(
            controller.session() && controller.session()->stage() == CastSession::Stage::Playing,
            20000);
        QSignalSpy status(&controller, &CastController::statusChanged);
        // Another control point stops the renderer: the status line follows its word.
        cast::SoapClient other;
        other.call(renderer.avTransport, QString::fromLatin1(cast::kAvTransportType),
                   QStringLiteral("Stop"), {{QStringLiteral("InstanceID"), QStringLiteral("0")}},
                   this, [](const cast::SoapResult&) {});
        QTRY_VERIFY_WITH_TIMEOUT(!status.isEmpty() && status.last().at(0).toString() ==
                                                          QStringLiteral("投送设备已停止播放"),
                                 15000);
        const QUrl relayUrl = controller.relay()->url();
        rygel.kill();
        QVERIFY(failed.wait(CastSession::kPollMs * (CastSession::kMissedPolls + 1) +
                            cast::SoapClient::kTimeoutMs * 2));
        QCOMPARE(failed.first().at(0).toString(), QStringLiteral("投送设备已不再回应。"));
        QVERIFY(!controller.relay());
        QTcpSocket probe;
        probe.connectToHost(relayUrl.host(), quint16(relayUrl.port()));
        QVERIFY(!probe.waitForConnected(3000));
    }

    // The relay answers its one path only, HEAD and GET with the stream's type, and once the
    // renderer came, no one else; when it stops, nothing listens.
    void relayRefusesOthers() {
        ScriptProcess& server = server_;
        CastRelay relay(QHostAddress(QHostAddress::LocalHost));
        QSignalSpy ready(&relay, &CastRelay::ready);
        QVERIFY(relay.start(QStringLiteral("http://127.0.0.1:%1/live").arg(server.port())));
        QVERIFY(ready.wait(10000));
        const QUrl url = relay.url();
        const QByteArray path = url.path().toLatin1();
        QCOMPARE(path.size(), 33);  // "/" and 128 random bits in hex
        const QHostAddress renderer(QStringLiteral("127.0.0.1"));
        const QHostAddress other(QStringLiteral("127.0.0.2"));

        QVERIFY(ask(renderer, url, "GET", "/").startsWith("HTTP/1.1 404"));
        QVERIFY(ask(renderer, url, "GET", path.left(32)).startsWith("HTTP/1.1 404"));
        QVERIFY(ask(renderer, url, "POST", path).startsWith("HTTP/1.1 405"));
        const QByteArray head = ask(renderer, url, "HEAD", path);
        QVERIFY2(head.startsWith("HTTP/1.1 200"), head.constData());
        QVERIFY(head.contains("\r\nContent-Type: audio/mpeg\r\n"));
        QVERIFY(head.endsWith("\r\n\r\n"));
        QCOMPARE(relay.renderer(), renderer);

        QVERIFY(ask(other, url, "GET", path).startsWith("HTTP/1.1 403"));
        const QByteArray audio = ask(renderer, url, "GET", path, 32 * 1024);
        QVERIFY(audio.startsWith("HTTP/1.1 200"));
        QVERIFY(audio.size() >= 32 * 1024);

        relay.stop();
        QTcpSocket probe;
        probe.connectToHost(url.host(), quint16(url.port()));
        QVERIFY(!probe.waitForConnected(3000));
    }

    // HLS is served as its own audio, not re-encoded; WMA as MP3 made from it. The relay's
    // answer carries the type of what it sends, and the bytes are of that kind.
    void relayServesHlsAndTranscodes_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("type");
        QTest::addColumn<bool>("transcoding");
        QTest::newRow("HLS of AAC") << "/hls/live.m3u8" << QByteArray("audio/aac") << false;
        QTest::newRow("HLS of AAC in MP4 segments")
            << "/hls-mp4/live.m3u8" << QByteArray("audio/aac") << false;
        QTest::newRow("WMA") << "/tone.wma" << QByteArray("audio/mpeg") << true;
    }
    void relayServesHlsAndTranscodes() {
        QFETCH(QString, path);
        QFETCH(QByteArray, type);
        QFETCH(bool, transcoding);
        ScriptProcess& server = server_;
        CastRelay relay(QHostAddress(QHostAddress::LocalHost));
        QSignalSpy ready(&relay, &CastRelay::ready);
        QVERIFY(relay.start(QStringLiteral("http://127.0.0.1:%1%2").arg(server.port()).arg(path)));
        QVERIFY2(ready.wait(20000), qPrintable(server.lines().join(u'\n')));
        QCOMPARE(relay.contentType(), type);
        QCOMPARE(relay.isTranscoding(), transcoding);
        const QHostAddress renderer(QStringLiteral("127.0.0.1"));
        const QByteArray answer =
            ask(renderer, relay.url(), "GET", relay.url().path().toLatin1(), 16 * 1024);
        QVERIFY(answer.startsWith("HTTP/1.1 200"));
        QVERIFY(answer.contains("\r\nContent-Type: " + type + "\r\n"));
        const QByteArray audio = answer.mid(answer.indexOf("\r\n\r\n") + 4);
        QVERIFY(audio.size() >= 4096);
        // Frame after frame of the kind said: ADTS AAC (FF F1) or MPEG-1 layer III (FF FB).
        const QByteArray sync = transcoding ? QByteArray("\xff\xfb") : QByteArray("\xff\xf1");
        const QByteArray other = transcoding ? QByteArray("\xff\xf1") : QByteArray("\xff\xfb");
        QVERIFY2(audio.count(sync) >= 10, qPrintable(QString::number(audio.count(sync))));
        QVERIFY(audio.count(other) < audio.count(sync) / 4);
    }

    // What the relay cannot pass on as it is ends the cast with a message that says so.
    void relayRefusesWhatItCannotPass_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("message");
        QTest::newRow("WMA that does not decode") << "/wma"
                                                  << "无法把这个电台转换为投送设备能播放的格式。";
        QTest::newRow("nothing there") << "/missing"
                                       << "无法连接这个电台。";
    }
    void relayRefusesWhatItCannotPass() {
        QFETCH(QString, path);
        QFETCH(QString, message);
        ScriptProcess& server = server_;
        CastRelay relay(QHostAddress(QHostAddress::LocalHost));
        QSignalSpy failed(&relay, &CastRelay::failed);
        QSignalSpy ready(&relay, &CastRelay::ready);
        QVERIFY(relay.start(QStringLiteral("http://127.0.0.1:%1%2").arg(server.port()).arg(path)));
        QTRY_VERIFY_WITH_TIMEOUT(!failed.isEmpty(), 30000);
        QCOMPARE(failed.first().at(0).toString(), message);
        QVERIFY(ready.isEmpty());
        QVERIFY(!relay.url().isValid());  // it no longer listens
    }

    // A station that drops is asked again; the renderer's connection stays and audio goes on.
    void relayReconnectsUpstream() {
        ScriptProcess& server = server_;
        CastRelay relay(QHostAddress(QHostAddress::LocalHost));
        QSignalSpy ready(&relay, &CastRelay::ready);
        QSignalSpy lost(&relay, &CastRelay::upstreamLost);
        QVERIFY(relay.start(QStringLiteral("http://127.0.0.1:%1/short").arg(server.port())));
        QVERIFY(ready.wait(10000));
        QTcpSocket client;
        client.connectToHost(relay.url().host(), quint16(relay.url().port()));
        QTRY_COMPARE_WITH_TIMEOUT(client.state(), QAbstractSocket::ConnectedState, 5000);
        client.write("GET " + relay.url().path().toLatin1() + " HTTP/1.1\r\n\r\n");
        QVERIFY(lost.wait(10000));
        client.readAll();
        const QByteArray after = readFor(client, 32 * 1024);
        QVERIFY2(after.size() >= 32 * 1024, qPrintable(server.lines().join(u'\n')));
        QVERIFY(server.lines().count(QStringLiteral("REQUEST GET /short")) >= 2);
        QCOMPARE(client.state(), QAbstractSocket::ConnectedState);
    }

    // Renderers that misbehave: markup in the name stays text, a SOAP fault and a stalled
    // answer give their Chinese message within bounds, a huge description is refused.
    void hostileRenderers() {
        RendererFinder finder(QStringLiteral("lo"));
        QVERIFY(finder.start());
        QSignalSpy refused(&finder, &RendererFinder::descriptionRefused);
        const QString htmlName = QStringLiteral("<b>客厅</b><img src=x onerror=alert(1)>");
        ScriptProcess fault, stall, huge;
        QVERIFY(
            fault.start(QStringLiteral("fakerenderer.py"),
                        {QStringLiteral("fault"), htmlName, QStringLiteral("uuid:0000-fault")}));
        QVERIFY(stall.start(QStringLiteral("fakerenderer.py"),
                            {QStringLiteral("stall"), QStringLiteral("卡住的音箱"),
                             QStringLiteral("uuid:0000-stall")}));
        QVERIFY(huge.start(QStringLiteral("fakerenderer.py"),
                           {QStringLiteral("huge"), QStringLiteral("巨大的描述"),
                            QStringLiteral("uuid:0000-huge")}));
        finder.search();

        // The markup of the name is kept as characters, cut to the name's length.
        const Renderer faulty = waitForRenderer(finder, htmlName.left(cast::kMaxNameLength));
        QVERIFY(faulty.isValid());
        const Renderer stalled = waitForRenderer(finder, QStringLiteral("卡住的音箱"));
        QVERIFY(stalled.isValid());
        QTRY_VERIFY_WITH_TIMEOUT(!refused.isEmpty(), 20000);
        QVERIFY(finder.renderer(QStringLiteral("uuid:0000-huge")).udn.isEmpty());

        CastSession onFault(faulty);
        QSignalSpy faultFailed(&onFault, &CastSession::failed);
        onFault.play(QUrl(QStringLiteral("http://127.0.0.1:9/x.mp3")), QStringLiteral("电台"),
                     "audio/mpeg");
        QVERIFY(faultFailed.wait(10000));
        QCOMPARE(faultFailed.first().at(0).toString(),
                 QStringLiteral("投送设备拒绝了请求（错误 701）。"));
        QCOMPARE(onFault.stage(), CastSession::Stage::Failed);

        CastSession onStall(stalled);
        QSignalSpy stallFailed(&onStall, &CastSession::failed);
        onStall.play(QUrl(QStringLiteral("http://127.0.0.1:9/x.mp3")), QStringLiteral("电台"),
                     "audio/mpeg");
        QVERIFY(stallFailed.wait(cast::SoapClient::kTimeoutMs + 10000));
        QCOMPARE(stallFailed.first().at(0).toString(), QStringLiteral("投送设备没有及时回应。"));
        QVERIFY(stall.saw(QStringLiteral("ACTION SetAVTransportURI")));
    }

private:
    PrivateSink sink_;
    QTemporaryDir serverDir_;
    ScriptProcess server_;
};

QTEST_GUILESS_MAIN(CastRendererTest)
#include "tst_castrenderer.moc"
