// Casting to a real renderer (Rygel's playbin renderer) and to renderers that misbehave, all on
// the loopback of a network namespace of the test's own; the null sink's monitor proves the sound.
#include "castfixtures.h"
#include "monitorrecorder.h"

#include "cast/castsession.h"
#include "cast/rendererfinder.h"

#include <QSignalSpy>
#include <QTest>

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

}  // namespace

class CastRendererTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() {
        if (!castServicesReady()) QSKIP("needs the test services and the namespace of innetns.sh");
    }

    // A renderer that appears is listed by its friendly name within seconds; stopped, it goes.
    void discoveryAndByeBye() {
        RendererFinder finder(QStringLiteral("lo"));
        QVERIFY(finder.start());
        QSignalSpy lost(&finder, &RendererFinder::rendererLost);
        RygelRenderer rygel;
        QVERIFY(rygel.start(QStringLiteral("客厅音箱")));
        const Renderer found = waitForRenderer(finder, QStringLiteral("客厅音箱"));
        QVERIFY2(found.isValid(), qPrintable(rygel.log()));
        QVERIFY(found.renderingControl.isValid());
        QCOMPARE(found.localAddress, QHostAddress(QHostAddress::LocalHost));

        rygel.stop();
        QTRY_VERIFY_WITH_TIMEOUT(!lost.isEmpty(), 20000);
        QCOMPARE(lost.first().at(0).toString(), found.udn);
        QVERIFY(finder.renderers().isEmpty());
    }

    // A plain file address goes to the renderer as it is: it plays, reports PLAYING, its volume
    // reads and sets, and Stop silences it.
    void directFilePlaysAndStops() {
        QTemporaryDir dir;
        ScriptProcess server;
        QVERIFY(server.start(QStringLiteral("castserver.py"), {dir.path()}));
        RendererFinder finder(QStringLiteral("lo"));
        QVERIFY(finder.start());
        RygelRenderer rygel;
        QVERIFY(rygel.start(QStringLiteral("书房")));
        const Renderer renderer = waitForRenderer(finder, QStringLiteral("书房"));
        QVERIFY2(renderer.isValid(), qPrintable(rygel.log()));

        MonitorRecorder monitor;
        QVERIFY(monitor.start());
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
};

QTEST_GUILESS_MAIN(CastRendererTest)
#include "tst_castrenderer.moc"
