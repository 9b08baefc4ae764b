#include "playlistparser.h"

#include <QMap>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QStringList>
#include <QXmlStreamReader>

namespace playlist {
namespace {

QString fileSuffix(const QUrl& url) {
    const QString path = url.path();
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    if (dot < 0 || dot < path.lastIndexOf(QLatin1Char('/'))) return {};
    return path.mid(dot + 1).toLower();
}

// XML character references and the five named entities, for the lenient ASX reader.
QString unescapeXml(QString text) {
    static const QRegularExpression numeric(QStringLiteral("&#(x?)([0-9a-fA-F]+);"));
    QString out;
    qsizetype last = 0;
    for (auto it = numeric.globalMatch(text); it.hasNext();) {
        const auto m = it.next();
        out += QStringView(text).mid(last, m.capturedStart() - last);
        bool ok = false;
        const uint code = m.captured(2).toUInt(&ok, m.captured(1).isEmpty() ? 10 : 16);
        if (ok && code > 0 && code <= 0x10FFFF)
            out += QString::fromUcs4(reinterpret_cast<const char32_t*>(&code), 1);
        last = m.capturedEnd();
    }
    out += QStringView(text).mid(last);
    out.replace(QLatin1String("&lt;"), QLatin1String("<"))
        .replace(QLatin1String("&gt;"), QLatin1String(">"))
        .replace(QLatin1String("&quot;"), QLatin1String("\""))
        .replace(QLatin1String("&apos;"), QLatin1String("'"))
        .replace(QLatin1String("&amp;"), QLatin1String("&"));
    return out;
}

class EntryList {
public:
    explicit EntryList(const QUrl& base) : base_(base) {}
    void add(const QString& text) {
        if (entries_.size() >= kMaxEntries) return;
        const QString trimmed = text.trimmed();
        if (trimmed.isEmpty()) return;
        QUrl url(trimmed, QUrl::TolerantMode);
        if (!url.isValid()) return;
        if (url.isRelative()) {
            if (!base_.isValid() || base_.isRelative()) return;
            url = base_.resolved(url);
        }
        if (isStreamScheme(url)) entries_.append(url);
    }
    bool full() const { return entries_.size() >= kMaxEntries; }
    QList<QUrl> take() { return std::move(entries_); }

private:
    QUrl base_;
    QList<QUrl> entries_;
};

// Calls `f` with each line of the text that is not empty, as a view into it: half a megabyte of
// short lines makes no list of copies.
template <typename F>
void forEachLine(QStringView text, F f) {
    qsizetype start = 0;
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i < text.size() && text[i] != u'\n' && text[i] != u'\r') continue;
        if (i > start) f(text.mid(start, i - start));
        start = i + 1;
    }
}

// [playlist] with FileN=, and the ASF reference form [Reference] with RefN=.
void parsePls(const QString& text, EntryList& out) {
    static const QRegularExpression entry(QStringLiteral("^\\s*(?:file|ref)(\\d+)\\s*=(.*)$"),
                                          QRegularExpression::CaseInsensitiveOption);
    QMap<int, QString> byNumber;
    forEachLine(text, [&](QStringView line) {
        if (byNumber.size() >= kMaxEntries || !line.contains(u'=')) return;
        const auto m = entry.match(line);
        if (!m.hasMatch()) return;
        bool ok = false;
        const int n = m.capturedView(1).toInt(&ok);
        if (ok && !byNumber.contains(n)) byNumber.insert(n, m.captured(2));
    });
    for (const QString& value : std::as_const(byNumber)) out.add(value);
}

// M3U and RealAudio's .ram: one address per line, '#' lines are comments.
void parseM3u(const QString& text, EntryList& out) {
    forEachLine(text, [&](QStringView line) {
        const QStringView t = line.trimmed();
        if (t.isEmpty() || t.startsWith(u'#') || out.full()) return;
        out.add(t.toString());
    });
}

// ASX files are rarely well-formed XML (upper-case tags, bare '&'), so read the references
// leniently: <ref href="..."> and <entryref href="..."> in document order.
void parseAsx(const QString& text, EntryList& out) {
    static const QRegularExpression ref(
        QStringLiteral(
            "<\\s*(?:ref|entryref)\\s[^>]*?href\\s*=\\s*(?:\"([^\"]*)\"|'([^']*)'|([^\\s>]+))"),
        QRegularExpression::CaseInsensitiveOption);
    for (auto it = ref.globalMatch(text); it.hasNext();) {
        const auto m = it.next();
        QString value = m.captured(1);
        if (value.isEmpty()) value = m.captured(2);
        if (value.isEmpty()) value = m.captured(3);
        out.add(unescapeXml(value));
    }
}

void parseXspf(const QString& text, EntryList& out) {
    QXmlStreamReader xml(text);
    QStringList path;
    while (!xml.atEnd()) {
        switch (xml.readNext()) {
            case QXmlStreamReader::StartElement:
                if (xml.name() == QLatin1String("location") && !path.isEmpty() &&
                    path.constLast() == QLatin1String("track")) {
                    out.add(xml.readElementText());
                    continue;  // readElementText consumed the end element
                }
                path.append(xml.name().toString());
                break;
            case QXmlStreamReader::EndElement:
                if (!path.isEmpty()) path.removeLast();
                break;
            default:
                break;
        }
    }
}

