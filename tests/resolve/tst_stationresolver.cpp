// The resolver against a real HTTP server on loopback: which streams a station's address
// leads to, in which order, and with which request headers.
#include "resolve/playlistfetcher.h"
#include "resolve/stationresolver.h"

#include <QHash>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

namespace {

// Answers GET <path> from a table; any other path gets 404 with an endless-looking page.
// Runs on the test's thread, from its event loop.
class PageServer : public QObject {
public:
    struct Page {
        QByteArray type;
        QByteArray body;
    };

    PageServer() {
        QVERIFY(server_.listen(QHostAddress::LocalHost));
        connect(&server_, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = server_.nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { answer(socket); });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }
    QString url(const char* path) const {
        return QStringLiteral("http://127.0.0.1:%1%2")
            .arg(server_.serverPort())
            .arg(QLatin1String(path));
    }
    void add(const char* path, const char* type, const QString& body) {
        pages_.insert(QByteArray(path), {QByteArray(type), body.toUtf8()});
    }
    QList<QByteArray> asked;

private:
    void answer(QTcpSocket* socket) {
        const QByteArray head = socket->peek(8192);
        if (!head.contains("\r\n\r\n")) return;
        socket->readAll();
        const QByteArray path = head.split(' ').value(1);
        asked.append(path);
        const auto it = pages_.constFind(path);
        if (it == pages_.constEnd()) {
            socket->write("HTTP/1.1 404 Not Found\r\nContent-Type: text/html\r\n\r\n");
            socket->write(QByteArray(64 * 1024, 'x'));  // no end: the page is never read
            return;
        }
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: " + it->type +
                      "\r\nContent-Length: " + QByteArray::number(it->body.size()) +
                      "\r\nConnection: close\r\n\r\n" + it->body);
        socket->disconnectFromHost();
    }

    QTcpServer server_;
    QHash<QByteArray, Page> pages_;
};

}  // namespace

class StationResolverTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Each row: the station's address and the streams handed on, in order, when every stream
    // is reported dead (as the player does when one does not play); the playlists fetched,
    // and those that led nowhere with the reason the station check reports.
    void streams_data() {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QStringList>("streams");
        QTest::addColumn<QStringList>("playlists");
        QTest::addColumn<QStringList>("dropped");
        QTest::newRow("a stream as it is")
            << "/live.mp3" << QStringList{"/live.mp3"} << QStringList{} << QStringList{};
        QTest::newRow("nested playlists")
            << "/outer.pls" << QStringList{"/a.mp3", "/b.mp3", "/c.mp3"}
            << QStringList{"/outer.pls", "/inner.m3u"} << QStringList{};
        QTest::newRow("404 playlist")
            << "/missing.pls" << QStringList{} << QStringList{"/missing.pls"}
            << QStringList{"/missing.pls failed"};
        QTest::newRow("first entry a dead playlist")
            << "/deadfirst.m3u" << QStringList{"/alive.mp3"}
            << QStringList{"/deadfirst.m3u", "/gone.pls"} << QStringList{"/gone.pls failed"};
        QTest::newRow("HLS behind a playlist's name")
            << "/tv.m3u" << QStringList{"/tv.m3u"} << QStringList{"/tv.m3u"} << QStringList{};
        QTest::newRow("nested too deep")
            << "/loop.pls" << QStringList{}
            << QStringList{"/loop.pls", "/loop.pls", "/loop.pls", "/loop.pls"}
            << QStringList{"/loop.pls too deep"};
        // The address was the stream: opened as one, not given up.
        QTest::newRow("audio at a playlist's name") << "/radio.pls" << QStringList{"/radio.pls"}
                                                    << QStringList{"/radio.pls"} << QStringList{};
        // Its lines would pass for relative addresses.
        QTest::newRow("a web page at a playlist's name")
            << "/page.m3u" << QStringList{} << QStringList{"/page.m3u"}
            << QStringList{"/page.m3u web page"};
        QTest::newRow("a playlist without entries")
            << "/empty.pls" << QStringList{} << QStringList{"/empty.pls"}
            << QStringList{"/empty.pls no entries"};
    }
    void streams() {
        QFETCH(QString, address);
        QFETCH(QStringList, streams);
        QFETCH(QStringList, playlists);
        QFETCH(QStringList, dropped);
        PageServer server;
        server.add("/outer.pls", "audio/x-scpls",
                   QStringLiteral("[playlist]\nFile1=%1\nFile2=%2\nNumberOfEntries=2\n")
                       .arg(server.url("/inner.m3u"), server.url("/c.mp3")));
        server.add("/inner.m3u", "audio/x-mpegurl", QStringLiteral("#EXTM3U\na.mp3\nb.mp3\n"));
        server.add("/deadfirst.m3u", "audio/x-mpegurl",
                   server.url("/gone.pls") + u'\n' + server.url("/alive.mp3") + u'\n');
        server.add("/tv.m3u", "application/vnd.apple.mpegurl",
                   QStringLiteral("#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXTINF:10,\ns1.ts\n"));
        server.add("/loop.pls", "audio/x-scpls",
                   QStringLiteral("[playlist]\nFile1=%1\n").arg(server.url("/loop.pls")));
        server.add("/radio.pls", "audio/mpeg", QString(4096, u'\xff'));
        server.add("/page.m3u", "text/html", QStringLiteral("<html><body>moved</body></html>\n"));
        server.add("/empty.pls", "audio/x-scpls",
                   QStringLiteral("[playlist]\nNumberOfEntries=0\n"));

        resolve::StationResolver resolver;
        QStringList handed, fetched, why;
        bool done = false;
        connect(&resolver, &resolve::StationResolver::dropped, this,
                [&](const resolve::Candidate& c, resolve::Dropped reason) {
                    static const QHash<resolve::Dropped, QString> names{
                        {resolve::Dropped::FetchFailed, QStringLiteral("failed")},
                        {resolve::Dropped::WebPage, QStringLiteral("web page")},
                        {resolve::Dropped::NoEntries, QStringLiteral("no entries")},
                        {resolve::Dropped::TooDeep, QStringLiteral("too deep")}};
                    why.append(c.url.path() + u' ' + names.value(reason));
                });
        connect(&resolver, &resolve::StationResolver::resolving, this,
                [&](const resolve::Candidate& c) { fetched.append(c.url.path()); });
        connect(&resolver, &resolve::StationResolver::stream, this,
                [&](const resolve::Candidate& c) {
                    handed.append(c.url.path());
                    QVERIFY(c.headers().userAgent.isEmpty());
                    QTimer::singleShot(0, &resolver, &resolve::StationResolver::next);
                });
        connect(&resolver, &resolve::StationResolver::exhausted, this, [&] { done = true; });
        QVERIFY(resolver.start(server.url(address.toLatin1().constData())));
        resolver.next();
        QTRY_VERIFY_WITH_TIMEOUT(done, 30000);
        QCOMPARE(handed, streams);
        QCOMPARE(fetched, playlists);
        QCOMPARE(why, dropped);
    }

    // mms:// is asked over HTTP as Windows Media's own player, as the address and as a
    // playlist's entry; an entry written http:// keeps the client's own User-Agent.
    void mmsOverHttp() {
        PageServer server;
        const QString port = QString::number(QUrl(server.url("/")).port());
        server.add("/wm.asx", "video/x-ms-asf",
                   QStringLiteral("<asx version=\"3.0\"><entry><ref href=\"mms://127.0.0.1:%1/"
                                  "wm\"/></entry><entry><ref href=\"%2\"/></entry></asx>")
                       .arg(port, server.url("/plain")));
        resolve::StationResolver resolver;
        QList<resolve::Candidate> handed;
        connect(&resolver, &resolve::StationResolver::stream, this,
                [&](const resolve::Candidate& c) { handed.append(c); });
        QVERIFY(resolver.start(QStringLiteral("MMS://127.0.0.1:1755/direct")));
        resolver.next();
        QCOMPARE(handed.size(), 1);
        QCOMPARE(handed[0].url, QUrl(QStringLiteral("http://127.0.0.1/direct")));
        QCOMPARE(handed[0].headers().userAgent, QByteArray("NSPlayer/12.00.19041.1"));
        QCOMPARE(handed[0].headers().pragma, QByteArray("xPlayStrm=1"));

        QVERIFY(resolver.start(server.url("/wm.asx")));
        resolver.next();
        QTRY_COMPARE_WITH_TIMEOUT(handed.size(), 2, 15000);
        QCOMPARE(handed[1].url, QUrl(server.url("/wm")));
        QCOMPARE(handed[1].headers().userAgent, QByteArray("NSPlayer/12.00.19041.1"));
        resolver.next();
        QCOMPARE(handed.size(), 3);
        QCOMPARE(handed[2].url, QUrl(server.url("/plain")));
        QVERIFY(handed[2].headers().userAgent.isEmpty());
        QVERIFY(handed[2].headers().pragma.isEmpty());
    }

    // A stream that turned out to be a playlist is fetched next, once; a 404 ends the
    // station with the status kept for whoever tells the user; no address at all is refused.
    void asPlaylistAndFailures() {
        PageServer server;
        server.add("/station", "text/plain", server.url("/real.mp3"));
        resolve::StationResolver resolver;
        QList<resolve::Candidate> handed;
        int exhausted = 0;
        connect(&resolver, &resolve::StationResolver::stream, this,
                [&](const resolve::Candidate& c) { handed.append(c); });
        connect(&resolver, &resolve::StationResolver::exhausted, this, [&] { ++exhausted; });
        QVERIFY(resolver.start(server.url("/station")));
        resolver.next();
        QCOMPARE(handed.size(), 1);
        resolver.retryAsPlaylist(handed[0]);
        resolver.next();
        QTRY_COMPARE_WITH_TIMEOUT(handed.size(), 2, 15000);
        QCOMPARE(handed[1].url, QUrl(server.url("/real.mp3")));
        resolver.next();
        QCOMPARE(exhausted, 1);

        QVERIFY(resolver.start(server.url("/nothing.m3u")));
        resolver.next();
        QTRY_COMPARE_WITH_TIMEOUT(exhausted, 2, 15000);
        QCOMPARE(resolver.fetcher().lastStatus(), 404);
        QCOMPARE(server.asked.count("/nothing.m3u"), 1);

        QVERIFY(!resolver.start(QStringLiteral("file:///etc/passwd")));
        QVERIFY(!resolver.start(QStringLiteral("不是地址")));
    }
};

QTEST_GUILESS_MAIN(StationResolverTest)
#include "tst_stationresolver.moc"
