// What a renderer's description, its SOAP answers and our DIDL-Lite turn into, without a network;
// and what the relay hands a renderer that joins an Ogg stream late (castserver.py's live Ogg).
#include "castfixtures.h"

#include "cast/castrelay.h"
#include "cast/description.h"
#include "cast/didl.h"
#include "cast/soapclient.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

using cast::parseDescription;

namespace {

// Wraps `device` in a UPnP root element; `before` goes ahead of it inside the root, which the rows
// use for a URLBase or for a comment that pads the document past its size limit.
QByteArray description(const QByteArray& device, const QByteArray& before = {}) {
    return "<root xmlns=\"urn:schemas-upnp-org:device-1-0\">" + before + device + "</root>";
}

// Every device built here has the UDN "uuid:1", an AVTransport at `control` and a RenderingControl
// at "/rc"; `inner` follows the service list, so a nested deviceList can hold an embedded
// renderer.
QByteArray device(const QByteArray& type, const QByteArray& name, const QByteArray& control,
                  const QByteArray& inner = {}) {
    return "<device><deviceType>" + type + "</deviceType><friendlyName>" + name +
           "</friendlyName><UDN>uuid:1</UDN><serviceList><service><serviceType>"
           "urn:schemas-upnp-org:service:AVTransport:1</serviceType><controlURL>" +
           control +
           "</controlURL></service><service><serviceType>urn:schemas-upnp-org:service:"
           "RenderingControl:1</serviceType><controlURL>/rc</controlURL></service></serviceList>" +
           inner + "</device>";
}

// Nine levels of ten references each: a billion characters if expanded.
QByteArray entityBomb() {
    // e0 is ten characters, and each later entity holds ten references to the one before it, so e1
    // expands to 100 characters and each level multiplies by ten.
    QByteArray dtd = "<?xml version=\"1.0\"?><!DOCTYPE root [<!ENTITY e0 \"aaaaaaaaaa\">";
    for (int i = 1; i <= 9; ++i) {
        dtd += "<!ENTITY e" + QByteArray::number(i) + " \"";
        for (int j = 0; j < 10; ++j) dtd += "&e" + QByteArray::number(i - 1) + ";";
        dtd += "\">";
    }
    // Only the prolog and DTD are returned; the caller appends the document, so the root element
    // follows the DOCTYPE.
    return dtd + "]>";
}

// The device type every accepted row uses; the MediaServer row shows that another type is refused.
const QByteArray kRenderer = "urn:schemas-upnp-org:device:MediaRenderer:1";

// GET `url` from this host, as a renderer does: the body's first `bytes`, or what came within
// 30 s. The relay answers from this thread's loop, which the wait runs.
QByteArray getBody(const QUrl& url, qsizetype bytes) {
    // Returns nothing when no connection is made within 5 s, so callers see an empty body rather
    // than a partial one.
    QTcpSocket socket;
    socket.connectToHost(url.host(), quint16(url.port()));
    if (!QTest::qWaitFor([&socket] { return socket.state() == QAbstractSocket::ConnectedState; },
                         5000))
        return {};
    // The request is written only once connected, with a Host header as HTTP/1.1 requires.
    socket.write("GET " + url.path().toLatin1() + " HTTP/1.1\r\nHost: x\r\n\r\n");
    QByteArray answer;
    // Offset of the first body byte, or -1 while the header block has not ended: with the blank
    // line at index 116, the body starts at 120.
    const auto bodyAt = [&answer] {
        const qsizetype end = answer.indexOf("\r\n\r\n");
        return end < 0 ? end : end + 4;
    };
    (void)QTest::qWaitFor(
        [&] {
            // Each poll appends whatever has arrived; the wait ends once the body holds at least
            // `bytes`, or after 30 s.
            answer += socket.readAll();
            return bodyAt() >= 0 && answer.size() - bodyAt() >= bytes;
        },
        30000);
    // Abort drops the connection at once, without waiting for pending data, so each call leaves no
    // open connection behind.
    socket.abort();
    // With no complete header block the result is empty; otherwise the body is cut to `bytes`,
    // since the last read can bring more.
    return bodyAt() < 0 ? QByteArray() : answer.mid(bodyAt(), bytes);
}

// Decodes `ogg` as Ogg Vorbis with GStreamer; the bytes of 16-bit audio it gave, -1 on an error.
qint64 decodedVorbisBytes(const QByteArray& ogg) {
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("joined.ogg")));
    // A short write counts as an error, so a partial file is never decoded.
    if (!file.open(QIODevice::WriteOnly) || file.write(ogg) != ogg.size()) return -1;
    file.close();
    const QString raw = dir.filePath(QStringLiteral("joined.raw"));
    QProcess gst;
    // The pipeline demuxes Ogg, decodes Vorbis and converts to signed 16-bit little-endian, so the
    // size of the raw file is the number of decoded bytes.
    gst.start(QStringLiteral("gst-launch-1.0"),
              {QStringLiteral("-q"), QStringLiteral("filesrc"),
               QStringLiteral("location=") + file.fileName(), QStringLiteral("!"),
               QStringLiteral("oggdemux"), QStringLiteral("!"), QStringLiteral("vorbisdec"),
               QStringLiteral("!"), QStringLiteral("audioconvert"), QStringLiteral("!"),
               QStringLiteral("audio/x-raw,format=S16LE"), QStringLiteral("!"),
               QStringLiteral("filesink"), QStringLiteral("location=") + raw});
    // A timeout, a crash or a nonzero exit all give -1; a decoding error in gst-launch shows up as
    // a nonzero exit.
    if (!gst.waitForFinished(30000) || gst.exitStatus() != QProcess::NormalExit ||
        gst.exitCode() != 0)
        return -1;
    return QFileInfo(raw).size();
}

}  // namespace

