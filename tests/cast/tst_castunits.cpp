// What a renderer's description, its SOAP answers and our DIDL-Lite turn into, without a network.
#include "cast/description.h"
#include "cast/didl.h"
#include "cast/soapclient.h"

#include <QTest>

using cast::parseDescription;

namespace {

QByteArray description(const QByteArray& device, const QByteArray& before = {}) {
    return "<root xmlns=\"urn:schemas-upnp-org:device-1-0\">" + before + device + "</root>";
}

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
    QByteArray dtd = "<?xml version=\"1.0\"?><!DOCTYPE root [<!ENTITY e0 \"aaaaaaaaaa\">";
    for (int i = 1; i <= 9; ++i) {
        dtd += "<!ENTITY e" + QByteArray::number(i) + " \"";
        for (int j = 0; j < 10; ++j) dtd += "&e" + QByteArray::number(i - 1) + ";";
        dtd += "\">";
    }
    return dtd + "]>";
}

const QByteArray kRenderer = "urn:schemas-upnp-org:device:MediaRenderer:1";

}  // namespace

class CastUnitsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void descriptions_data() {
        QTest::addColumn<QByteArray>("xml");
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
        QTest::newRow("markup and control characters stay text")
            << description(device(kRenderer, "&lt;b&gt;客厅&lt;/b&gt;\t&#x202E; 音箱", "/av"))
            << "<b>客厅</b> 音箱"
            << "http://10.0.0.5:4000/av";
        QTest::newRow("long name cut")
            << description(device(kRenderer, QByteArray(500, 'n'), "/av"))
            << QString(cast::kMaxNameLength, u'n') << "http://10.0.0.5:4000/av";
        QTest::newRow("control on another host")
            << description(device(kRenderer, "x", "http://192.0.2.1/av")) << ""
            << "";
        QTest::newRow("https control")
            << description(device(kRenderer, "x", "https://10.0.0.5/av")) << ""
            << "";
        QTest::newRow("not a renderer")
            << description(device("urn:schemas-upnp-org:device:MediaServer:1", "x", "/av")) << ""
            << "";
        QTest::newRow("not XML") << QByteArray("<html><body>hello") << ""
                                 << "";
        QTest::newRow("entity bomb")
            << entityBomb() + description(device(kRenderer, "&e9;", "/av")) << ""
            << "";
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
        QCOMPARE(fault.outcome, cast::SoapResult::Outcome::Fault);
        QCOMPARE(fault.upnpError, 716);

        const auto other =
            cast::SoapClient::parseAnswer("<html>500</html>", QStringLiteral("Play"));
        QCOMPARE(other.outcome, cast::SoapResult::Outcome::BadAnswer);

        // Arguments are XML text, whatever they hold.
        const QByteArray sent = cast::SoapClient::envelope(
            QStringLiteral("urn:schemas-upnp-org:service:AVTransport:1"),
            QStringLiteral("SetAVTransportURI"),
            {{QStringLiteral("CurrentURIMetaData"), QStringLiteral("<DIDL-Lite>&</DIDL-Lite>")}});
        QVERIFY(sent.contains("&lt;DIDL-Lite&gt;&amp;&lt;/DIDL-Lite&gt;"));
    }

    void didlLite() {
        const QString didl = cast::didlMetadata(QStringLiteral("音乐<台> & \"新闻\""),
                                                QUrl(QStringLiteral("http://10.0.0.2:5000/ab12")),
                                                "audio/aac; charset=x");
        QVERIFY2(didl.contains(u"<dc:title>音乐&lt;台&gt; &amp; \"新闻\"</dc:title>"),
                 qPrintable(didl));
        QVERIFY(didl.contains(u"<upnp:class>object.item.audioItem.audioBroadcast</upnp:class>"));
        QVERIFY(didl.contains(u"protocolInfo=\"http-get:*:audio/aac:*\""));
        QVERIFY(didl.contains(u">http://10.0.0.2:5000/ab12</res>"));
        QCOMPARE(cast::protocolInfo("text/html\r\nX: y"),
                 QStringLiteral("http-get:*:audio/mpeg:*"));
        QCOMPARE(cast::protocolInfo(""), QStringLiteral("http-get:*:audio/mpeg:*"));
    }
};

QTEST_GUILESS_MAIN(CastUnitsTest)
#include "tst_castunits.moc"
