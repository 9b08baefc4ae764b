// The directory's client against a local stand-in over HTTPS: what a search sends (and the
// headers, nothing more), the strict reading of answers, the cache, the deadline, the next
// server after a failure, the click; no plain HTTP, and a certificate failure said as such.
#include <QDeadlineTimer>
#include <QJsonArray>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

#include "directory/directoryclient.h"
#include "directory/directoryparser.h"
#include "directory/directorysettings.h"
#include "directoryserver.h"

namespace {
const QString kAgent = directory::userAgent(QStringLiteral("6.04"));
const QString kToneUuid = QStringLiteral("9a1b7e3c-0001-4f00-9000-000000000001");

// Waits for the answer of search `id`: the stations, or the message in `error`.
QList<DirectoryStation> answer(DirectoryClient& client, int id, QString& error, int ms = 15000) {
    QList<DirectoryStation> stations;
    bool done = false;
    QObject context;
    QObject::connect(&client, &DirectoryClient::searchFinished, &context,
                     [&](int got, const QList<DirectoryStation>& s) {
                         if (got == id) stations = s, done = true;
                     });
    QObject::connect(&client, &DirectoryClient::searchFailed, &context,
                     [&](int got, const QString& message) {
                         if (got == id) error = message, done = true;
                     });
    const QDeadlineTimer deadline(ms);
    while (!done && !deadline.hasExpired()) QTest::qWait(20);
    return stations;
}
}  // namespace