// Checks the description parser, the SOAP answer parser and envelope, and the DIDL-Lite builder on
// fixed input, then the relay against castserver.py for late Ogg joiners and https stations.
class CastUnitsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void descriptions_data() {
        QTest::addColumn<QByteArray>("xml");
        // Rows with an empty name expect the parse to fail, and their avTransport goes unchecked.
        QTest::addColumn<QString>("name");  // empty: refused
        QTest::addColumn<QString>("avTransport");

        QTest::newRow("root renderer")
            << description(device(kRenderer, "客厅音箱", "/av")) << "客厅音箱"
            << "http://10.0.0.5:4000/av";
        QTest::newRow("embedded renderer")
            << description(
                   device("urn:schemas-upnp-org:device:Basic:1", "外壳", "/x",
                          "<deviceList>" + device(kRenderer, "内部", "/av") + "</deviceList>"))
            << "内部"
            << "http://10.0.0.5:4000/av";
        QTest::newRow("URLBase") << description(device(kRenderer, "TV", "av"),
                                                "<URLBase>http://10.0.0.5:4000/dev/</URLBase>")
                                 << "TV"
                                 << "http://10.0.0.5:4000/dev/av";
        // Entities decode to plain characters, while the tab and U+202E are dropped; the space
        // after them stays, so exactly one space separates the words.
        QTest::newRow("markup and control characters stay text")
            << description(device(kRenderer, "&lt;b&gt;客厅&lt;/b&gt;\t&#x202E; 音箱", "/av"))
            << "<b>客厅</b> 音箱"
            << "http://10.0.0.5:4000/av";
        // A 500-character name is kept only up to kMaxNameLength characters.
        QTest::newRow("long name cut")
            << description(device(kRenderer, QByteArray(500, 'n'), "/av"))
            << QString(cast::kMaxNameLength, u'n') << "http://10.0.0.5:4000/av";
        QTest::newRow("control on another host")
            << description(device(kRenderer, "x", "http://192.0.2.1/av")) << ""
            << "";
        // An https control URL is refused even on the description's own host.
        QTest::newRow("https control")
            << description(device(kRenderer, "x", "https://10.0.0.5/av")) << ""
            << "";
        QTest::newRow("not a renderer")
            << description(device("urn:schemas-upnp-org:device:MediaServer:1", "x", "/av")) << ""
            << "";
        QTest::newRow("not XML") << QByteArray("<html><body>hello") << ""
                                 << "";
        // The name refers to e9; the description is refused instead of the entity being expanded.
        QTest::newRow("entity bomb")
            << entityBomb() + description(device(kRenderer, "&e9;", "/av")) << ""
            << "";
        // The padding comment alone is kMaxDescriptionBytes long, so the whole document exceeds
        // the limit.
        QTest::newRow("too large")
            << description(device(kRenderer, "x", "/av"),
                           "<!--" + QByteArray(cast::kMaxDescriptionBytes, 'x') + "-->")
            << ""
            << "";
    }
    void descriptions() {
        QFETCH(QByteArray, xml);
        QFETCH(QString, name);
        QFETCH(QString, avTransport);
        // The result is tested as a boolean and dereferenced, so a refused description yields an
        // empty result, not a renderer with blank fields.
        const auto renderer =
            parseDescription(xml, QUrl(QStringLiteral("http://10.0.0.5:4000/desc.xml")));
        if (name.isEmpty()) {
            QVERIFY(!renderer);
            return;
        }
        QVERIFY(renderer);
        QCOMPARE(renderer->name, name);
        QCOMPARE(renderer->udn, QStringLiteral("uuid:1"));
        QCOMPARE(renderer->avTransport.toString(), avTransport);
    }

    void soapAnswers() {
        // The children of the response element become `values`, keyed by element name, with their
        // text.
        const auto ok = cast::SoapClient::parseAnswer(
            "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body>"
            "<u:GetVolumeResponse xmlns:u=\"urn:schemas-upnp-org:service:RenderingControl:1\">"
            "<CurrentVolume>37</CurrentVolume></u:GetVolumeResponse></s:Body></s:Envelope>",
            QStringLiteral("GetVolume"));
        QVERIFY(ok.ok());
        QCOMPARE(ok.values.value(QStringLiteral("CurrentVolume")), QStringLiteral("37"));

        const auto fault = cast::SoapClient::parseAnswer(
            "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body><s:Fault>"
            "<detail><UPnPError xmlns=\"urn:schemas-upnp-org:control-1-0\"><errorCode>716"
            "</errorCode><errorDescription>Resource not found</errorDescription></UPnPError>"
            "</detail></s:Fault></s:Body></s:Envelope>",
            QStringLiteral("SetAVTransportURI"));
        // A SOAP Fault is told apart from a bad answer, and the UPnP errorCode is read as a
        // number.
        QCOMPARE(fault.outcome, cast::SoapResult::Outcome::Fault);
        QCOMPARE(fault.upnpError, 716);

        const auto other =
            cast::SoapClient::parseAnswer("<html>500</html>", QStringLiteral("Play"));
        // A body that is not a SOAP envelope at all gives BadAnswer rather than Fault.
        QCOMPARE(other.outcome, cast::SoapResult::Outcome::BadAnswer);

        // Arguments are XML text, whatever they hold.
        const QByteArray sent = cast::SoapClient::envelope(
            QStringLiteral("urn:schemas-upnp-org:service:AVTransport:1"),
            QStringLiteral("SetAVTransportURI"),
            {{QStringLiteral("CurrentURIMetaData"), QStringLiteral("<DIDL-Lite>&</DIDL-Lite>")}});
        // Argument values are escaped, so a DIDL-Lite document travels as text inside the envelope
        // instead of as markup.
        QVERIFY(sent.contains("&lt;DIDL-Lite&gt;&amp;&lt;/DIDL-Lite&gt;"));
    }

    void didlLite() {
        // The title is escaped for element text: angle brackets and the ampersand change, the
        // double quotes stay.
        const QString didl = cast::didlMetadata(QStringLiteral("音乐<台> & \"新闻\""),
                                                QUrl(QStringLiteral("http://10.0.0.2:5000/ab12")),
                                                "audio/aac; charset=x");
        QVERIFY2(didl.contains(u"<dc:title>音乐&lt;台&gt; &amp; \"新闻\"</dc:title>"),
                 qPrintable(didl));
        QVERIFY(didl.contains(u"<upnp:class>object.item.audioItem.audioBroadcast</upnp:class>"));
        // Parameters after the semicolon are dropped from the MIME type in protocolInfo.
        QVERIFY(didl.contains(u"protocolInfo=\"http-get:*:audio/aac:*\""));
        QVERIFY(didl.contains(u">http://10.0.0.2:5000/ab12</res>"));
        // A type carrying CR LF, or an empty one, falls back to audio/mpeg.
        QCOMPARE(cast::protocolInfo("text/html\r\nX: y"),
                 QStringLiteral("http-get:*:audio/mpeg:*"));
        QCOMPARE(cast::protocolInfo(""), QStringLiteral("http-get:*:audio/mpeg:*"));
    }

    // A renderer that connects again while an Ogg Vorbis station runs (or a second one) gets
    // the stream's header pages first, then whole pages: what it receives decodes.
    void oggClientJoiningLateGetsTheHeaders() {
        QTemporaryDir dir;
        ScriptProcess server;
        QVERIFY(server.start(QStringLiteral("castserver.py"), {dir.path()}));
        cast::CastRelay relay(QHostAddress(QHostAddress::LocalHost));
        QSignalSpy ready(&relay, &cast::CastRelay::ready);
        QVERIFY(relay.start(QStringLiteral("http://127.0.0.1:%1/live.ogg").arg(server.port())));
        QVERIFY(ready.wait(10000));
        QCOMPARE(relay.contentType(), QByteArray("application/ogg"));

        // The first connection reads on until the headers lie well behind the latest 64 KiB.
        const qsizetype first = cast::CastRelay::kBurstBytes + 48 * 1024;
        // Reading this far means the first client has consumed the header pages before the second
        // connection is made.
        QCOMPARE(getBody(relay.url(), first).size(), first);
        const QByteArray joined = getBody(relay.url(), 96 * 1024);
        QCOMPARE(joined.size(), 96 * 1024);
        QVERIFY(joined.startsWith("OggS"));
        // Byte 5 of an Ogg page is its header-type flags, and 0x02 marks the first page of a
        // logical stream.
        QVERIFY(joined.at(5) & 0x02);  // the stream's first page
        // The 27-byte page header plus a one-entry segment table put the first packet at offset
        // 28, where the Vorbis identification packet begins.
        QVERIFY(joined.mid(28, 7) == "\x01vorbis");
        // Cut anywhere past the headers: a whole-page start is not needed at the end.
        const qint64 decoded = decodedVorbisBytes(joined);
        // 44100 * 2 * 2 is 176400 bytes, one second of audio if it is 44.1 kHz with two 16-bit
        // channels.
        QVERIFY2(decoded >= 44100 * 2 * 2, qPrintable(QString::number(decoded)));
    }

    // An https:// station is fetched by the relay and served to the renderer over plain HTTP;
    // a certificate no authority vouches for is refused, the cast fails with a message.
    void httpsStationThroughTheRelay_data() {
        QTest::addColumn<bool>("trusted");
        QTest::newRow("certificate trusted") << true;
        QTest::newRow("certificate of no one known") << false;
    }
    void httpsStationThroughTheRelay() {
        QFETCH(bool, trusted);
        QTemporaryDir dir;
        ScriptProcess server;
        QVERIFY(
            server.start(QStringLiteral("castserver.py"), {dir.path(), QStringLiteral("--tls")}));
        // castserver.py writes its certificate into the directory it was given, so the relay can
        // be told to trust it.
        const QByteArray ca = dir.filePath(QStringLiteral("cert.pem")).toUtf8();
        if (trusted) qputenv("ZUNORADIO_TEST_CA_FILE", ca);
        // The guard unsets the variable when the row ends, even on an early return or a failed
        // check, so later rows and tests do not inherit it.
        auto unset = qScopeGuard([] { qunsetenv("ZUNORADIO_TEST_CA_FILE"); });
        cast::CastRelay relay(QHostAddress(QHostAddress::LocalHost));
        QSignalSpy ready(&relay, &cast::CastRelay::ready);
        QSignalSpy failed(&relay, &cast::CastRelay::failed);
        QVERIFY(relay.start(QStringLiteral("https://127.0.0.1:%1/live").arg(server.port())));
        if (!trusted) {
            // Every attempt and the pauses between them.
            QTRY_VERIFY_WITH_TIMEOUT(!failed.isEmpty(), 60000);
            QCOMPARE(failed.first().at(0).toString(), QStringLiteral("无法连接这个电台。"));
            QVERIFY(ready.isEmpty());
            // The server never saw the GET, so the relay gave up during the TLS handshake, before
            // any request was sent.
            QVERIFY(!server.saw(QStringLiteral("REQUEST GET /live")));
            return;
        }
        QVERIFY(ready.wait(10000));
        // The relay serves plain http to the renderer even though the station is https.
        QCOMPARE(relay.url().scheme(), QStringLiteral("http"));
        QCOMPARE(relay.contentType(), QByteArray("audio/mpeg"));
        const QByteArray audio = getBody(relay.url(), 32 * 1024);
        QCOMPARE(audio.size(), 32 * 1024);
        // At least 20 MPEG-1 layer III frame sync pairs (FF FB) in 32 KiB show the bytes are MP3.
        QVERIFY2(audio.count("\xff\xfb") >= 20,
                 qPrintable(QString::number(audio.count("\xff\xfb"))));
        QVERIFY(failed.isEmpty());
    }
};

// The tests need no widgets, only an event loop for sockets, processes and signals.
QTEST_GUILESS_MAIN(CastUnitsTest)
#include "tst_castunits.moc"
