// The stream engine's own rules without sound: the address a station's text becomes, the
// title text as shown, the bus messages of a pipeline it has already replaced, and a switch
// that does not wait for the old pipeline to stop.
#include "playback/gstreamerengine.h"
#include "playback/pipelineteardown.h"
#include "playback/playbin.h"
#include "playback/streamplayer.h"
#include "playback/tcpconnectprobe.h"

#include <QSemaphore>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

class StreamPlayerTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void streamAddress_data() {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("url");
        QTest::newRow("http as it is") << "http://a.example/live.mp3"
                                       << "http://a.example/live.mp3";
        QTest::newRow("spaces around") << "  http://a.example/x \t"
                                       << "http://a.example/x";
        QTest::newRow("mms over http") << "mms://a.example/live"
                                       << "http://a.example/live";
        QTest::newRow("mmsh, upper case") << "MMSH://a.example/live"
                                          << "http://a.example/live";
        QTest::newRow("mms port dropped") << "mms://a.example:1755/live"
                                          << "http://a.example/live";
        QTest::newRow("other mms port kept") << "mms://a.example:8080/live"
                                             << "http://a.example:8080/live";
        QTest::newRow("rtsp untouched") << "rtsp://a.example:1755/real.rm"
                                        << "rtsp://a.example:1755/real.rm";
        QTest::newRow("query kept") << "mms://a.example/s?id=1&b=2"
                                    << "http://a.example/s?id=1&b=2";
    }
    void streamAddress() {
        QFETCH(QString, address);
        QFETCH(QString, url);
        QCOMPARE(StreamPlayer::streamAddress(address), QUrl(url));
    }

    void decodeTitle_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        QTest::newRow("plain") << "晨间新闻 - Song"
                               << "晨间新闻 - Song";
        QTest::newRow("decimal") << "&#27979;&#35797;"
                                 << "测试";
        QTest::newRow("hex, both cases") << "&#x6D4B;&#X8bd5;"
                                         << "测试";
        QTest::newRow("beside text") << "A&#27979;B"
                                     << "A测B";
        QTest::newRow("beyond the basic plane") << "&#128512;"
                                                << "😀";
        QTest::newRow("named entity kept") << "AT&amp;T"
                                           << "AT&amp;T";
        QTest::newRow("zero kept") << "&#0;"
                                   << "&#0;";
        QTest::newRow("surrogate kept") << "&#xD800;"
                                        << "&#xD800;";
        QTest::newRow("beyond unicode kept") << "&#x110000;"
                                             << "&#x110000;";
        QTest::newRow("no semicolon kept") << "&#27979"
                                           << "&#27979";
        QTest::newRow("markup stays text") << "<b>&#27979;</b>"
                                           << "<b>测</b>";
    }
    void decodeTitle() {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        QCOMPARE(StreamPlayer::decodeTitle(text), shown);
    }

    // An error or end of an old pipeline arrives after the station was changed: the current
    // pipeline plays on, untouched. The same message stamped with the current generation drops
    // it, so the stamp alone makes the difference.
    void messageOfAReplacedPipelineIsDropped_data() {
        QTest::addColumn<bool>("error");  // false: end of stream
        QTest::newRow("error") << true;
        QTest::newRow("end of stream") << false;
    }
    void messageOfAReplacedPipelineIsDropped() {
        QFETCH(bool, error);
        // Accepts and never answers: each pipeline waits for data, neither failing nor playing.
        QTcpServer silent;
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        const QString base = QStringLiteral("http://127.0.0.1:%1/").arg(silent.serverPort());
        const QUrl current(base + QStringLiteral("b.mp3"));

        auto engine = std::make_unique<playback::GstreamerEngine>();
        playback::GstreamerEngine* pipelines = engine.get();  // where the bus messages go
        StreamPlayer player(std::move(engine), playback::Clock::system(),
                            std::make_unique<playback::TcpConnectProbe>());
        player.start(base + QStringLiteral("a.mp3"));  // generation 1
        QCOMPARE(player.currentStream(), QUrl(base + QStringLiteral("a.mp3")));
        player.start(current.toString());  // generation 2
        QCOMPARE(player.currentStream(), current);

        const auto message = [error] {
            if (!error) return gst_message_new_eos(nullptr);
            GError* e = g_error_new_literal(GST_RESOURCE_ERROR, GST_RESOURCE_ERROR_READ, "reset");
            GstMessage* m = gst_message_new_error(nullptr, e, "connection reset by peer");
            g_error_free(e);
            return m;
        };
        QSignalSpy stages(&player, &StreamPlayer::stageChanged);
        {
            GstMessage* m = message();
            gstreamer::BusMessageEvent old(m, 1);
            gst_message_unref(m);
            QCoreApplication::sendEvent(pipelines, &old);
        }
        QTest::qWait(50);  // anything it started would be queued
        // The current pipeline may move on by itself (Starting, Opening), but is neither given
        // up nor stopped nor replaced.
        QCOMPARE(player.currentStream(), current);
        for (const QList<QVariant>& change : std::as_const(stages)) {
            const auto to = change.at(0).value<StreamPlayer::Stage>();
            QVERIFY2(to == StreamPlayer::Stage::Opening || to == StreamPlayer::Stage::Connected,
                     QMetaEnum::fromType<StreamPlayer::Stage>().valueToKey(int(to)));
        }
        stages.clear();

        {
            GstMessage* m = message();
            gstreamer::BusMessageEvent now(m, 2);
            gst_message_unref(m);
            QCoreApplication::sendEvent(pipelines, &now);
        }
        // Obeyed: the pipeline is dropped (the station is tried again after a pause).
        QVERIFY(player.currentStream().isEmpty());
        player.stop();
    }

    // A switch away from a station whose server took the connection and sends nothing: the old
    // pipeline is stopped on the teardown worker. While its stop is held there, the switch has
    // returned and the new station's pipeline reaches its server; released, the old one ends.
    void switchDoesNotWaitForTheOldPipeline() {
        namespace teardown = gstreamer::teardown;
        QTcpServer silent;
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        const QString base = QStringLiteral("http://127.0.0.1:%1/").arg(silent.serverPort());
        QSignalSpy connections(&silent, &QTcpServer::newConnection);

        StreamPlayer player;
        player.start(base + QStringLiteral("old.mp3"));
        QVERIFY(connections.wait(10000));
        QTcpSocket* old = silent.nextPendingConnection();
        QVERIFY(old);

        QSemaphore entered, proceed;
        teardown::setGateForTesting([&] {
            entered.release();
            proceed.acquire();
        });
        const QUrl next(base + QStringLiteral("new.mp3"));
        player.start(next.toString());
        QCOMPARE(player.currentStream(), next);
        QVERIFY(entered.tryAcquire(1, 10000));  // the old pipeline's stop has begun, and waits

        QTRY_VERIFY_WITH_TIMEOUT(silent.hasPendingConnections(), 10000);
        QCOMPARE(teardown::pending(), 1);
        QCOMPARE(old->state(), QAbstractSocket::ConnectedState);  // still held open

        teardown::setGateForTesting({});
        proceed.release();
        QTRY_COMPARE_WITH_TIMEOUT(old->state(), QAbstractSocket::UnconnectedState, 10000);
        QCOMPARE(player.currentStream(), next);  // nothing of the old pipeline reached the player
        player.stop();
        QVERIFY(teardown::drain(10000));
    }
};

QTEST_GUILESS_MAIN(StreamPlayerTest)
#include "tst_streamplayer.moc"
