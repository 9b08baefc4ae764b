// Reading playlists into stream addresses: the formats met in real catalogues, the encodings
// and line ends they come in, and malformed or hostile input.
#include "resolve/playlistparser.h"

#include <QStringEncoder>
#include <QTest>

using playlist::Format;
Q_DECLARE_METATYPE(playlist::Format)

namespace {
const QUrl kBase(QStringLiteral("http://radio.example.com/lists/station.pls"));

// Produces GB18030 bytes with no byte-order mark, so the parser gets no marker to tell this
// encoding apart.
QByteArray gb18030(const QString& text) {
    QStringEncoder encoder("GB18030");
    return encoder(text);
}
// QStringEncoder writes no byte-order mark unless asked to, so the row that uses this helper
// prepends the mark itself.
QByteArray utf16le(const QString& text) {
    QStringEncoder encoder(QStringConverter::Utf16LE);
    return encoder(text);
}
}  // namespace

class PlaylistParserTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Each row gives raw bytes, the format hint a caller would pass, the first address expected
    // and the number of addresses expected.
    void firstEntry_data() {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<Format>("hint");
        QTest::addColumn<QString>("first");  // empty: no entry
        QTest::addColumn<int>("count");

        QTest::newRow("pls") << QByteArray(
                                    "[playlist]\nNumberOfEntries=2\nFile1=http://a.example/1\n"
                                    "Title1=one\nFile2=http://b.example/2\n")
                             << Format::Pls << "http://a.example/1" << 2;
        // Entries are ordered by their number, not by line order: File1 appears second in the text
        // but is expected first. Keys and the section name are matched in any case, and spaces
        // around the value are trimmed.
        QTest::newRow("pls crlf, out of order, odd case")
            << QByteArray(
                   "[Playlist]\r\nfile2=http://b.example/2\r\nFILE1 = http://a.example/1 \r\n")
            << Format::Pls << "http://a.example/1" << 2;
        QTest::newRow("pls with utf-8 bom")
            << QByteArray("\xef\xbb\xbf[playlist]\r\nFile1=http://a.example/1\r\n") << Format::Pls
            << "http://a.example/1" << 1;
        // With no hint, the content alone has to identify this reference format.
        QTest::newRow("asf reference file")
            << QByteArray("[Reference]\r\nRef1=http://wm.example/live?MSWMExt=.asf\r\n")
            << Format::None << "http://wm.example/live?MSWMExt=.asf" << 1;
        QTest::newRow("m3u extended")
            << QByteArray("#EXTM3U\n#EXTINF:-1,Station\nhttp://a.example:8000/live\n")
            << Format::M3u << "http://a.example:8000/live" << 1;
        // A count of 2 means the rooted path is kept as well, resolved against the base host.
        QTest::newRow("m3u relative entries") << QByteArray("live.mp3\n/root.ogg\n") << Format::M3u
                                              << "http://radio.example.com/lists/live.mp3" << 2;
        // Of the five lines, only the rtsp address survives, so the count is 1.
        QTest::newRow("m3u drops other schemes")
            << QByteArray(
                   "file:///etc/passwd\njavascript:alert(1)\nftp://x.example/a\n"
                   "C:\\music\\a.mp3\nrtsp://r.example/a.rm\n")
            << Format::M3u << "rtsp://r.example/a.rm" << 1;
        // A .ram body is parsed under the M3u hint, here with a CRLF line end.
        QTest::newRow("ram") << QByteArray("rtsp://real.example/encoder/live.rm\r\n") << Format::M3u
                             << "rtsp://real.example/encoder/live.rm" << 1;
        // The address keeps its non-ASCII path once it is decoded from UTF-16LE and compared as a
        // QUrl.
        QTest::newRow("m3u utf-16le bom")
            << (QByteArray("\xff\xfe") + utf16le(QStringLiteral("http://a.example/中文\n")))
            << Format::M3u << "http://a.example/中文" << 1;
        // Only the comment line is GB18030; the address after it is ASCII, so the row checks that
        // the undecodable line does not stop the parse.
        QTest::newRow("m3u in gb18030")
            << (gb18030(QStringLiteral("#EXTINF:-1,中国之声\n")) + "http://a.example/cnr\n")
            << Format::M3u << "http://a.example/cnr" << 1;
        // The bare "&" in the title is not well-formed XML, yet both references are expected;
        // "&amp;" in the attribute is decoded, and REF and Ref both count.
        QTest::newRow("asx upper case, bare ampersand")
            << QByteArray(
                   "<ASX version=\"3.0\"><ENTRY><TITLE>A & B</TITLE>"
                   "<REF HREF=\"mms://wm.example/live?a=1&amp;b=2\"/>"
                   "<Ref href='http://wm.example/backup'/></ENTRY></ASX>")
            << Format::Asx << "mms://wm.example/live?a=1&b=2" << 2;
        // The nested list is returned as a resolved address, not fetched, so the count stays 1.
        QTest::newRow("asx entryref nested")
            << QByteArray("<asx version=\"3.0\"><entryref href=\"other.asx\"/></asx>")
            << Format::Asx << "http://radio.example.com/lists/other.asx" << 1;
        // The playlist-level location is not an entry; only the two track locations are counted.
        QTest::newRow("xspf") << QByteArray(
                                     "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                     "<playlist version=\"1\" xmlns=\"http://xspf.org/ns/0/\">"
                                     "<location>http://ignored.example/list</location><trackList>"
                                     "<track><location>http://a.example/1.ogg</location></track>"
                                     "<track><location>http://b.example/2.ogg</location></track>"
                                     "</trackList></playlist>")
                              << Format::Xspf << "http://a.example/1.ogg" << 2;
        // The hint names XSPF, but the bytes are PLS, and PLS wins.
        QTest::newRow("wrong hint falls back to sniffing")
            << QByteArray("[playlist]\nFile1=http://a.example/1\n") << Format::Xspf
            << "http://a.example/1" << 1;
        // A live segment list yields no entries, even though it has a line that would resolve as a
        // relative address.
        QTest::newRow("hls yields nothing")
            << QByteArray("#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXTINF:2,\nseg1.ts\n") << Format::M3u
            << QString() << 0;
        // An anchor's href in an HTML page is not taken as an entry.
        QTest::newRow("html page") << QByteArray(
                                          "<html><body><a href=\"http://a.example/\">x</a>"
                                          "</body></html>")
                                   << Format::None << QString() << 0;
        // The explicit length of 16 keeps the bytes after the embedded zeros, which the plain
        // char* constructor would cut off. The trailing "x" line would otherwise pass for a
        // relative entry under the M3u hint.
        QTest::newRow("binary audio despite the hint")
            << QByteArray("\xff\xfb\x90\x00\x00\x00garbage\nx", 16) << Format::M3u << QString()
            << 0;
        QTest::newRow("empty") << QByteArray() << Format::Pls << QString() << 0;
        // A document cut off mid-element still yields the track that was complete before the
        // break.
        QTest::newRow("broken xml")
            << QByteArray(
                   "<playlist xmlns=\"http://xspf.org/ns/0/\"><trackList><track>"
                   "<location>http://a.example/1.ogg</location></track><track><loc")
            << Format::Xspf << "http://a.example/1.ogg" << 1;
        // With 100000 lines, the result is cut to playlist::kMaxEntries, and the first line must
        // still lead, so the cap keeps the earliest entries.
        QByteArray huge = "#EXTM3U\n";
        for (int i = 0; i < 100000; ++i) huge += "http://a.example/" + QByteArray::number(i) + "\n";
        QTest::newRow("huge list capped")
            << huge << Format::M3u << "http://a.example/0" << playlist::kMaxEntries;
    }
    // The first address is compared only when entries are expected, since first() on an empty list
    // is undefined.
    void firstEntry() {
        QFETCH(QByteArray, data);
        QFETCH(Format, hint);
        QFETCH(QString, first);
        QFETCH(int, count);
        const QList<QUrl> entries = playlist::parse(data, kBase, hint);
        QCOMPARE(entries.size(), count);
        if (count > 0) QCOMPARE(entries.first(), QUrl(first));
    }

    // Each level repeats the one below it ten times, so lol9 stands for 10^9 copies of "lol",
    // which is 3×10^9 characters.
    void billionLaughsIsBounded() {
        QByteArray doc = "<?xml version=\"1.0\"?><!DOCTYPE lolz [<!ENTITY lol \"lol\">";
        doc += "<!ENTITY lol1 \"&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;\">";
        // Defines lol2 through lol9, each as ten references to the previous level.
        for (int i = 2; i < 10; ++i)
            doc += "<!ENTITY lol" + QByteArray::number(i) + " \"" +
                   QByteArray("&lol" + QByteArray::number(i - 1) + ";").repeated(10) + "\">";
        doc +=
            "]><playlist xmlns=\"http://xspf.org/ns/0/\"><trackList><track><location>"
            "http://a.example/&lol9;</location></track></trackList></playlist>";
        const QList<QUrl> entries = playlist::parse(doc, kBase, Format::Xspf);
        // It returns at all, without exhausting memory, and the reader's expansion limit refuses
        // the document: no address, least of all a gigabyte-long one.
        QCOMPARE(entries, QList<QUrl>());
    }

    // Suffixes are matched in any case and ignore the query; only the last path segment counts, so
    // "v1.pls/stream" has no format. .m3u8 maps to Hls, while .ram maps to M3u and .wax maps to
    // Asx.
    void formatByName_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<Format>("format");
        QTest::newRow("pls") << "http://a.example/listen.PLS" << Format::Pls;
        QTest::newRow("m3u with query") << "http://a.example/x.m3u?sid=1" << Format::M3u;
        QTest::newRow("ram") << "http://a.example/live.ram" << Format::M3u;
        QTest::newRow("asx") << "http://a.example/live.asx" << Format::Asx;
        QTest::newRow("wax") << "http://a.example/live.wax" << Format::Asx;
        QTest::newRow("xspf") << "http://a.example/live.xspf" << Format::Xspf;
        QTest::newRow("hls") << "http://a.example/live/index.m3u8" << Format::Hls;
        QTest::newRow("stream") << "http://a.example:8000/stream" << Format::None;
        QTest::newRow("dot in folder") << "http://a.example/v1.pls/stream" << Format::None;
    }
    void formatByName() {
        QFETCH(QString, url);
        QFETCH(Format, format);
        QCOMPARE(playlist::formatFromUrl(QUrl(url)), format);
    }

    // Parameters after ";" are ignored, and a plain audio type maps to no playlist format.
    void formatByContentType_data() {
        QTest::addColumn<QByteArray>("type");
        QTest::addColumn<Format>("format");
        QTest::newRow("scpls") << QByteArray("audio/x-scpls") << Format::Pls;
        QTest::newRow("mpegurl with charset")
            << QByteArray("audio/x-mpegurl; charset=utf-8") << Format::M3u;
        QTest::newRow("apple hls") << QByteArray("application/vnd.apple.mpegurl") << Format::Hls;
        QTest::newRow("asx") << QByteArray("video/x-ms-asx") << Format::Asx;
        QTest::newRow("xspf") << QByteArray("application/xspf+xml") << Format::Xspf;
        QTest::newRow("mp3") << QByteArray("audio/mpeg") << Format::None;
    }
    void formatByContentType() {
        QFETCH(QByteArray, type);
        QFETCH(Format, format);
        QCOMPARE(playlist::formatFromContentType(type), format);
    }
};

QTEST_APPLESS_MAIN(PlaylistParserTest)
#include "tst_playlistparser.moc"