class TestDirectoryClient : public QObject {
    Q_OBJECT
private:
    QTemporaryDir certs_;
    DirectoryServer server_;

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(DirectoryServer::makeCertificate(certs_.path()));
        qputenv("ZUNORADIO_TEST_CA_FILE", certs_.filePath(QStringLiteral("cert.pem")).toUtf8());
        QVERIFY(server_.start(certs_.path()));
    }

    void parsesWhatTheDirectoryDocuments_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("stations");
        QTest::addColumn<QString>("error");
        const QByteArray ok = R"({"stationuuid":"u","name":"n","url":"http://a/","votes":3})";
        QTest::newRow("fields beyond the needed ones may be absent or null")
            << QByteArray("[" + ok + R"(,{"stationuuid":"v","name":"m","url":"u","codec":null}])")
            << 2 << QString();
        QTest::newRow("empty list") << QByteArray("[]") << 0 << QString();
        QTest::newRow("an object, not a list") << QByteArray(ok) << 0 << "不是电台列表";
        QTest::newRow("a list of numbers") << QByteArray("[1,2]") << 0 << "不是电台列表";
        QTest::newRow("html") << QByteArray("  <html><body>[]</body></html>") << 0 << "网页";
        QTest::newRow("no uuid") << QByteArray(R"([{"name":"n","url":"u"}])") << 0
                                 << "缺少电台信息（stationuuid）";
        QTest::newRow("name a number")
            << QByteArray(R"([{"stationuuid":"u","name":5,"url":"u"}])") << 0 << "格式不对（name）";
        QTest::newRow("bitrate a text, after a good station")
            << QByteArray("[" + ok +
                          R"(,{"stationuuid":"u","name":"n","url":"u","bitrate":"128"}])")
            << 0 << "格式不对（bitrate）";
    }
    void parsesWhatTheDirectoryDocuments() {
        QFETCH(QByteArray, body);
        QFETCH(int, stations);
        QFETCH(QString, error);
        const directory::StationsAnswer a = directory::parseStations(body);
        QCOMPARE(a.stations.size(), stations);
        if (error.isEmpty())
            QVERIFY(a.error.isEmpty());
        else
            QVERIFY2(a.error.contains(error), qPrintable(a.error));
    }

    void serverNamesAreHostNamesOnly() {
        QCOMPARE(
            directory::parseServers(
                R"([{"name":"de1.api.radio-browser.info"},{"name":"evil/path"},{"name":5},)"
                R"({"name":"de1.api.radio-browser.info"},{"name":"fi1.api.radio-browser.info"}])"),
            (QStringList{QStringLiteral("de1.api.radio-browser.info"),
                         QStringLiteral("fi1.api.radio-browser.info")}));
        QVERIFY(directory::parseServers("<html>").isEmpty());
    }

    void settingAndEnvironment() {
        qputenv("ZUNORADIO_DIRECTORY", " https://127.0.0.1:1/  https://127.0.0.1:2 ");
        QCOMPARE(directory::directoryAddresses(),
                 (QStringList{QStringLiteral("https://127.0.0.1:1"),
                              QStringLiteral("https://127.0.0.1:2")}));
        qunsetenv("ZUNORADIO_DIRECTORY");
        QCOMPARE(directory::directoryAddresses(), QStringList{directory::kDefaultDirectory});
    }

    // The search carries the fields given and the documented ordering and filters, names the
    // program, and a repeated search is answered from the run's cache.
    void searchSendsTheQueryAndIsKeptForTheRun() {
        DirectoryClient client({server_.address()}, kAgent);
        const DirectoryQuery query{QStringLiteral("测试"), QStringLiteral("China"), QString(),
                                   QStringLiteral("news")};
        QString error;
        const QList<DirectoryStation> found = answer(client, client.search(query), error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QCOMPARE(found.size(), 2);
        QCOMPARE(found.at(1).name, QStringLiteral("测试新闻 <b>News</b>"));
        QCOMPARE(found.at(1).urlResolved, QStringLiteral("http://127.0.0.1:9/news"));
        QCOMPARE(found.at(1).bitrate, 64);
        QCOMPARE(found.at(1).votes, 900);

        const QList<QJsonObject> sent = server_.requests();
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent[0][QLatin1String("path")].toString(),
                 QStringLiteral("/json/stations/search"));
        QCOMPARE(sent[0][QLatin1String("agent")].toString(), QStringLiteral("Zunoradio/6.04"));
        const QJsonObject q = sent[0][QLatin1String("query")].toObject();
        const QJsonObject expected{
            {QStringLiteral("name"), QJsonArray{QStringLiteral("测试")}},
            {QStringLiteral("country"), QJsonArray{QStringLiteral("China")}},
            {QStringLiteral("tag"), QJsonArray{QStringLiteral("news")}},
            {QStringLiteral("order"), QJsonArray{QStringLiteral("votes")}},
            {QStringLiteral("reverse"), QJsonArray{QStringLiteral("true")}},
            {QStringLiteral("limit"), QJsonArray{QStringLiteral("100")}},
            {QStringLiteral("hidebroken"), QJsonArray{QStringLiteral("true")}}};
        QCOMPARE(q, expected);

        // The headers, exactly as the README lists them: nothing names the user's system.
        QStringList names;
        QHash<QString, QString> values;
        for (const QJsonValue& h : sent[0][QLatin1String("headers")].toArray()) {
            names << h[0].toString().toLower();
            values.insert(h[0].toString().toLower(), h[1].toString());
        }
        names.sort();
        QCOMPARE(names,
                 (QStringList{QStringLiteral("accept"), QStringLiteral("accept-encoding"),
                              QStringLiteral("accept-language"), QStringLiteral("connection"),
                              QStringLiteral("host"), QStringLiteral("user-agent")}));
        QCOMPARE(values[QStringLiteral("user-agent")], QStringLiteral("Zunoradio/6.04"));
        QCOMPARE(values[QStringLiteral("accept")], QStringLiteral("application/json"));
        QCOMPARE(values[QStringLiteral("accept-language")], QStringLiteral("*"));
        // Qt's own: the compressions it unpacks (Debian 12's Qt: "zstd, br, gzip, deflate").
        const QStringList encodings =
            values[QStringLiteral("accept-encoding")].split(QStringLiteral(", "));
        QVERIFY(encodings.contains(QStringLiteral("gzip")));
        for (const QString& e : encodings)
            QVERIFY2(QStringList({QStringLiteral("zstd"), QStringLiteral("br"),
                                  QStringLiteral("gzip"), QStringLiteral("deflate")})
                         .contains(e),
                     qPrintable(e));
        QCOMPARE(values[QStringLiteral("connection")], QStringLiteral("Keep-Alive"));

        const QList<DirectoryStation> again = answer(client, client.search(query), error);
        QCOMPARE(again.size(), 2);
        QCOMPARE(server_.requests().size(), 1);
    }

    void badAnswersGiveAMessage_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("message");
        QTest::newRow("not json") << "notjson"
                                  << "不是电台列表";
        QTest::newRow("html") << "html"
                              << "网页";
        QTest::newRow("declared over 2 MB") << "big"
                                            << "超过 2 MB";
        QTest::newRow("over 2 MB, no length") << "bigstream"
                                              << "超过 2 MB";
        QTest::newRow("missing field") << "missing"
                                       << "缺少电台信息（url）";
        QTest::newRow("wrong type") << "wrongtype"
                                    << "格式不对（votes）";
        QTest::newRow("server error") << "error500"
                                      << "HTTP 500";
        QTest::newRow("stall, a byte now and then") << "stall"
                                                    << "秒内没有答完";
    }
    void badAnswersGiveAMessage() {
        QFETCH(QString, name);
        QFETCH(QString, message);
        DirectoryClient client({server_.address()}, kAgent);
        client.setDeadlineForTesting(1500);
        QString error;
        const auto found = answer(client, client.search({name, {}, {}, {}}), error);
        QVERIFY(found.isEmpty());
        QVERIFY2(error.contains(message), qPrintable(error));
        // A refused answer is not kept: the next search asks again.
        const int before = server_.requestCount(QStringLiteral("/json/stations/search"));
        answer(client, client.search({name, {}, {}, {}}), error);
        QCOMPARE(server_.requestCount(QStringLiteral("/json/stations/search")), before + 1);
    }

    // A server that refuses the connection and one that answers 500 are passed over; the one
    // that answered is asked first afterwards; the click counter names the station.
    void nextServerAfterAFailureAndTheClick() {
        DirectoryServer failing;
        QVERIFY(failing.start(certs_.path(), true));
        DirectoryClient client(
            {QStringLiteral("https://127.0.0.1:1"), failing.address(), server_.address()}, kAgent);
        QString error;
        QCOMPARE(answer(client, client.search({QStringLiteral("Tone"), {}, {}, {}}), error).size(),
                 1);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QCOMPARE(failing.requestCount(QStringLiteral("/json/stations/search")), 1);

        QSignalSpy clicked(&client, &DirectoryClient::clickCounted);
        client.countClick(kToneUuid);
        QVERIFY(clicked.wait(10000));
        QCOMPARE(clicked.at(0).at(0).toString(), kToneUuid);
        QVERIFY(clicked.at(0).at(1).toBool());
        QCOMPARE(failing.requests().size(), 1);
        QCOMPARE(server_.requestCount(QStringLiteral("/json/url/") + kToneUuid), 1);
    }

    void everyServerFailingTellsTheLastReason() {
        DirectoryServer failing;
        QVERIFY(failing.start(certs_.path(), true));
        DirectoryClient client({QStringLiteral("https://127.0.0.1:1"), failing.address()}, kAgent);
        QString error;
        QVERIFY(
            answer(client, client.search({QStringLiteral("Tone"), {}, {}, {}}), error).isEmpty());
        QVERIFY2(error.contains(QStringLiteral("HTTP 500")), qPrintable(error));
    }

    // Verification stays on: without the test's certificate trusted, nothing is read.
    void anUntrustedCertificateIsRefused() {
        const QByteArray ca = qgetenv("ZUNORADIO_TEST_CA_FILE");
        qunsetenv("ZUNORADIO_TEST_CA_FILE");
        DirectoryClient client({server_.address()}, kAgent);
        qputenv("ZUNORADIO_TEST_CA_FILE", ca);
        const int before = server_.requests().size();
        QString error;
        QVERIFY(
            answer(client, client.search({QStringLiteral("Tone"), {}, {}, {}}), error).isEmpty());
        QCOMPARE(error, QStringLiteral("无法验证电台目录服务器的身份，未连接"));
        QCOMPARE(server_.requests().size(), before);

        // A server that is not there is a network fault, said as one.
        DirectoryClient absent({QStringLiteral("https://127.0.0.1:1")}, kAgent);
        answer(absent, absent.search({QStringLiteral("Tone"), {}, {}, {}}), error);
        QCOMPARE(error, QStringLiteral("连不上电台目录服务器，请检查网络后再试"));
    }

    // A search says what the user looks for: an address that is not https:// is refused before
    // anything goes out; https:// ones given with it are still asked.
    void aPlainHttpAddressIsRefused() {
        QTcpServer plain;
        QVERIFY(plain.listen(QHostAddress::LocalHost));
        const QString address = QStringLiteral("http://127.0.0.1:%1").arg(plain.serverPort());
        DirectoryClient client({address}, kAgent);
        const QString refused =
            QStringLiteral("电台目录地址“%1”不是 https:// 开头的安全地址，未连接").arg(address);
        QCOMPARE(client.addressProblem(), refused);
        QString error;
        QVERIFY(
            answer(client, client.search({QStringLiteral("Tone"), {}, {}, {}}), error).isEmpty());
        QCOMPARE(error, refused);
        QSignalSpy clicked(&client, &DirectoryClient::clickCounted);
        client.countClick(kToneUuid);
        QVERIFY(clicked.wait(10000));
        QVERIFY(!clicked.at(0).at(1).toBool());
        QVERIFY(!plain.hasPendingConnections() && !plain.waitForNewConnection(200));

        DirectoryClient mixed({address, server_.address()}, kAgent);
        QVERIFY(mixed.addressProblem().isEmpty());
        error.clear();
        QCOMPARE(answer(mixed, mixed.search({QStringLiteral("Tone"), {}, {}, {}}), error).size(),
                 1);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QVERIFY(!plain.hasPendingConnections());
    }
};

QTEST_GUILESS_MAIN(TestDirectoryClient)
#include "tst_directoryclient.moc"