QList<QUrl> parseAs(Format format, const QString& text, const QUrl& base) {
    EntryList out(base);
    switch (format) {
        case Format::Pls:
            parsePls(text, out);
            break;
        case Format::M3u:
            parseM3u(text, out);
            break;
        case Format::Asx:
            parseAsx(text, out);
            break;
        case Format::Xspf:
            parseXspf(text, out);
            break;
        case Format::Hls:
        case Format::None:
            break;
    }
    return out.take();
}

}  // namespace

Format formatFromUrl(const QUrl& url) {
    const QString suffix = fileSuffix(url);
    if (suffix == QLatin1String("pls")) return Format::Pls;
    if (suffix == QLatin1String("m3u") || suffix == QLatin1String("ram") ||
        suffix == QLatin1String("rpm"))
        return Format::M3u;
    if (suffix == QLatin1String("asx") || suffix == QLatin1String("wax") ||
        suffix == QLatin1String("wvx"))
        return Format::Asx;
    if (suffix == QLatin1String("xspf")) return Format::Xspf;
    if (suffix == QLatin1String("m3u8")) return Format::Hls;
    return Format::None;
}

Format formatFromContentType(const QByteArray& contentType) {
    const QByteArray type = contentType.split(';').first().trimmed().toLower();
    if (type == "audio/x-scpls" || type == "application/pls+xml" || type == "audio/scpls")
        return Format::Pls;
    // audio/x-pn-realaudio is left out: servers send it for .ram lists and .rm audio alike.
    if (type == "audio/x-mpegurl" || type == "audio/mpegurl" || type == "application/x-mpegurl" ||
        type == "text/uri-list")
        return Format::M3u;
    if (type == "application/vnd.apple.mpegurl") return Format::Hls;
    if (type == "video/x-ms-asx" || type == "audio/x-ms-wax" || type == "video/x-ms-wvx" ||
        type == "application/x-ms-asx")
        return Format::Asx;
    if (type == "application/xspf+xml") return Format::Xspf;
    return Format::None;
}

namespace {
bool isBinary(const QByteArray& data) {
    const QByteArray head = data.left(4096);
    return head.contains('\0') && !head.startsWith("\xff\xfe") && !head.startsWith("\xfe\xff");
}
}  // namespace

Format sniff(const QByteArray& data) {
    const QByteArray head = data.left(4096);
    if (isBinary(head)) return Format::None;  // audio, not a list
    const QString text = decodeText(head).trimmed();
    const auto starts = [&](const char* prefix) {
        return text.startsWith(QLatin1String(prefix), Qt::CaseInsensitive);
    };
    if (starts("[playlist]") || starts("[reference]")) return Format::Pls;
    if (starts("#EXTM3U"))
        return text.contains(QLatin1String("#EXT-X-")) ? Format::Hls : Format::M3u;
    if (text.contains(QLatin1String("<asx"), Qt::CaseInsensitive)) return Format::Asx;
    if (text.contains(QLatin1String("<playlist"), Qt::CaseInsensitive) &&
        text.contains(QLatin1String("xspf.org"), Qt::CaseInsensitive))
        return Format::Xspf;
    if (!starts("<") && !parseAs(Format::M3u, text, QUrl()).isEmpty()) return Format::M3u;
    return Format::None;
}

QString decodeText(const QByteArray& data) {
    if (data.startsWith("\xef\xbb\xbf")) return QString::fromUtf8(data.mid(3));
    if (data.startsWith("\xff\xfe") || data.startsWith("\xfe\xff")) {
        QStringDecoder utf16(data.startsWith("\xff\xfe") ? QStringConverter::Utf16LE
                                                         : QStringConverter::Utf16BE);
        return utf16(data.mid(2));
    }
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    QString text = utf8(data);
    if (!utf8.hasError()) return text;
    QStringDecoder gb("GB18030");
    if (gb.isValid()) return gb(data);
    return QString::fromLatin1(data);
}

bool isStreamScheme(const QUrl& url) {
    static const QStringList schemes{QStringLiteral("http"), QStringLiteral("https"),
                                     QStringLiteral("rtsp"), QStringLiteral("mms"),
                                     QStringLiteral("mmsh")};
    return schemes.contains(url.scheme().toLower()) && !url.host().isEmpty();
}

QList<QUrl> parse(const QByteArray& data, const QUrl& base, Format hint) {
    const QByteArray capped = data.left(kMaxBytes);
    if (isBinary(capped)) return {};
    const QString text = decodeText(capped);
    const Format sniffed = sniff(capped);
    if (sniffed == Format::Hls) return {};
    if (hint != Format::None && hint != Format::Hls) {
        QList<QUrl> entries = parseAs(hint, text, base);
        if (!entries.isEmpty()) return entries;
    }
    if (sniffed == hint) return {};
    return parseAs(sniffed, text, base);
}

HlsStep hlsNext(const QByteArray& data, const QUrl& base) {
    const QString text = decodeText(data.left(kMaxBytes));
    static const QRegularExpression breaks(QStringLiteral("\r\n|\r|\n"));
    QList<QUrl> uris;
    for (const QString& line : text.split(breaks, Qt::SkipEmptyParts)) {
        const QString t = line.trimmed();
        if (t.isEmpty() || t.startsWith(u'#')) continue;
        const QUrl url = base.resolved(QUrl(t, QUrl::TolerantMode));
        if (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"))
            uris.append(url);
    }
    if (uris.isEmpty()) return {};
    if (text.contains(QLatin1String("#EXT-X-STREAM-INF"))) return {uris.first(), false};
    return {uris.last(), true};
}

}  // namespace playlist
