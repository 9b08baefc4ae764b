#include "stationprobe.h"

#include "playback/playbin.h"
#include "playback/playlistfetcher.h"
#include "playback/playlistparser.h"
#include "playback/streamplayer.h"
#include "stationcheck/audiotype.h"

#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QTcpSocket>

Q_LOGGING_CATEGORY(lcStationProbe, "zunoradio.stationcheck.probe")

namespace stationcheck {
namespace {

constexpr qsizetype kMaxRtspBytes = 16 * 1024;

bool isListFormat(playlist::Format format) {
    return format != playlist::Format::None && format != playlist::Format::Hls;
}

// The player's HTTP source's own User-Agent. Servers answer by it: an old Shoutcast server
// sends its HTML status page to anything that calls itself "Mozilla", as Qt does by default.
QByteArray playerUserAgent() {
    static const QByteArray agent = [] {
        QByteArray text;
        GstElement* source = gstreamer::ensureInitialised()
                                 ? gst_element_factory_make("souphttpsrc", nullptr)
                                 : nullptr;
        if (source) {
            gchar* value = nullptr;
            g_object_get(source, "user-agent", &value, nullptr);
            text = QByteArray(value).trimmed();
            g_free(value);
            gst_object_unref(source);
        }
        return text.isEmpty() ? QByteArray("GStreamer souphttpsrc") : text;
    }();
    return agent;
}

CheckResult noAnswer(Reason reason, int status = 0) {
    CheckResult r;
    r.outcome = Outcome::NoAnswer;
    r.reason = reason;
    r.status = status;
    return r;
}

CheckResult notAudio(Reason reason) {
    CheckResult r;
    r.outcome = Outcome::NotAudio;
    r.reason = reason;
    return r;
}

CheckResult networkFailure(QNetworkReply::NetworkError error, int status) {
    if (status >= 400) return noAnswer(Reason::ServerError, status);
    switch (error) {
        case QNetworkReply::ConnectionRefusedError:
            return noAnswer(Reason::Refused);
        case QNetworkReply::HostNotFoundError:
            return noAnswer(Reason::HostNotFound);
        case QNetworkReply::SslHandshakeFailedError:
            return noAnswer(Reason::TlsFailed);
        case QNetworkReply::TimeoutError:
        case QNetworkReply::OperationCanceledError:  // PlaylistFetcher's transfer time-out
            return noAnswer(Reason::TimedOut);
        default:
            return noAnswer(Reason::NetworkError);
    }
}

CheckResult socketFailure(QAbstractSocket::SocketError error) {
    switch (error) {
        case QAbstractSocket::ConnectionRefusedError:
            return noAnswer(Reason::Refused);
        case QAbstractSocket::HostNotFoundError:
            return noAnswer(Reason::HostNotFound);
        case QAbstractSocket::SocketTimeoutError:
            return noAnswer(Reason::TimedOut);
        default:
            return noAnswer(Reason::NetworkError);
    }
}

CheckResult notAudio(const audiotype::Verdict& v) {
    switch (v.kind) {
        case audiotype::Kind::Html:
            return notAudio(Reason::Html);
        case audiotype::Kind::Text:
            return notAudio(Reason::Text);
        default:
            return notAudio(Reason::Other);
    }
}

// The RTP payload names an SDP gives, as the codec column shows them.
QString rtpCodec(const QString& encoding) {
    const QString e = encoding.toLower();
    if (e == QLatin1String("mpa")) return QStringLiteral("MP3");
    if (e == QLatin1String("mp4a-latm") || e == QLatin1String("mpeg4-generic"))
        return QStringLiteral("AAC");
    if (e == QLatin1String("opus")) return QStringLiteral("Opus");
    if (e == QLatin1String("vorbis")) return QStringLiteral("Vorbis");
    if (e == QLatin1String("x-asf-pf")) return QStringLiteral("WMA (ASF)");
    if (e.startsWith(QLatin1String("x-pn-"))) return QStringLiteral("RealAudio");
    if (e == QLatin1String("l16") || e == QLatin1String("l24")) return QStringLiteral("PCM");
    return encoding;
}

}  // namespace

StationProbe::StationProbe(QNetworkAccessManager* network, int timeoutMs, QObject* parent)
    : QObject(parent), network_(network), fetcher_(new PlaylistFetcher(this)) {
    timeout_.setSingleShot(true);
    timeout_.setInterval(timeoutMs);
    connect(&timeout_, &QTimer::timeout, this, &StationProbe::onTimeout);
    connect(fetcher_, &PlaylistFetcher::finished, this, &StationProbe::onList);
}

StationProbe::~StationProbe() {
    dropConnections();
}

void StationProbe::start(const QString& address) {
    Candidate first;
    first.url = StreamPlayer::streamAddress(address);
    first.fromMms = address.trimmed().startsWith(QLatin1String("mms"), Qt::CaseInsensitive);
    if (!playlist::isStreamScheme(first.url)) {
        qCInfo(lcStationProbe) << "not a stream address:" << address;
        // Reported from the event loop, as every other result is: the caller is still in here.
        QTimer::singleShot(0, this, [this] { finish(noAnswer(Reason::BadAddress)); });
        return;
    }
    timeout_.start();
    candidates_.append(first);
    next();
}

void StationProbe::cancel() {
    done_ = true;
    timeout_.stop();
    candidates_.clear();
    dropConnections();
}

void StationProbe::dropConnections() {
    fetcher_->cancel();
    if (reply_) {
        QNetworkReply* reply = reply_;
        reply_ = nullptr;
        reply->disconnect(this);
        // A reply that failed already (an error status) must not be aborted a second time.
        if (reply->error() == QNetworkReply::NoError) reply->abort();
        reply->deleteLater();
    }
    if (socket_) {
        socket_->disconnect(this);
        socket_->abort();
        socket_->deleteLater();
        socket_ = nullptr;
    }
}

// A failure of one candidate. One that answered with something other than audio says more
// than one that did not answer, and is what the station is reported with if nothing plays.
void StationProbe::fail(const CheckResult& failure) {
    if (!failure_ || failure.outcome == Outcome::NotAudio || failure_->outcome == Outcome::NoAnswer)
        failure_ = failure;
}

void StationProbe::finish(const CheckResult& result) {
    if (done_) return;
    done_ = true;
    timeout_.stop();
    candidates_.clear();
    dropConnections();
    Q_EMIT finished(result);
}

void StationProbe::next() {
    dropConnections();
    data_.clear();
    contentType_.clear();
    while (!candidates_.isEmpty() && attempts_ < StreamPlayer::kMaxAttempts) {
        const Candidate c = candidates_.takeFirst();
        ++attempts_;
        current_ = c;
        const auto byName = playlist::formatFromUrl(c.url);
        if (c.url.scheme().compare(QLatin1String("rtsp"), Qt::CaseInsensitive) == 0) {
            describe(c);
            return;
        }
        const bool list = !c.direct && (c.asPlaylist || c.hls || isListFormat(byName) ||
                                        (byName == playlist::Format::Hls && !c.segment));
        if (!list) {
            if (c.byHand)
                readByHand(c);
            else
                read(c);
            return;
        }
        if (c.depth >= playlist::kMaxDepth) {
            qCInfo(lcStationProbe) << "playlists nested too deep at" << c.url;
            fail(notAudio(Reason::EmptyPlaylist));
            continue;
        }
        fetchList(c);
        return;
    }
    finish(failure_.value_or(noAnswer(Reason::None)));
}

// ---- playlists ----------------------------------------------------------------------------------

void StationProbe::fetchList(const Candidate& candidate) {
    qCDebug(lcStationProbe) << "fetching the playlist" << candidate.url;
    fetcher_->fetch(candidate.url);
}

// From the fetcher, on this object's thread.
void StationProbe::onList(bool ok, const QByteArray& data, const QByteArray& contentType,
                          const QUrl& finalUrl) {
    if (done_) return;
    // A server that keeps its connection open after the playlist would hold a second one while
    // the stream is read: the fetcher goes with its connections, a fresh one serves the next.
    const QNetworkReply::NetworkError error = fetcher_->lastError();
    const int status = fetcher_->lastStatus();
    fetcher_->disconnect(this);
    fetcher_->deleteLater();
    fetcher_ = new PlaylistFetcher(this);
    connect(fetcher_, &PlaylistFetcher::finished, this, &StationProbe::onList);
    if (!ok) {
        if (contentType.startsWith("audio/") && !current_.asPlaylist) {
            // Audio at an address named like a playlist: the bytes decide, as for any stream.
            Candidate stream = current_;
            stream.direct = true;
            candidates_.prepend(stream);
        } else {
            fail(networkFailure(error, status));
        }
        next();
        return;
    }
    // A web page where a playlist was expected (a moved station's home page, a notice): its
    // lines could pass for relative addresses, and they would only lead to more pages.
    const auto page = audiotype::identify(data, contentType, true);
    if (page.caps.startsWith("text/html")) {
        fail(notAudio(Reason::Html));
        next();
        return;
    }
    const auto sniffed = playlist::sniff(data);
    if (sniffed == playlist::Format::Hls ||
        (sniffed == playlist::Format::None &&
         playlist::formatFromContentType(contentType) == playlist::Format::Hls)) {
        followHls(data, finalUrl);
        return;
    }
    auto hint = playlist::formatFromUrl(current_.url);
    if (!isListFormat(hint)) hint = playlist::formatFromContentType(contentType);
    const QList<QUrl> entries = playlist::parse(data, finalUrl, hint);
    qCInfo(lcStationProbe) << "playlist" << current_.url << "has" << entries.size() << "entries";
    if (entries.isEmpty()) {
        if (page.kind == audiotype::Kind::Audio) {
            CheckResult r;
            r.outcome = Outcome::Answers;
            r.codec = page.codec;
            finish(r);
            return;
        }
        fail(page.kind == audiotype::Kind::Html ? notAudio(Reason::Html)
                                                : notAudio(Reason::EmptyPlaylist));
    }
    for (qsizetype i = entries.size() - 1; i >= 0; --i) {
        Candidate entry;
        entry.url = StreamPlayer::streamAddress(entries[i].toString());
        entry.depth = current_.depth + 1;
        entry.fromMms = entries[i].scheme().startsWith(QLatin1String("mms"), Qt::CaseInsensitive);
        candidates_.prepend(entry);
    }
    next();
}

// An HLS list: a master list leads to its first variant, a media list to its newest segment
// (a live list drops its oldest ones first).
void StationProbe::followHls(const QByteArray& data, const QUrl& base) {
    const QString text = playlist::decodeText(data);
    static const QRegularExpression breaks(QStringLiteral("\r\n|\r|\n"));
    QList<QUrl> uris;
    for (const QString& line : text.split(breaks, Qt::SkipEmptyParts)) {
        const QString t = line.trimmed();
        if (t.isEmpty() || t.startsWith(u'#')) continue;
        const QUrl url = base.resolved(QUrl(t, QUrl::TolerantMode));
        if (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"))
            uris.append(url);
    }
    if (uris.isEmpty()) {
        fail(notAudio(Reason::EmptyPlaylist));
        next();
        return;
    }
    Candidate c;
    c.depth = current_.depth + 1;
    if (text.contains(QLatin1String("#EXT-X-STREAM-INF"))) {
        c.url = uris.first();
        c.hls = true;
    } else {
        c.url = uris.last();
        c.segment = true;
    }
    candidates_.prepend(c);
    next();
}

// ---- streams ------------------------------------------------------------------------------------

void StationProbe::read(const Candidate& candidate) {
    QNetworkRequest request(candidate.url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setMaximumRedirectsAllowed(5);
    // Nothing stays open once the answer is read: the connections of a check are counted.
    request.setRawHeader("Connection", "close");
    if (candidate.fromMms) {
        // As the player asks: Windows Media servers send their stream to their own player only.
        request.setHeader(QNetworkRequest::UserAgentHeader, QByteArray("NSPlayer/12.00.19041.1"));
        request.setRawHeader("Pragma", "xPlayStrm=1");
    } else {
        request.setHeader(QNetworkRequest::UserAgentHeader, playerUserAgent());
    }
    qCDebug(lcStationProbe) << "reading" << candidate.url;
    reply_ = network_->get(request);
    connect(reply_, &QNetworkReply::metaDataChanged, this, &StationProbe::onMetaData);
    connect(reply_, &QNetworkReply::readyRead, this, &StationProbe::onReadyRead);
    connect(reply_, &QNetworkReply::finished, this, &StationProbe::onReadFinished);
}

void StationProbe::onMetaData() {
    contentType_ = reply_->header(QNetworkRequest::ContentTypeHeader).toByteArray();
}

void StationProbe::onReadyRead() {
    // The page of an error status is not looked at; the reply ends with it (the connection
    // closes after each answer), and an endless one with the station's time.
    if (reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() >= 400) {
        reply_->readAll();
        return;
    }
    data_ += reply_->read(audiotype::kMaxBytes - data_.size());
    decide(data_.size() >= audiotype::kMaxBytes);
}

void StationProbe::onReadFinished() {
    QNetworkReply* reply = reply_;
    const auto error = reply->error();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Qt takes an answer whose status line is not HTTP's ("ICY 200 OK" of old Shoutcast
    // servers) for a closed connection; the player's HTTP source takes it as HTTP/1.0.
    const bool plainHttp = current_.url.scheme() == QLatin1String("http");
    if (data_.isEmpty() && status == 0 && plainHttp && !current_.byHand &&
        (error == QNetworkReply::RemoteHostClosedError ||
         error == QNetworkReply::ProtocolFailure)) {
        qCInfo(lcStationProbe) << "reading" << reply->url() << "by hand:" << reply->errorString();
        Candidate again = current_;
        again.url = reply->url();  // after any redirect
        again.byHand = true;
        candidates_.prepend(again);
        next();
        return;
    }
    if (status >= 400 || (data_.isEmpty() && error != QNetworkReply::NoError)) {
        qCInfo(lcStationProbe) << "no answer from" << reply->url() << reply->errorString();
        fail(networkFailure(error, status));
        next();
        return;
    }
    decide(true);  // the answer ended (or broke off): what came is all there is
}

// Looks at what came so far; goes on reading while the bytes cannot tell yet.
void StationProbe::decide(bool complete) {
    const auto v = audiotype::identify(data_, contentType_, complete);
    if (v.kind == audiotype::Kind::Unknown) return;
    qCInfo(lcStationProbe) << current_.url << "is" << v.caps << "at" << v.probability << "% by"
                           << data_.size() << "bytes";
    if (v.kind == audiotype::Kind::Audio) {
        CheckResult r;
        r.outcome = Outcome::Answers;
        r.codec = current_.segment ? v.codec + QStringLiteral(" (HLS)") : v.codec;
        finish(r);
        return;
    }
    // Not audio. A playlist at a stream's address is fetched again and read as one, as the
    // player does; an HLS list is followed from the bytes already here.
    const auto byType = playlist::formatFromContentType(contentType_);
    const auto sniffed = playlist::sniff(data_);
    const bool http = current_.url.scheme() == QLatin1String("http") ||
                      current_.url.scheme() == QLatin1String("https");
    if (!current_.segment &&
        (sniffed == playlist::Format::Hls ||
         (sniffed == playlist::Format::None && byType == playlist::Format::Hls))) {
        const QByteArray list = data_;
        const QUrl base = reply_ ? reply_->url() : current_.url;
        dropConnections();
        followHls(list, base);
        return;
    }
    if (http && !current_.asPlaylist && !current_.segment &&
        (isListFormat(sniffed) || isListFormat(byType))) {
        Candidate again = current_;
        again.asPlaylist = true;
        again.direct = false;
        candidates_.prepend(again);
    } else {
        fail(notAudio(v));
    }
    next();
}

// HTTP/1.0 on a plain socket, for a server whose answer Qt refused: the status line may say
// "ICY" instead of "HTTP/1.x". One redirect level per candidate, as a new candidate.
void StationProbe::readByHand(const Candidate& candidate) {
    head_.clear();
    headDone_ = false;
    socket_ = new QTcpSocket(this);
    const QUrl& url = candidate.url;
    QByteArray request = "GET " + url.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority) +
                         " HTTP/1.0\r\nHost: " + url.host(QUrl::FullyEncoded).toLatin1();
    if (url.port() > 0) request += ':' + QByteArray::number(url.port());
    request += "\r\nAccept: */*\r\n";
    if (candidate.fromMms)
        request += "User-Agent: NSPlayer/12.00.19041.1\r\nPragma: xPlayStrm=1\r\n";
    else
        request += "User-Agent: " + playerUserAgent() + "\r\n";
    request += "\r\n";
    if (!request.startsWith("GET /")) request.insert(4, '/');
    connect(socket_, &QTcpSocket::connected, this, [this, request] { socket_->write(request); });
    connect(socket_, &QTcpSocket::readyRead, this, &StationProbe::onByHandData);
    connect(socket_, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
        if (headDone_ && error == QAbstractSocket::RemoteHostClosedError) {
            decide(true);  // the body ended
            return;
        }
        qCInfo(lcStationProbe) << "by hand:" << current_.url << socket_->errorString();
        fail(socketFailure(error));
        next();
    });
    socket_->connectToHost(url.host(), quint16(url.port(80)));
}

void StationProbe::onByHandData() {
    if (headDone_) {
        data_ += socket_->read(audiotype::kMaxBytes - data_.size());
        decide(data_.size() >= audiotype::kMaxBytes);
        return;
    }
    head_ += socket_->read(kMaxRtspBytes - head_.size());
    qsizetype end = head_.indexOf("\r\n\r\n");
    qsizetype bodyAt = end + 4;
    if (end < 0) {
        end = head_.indexOf("\n\n");
        bodyAt = end + 2;
    }
    if (end < 0) {
        if (head_.size() < kMaxRtspBytes) return;
        fail(notAudio(Reason::Other));
        next();
        return;
    }
    const QString head = QString::fromLatin1(head_.left(end));
    static const QRegularExpression statusLine(
        QStringLiteral("^(?:ICY|HTTP/\\d\\.\\d)\\s+(\\d{3})"));
    const auto status = statusLine.match(head);
    if (!status.hasMatch()) {
        fail(notAudio(Reason::Other));
        next();
        return;
    }
    const int code = status.captured(1).toInt();
    const auto header = [&head](const char* name) {
        const QRegularExpression line(
            QStringLiteral("(?:^|\\n)%1:\\s*([^\\r\\n]*)").arg(QLatin1String(name)),
            QRegularExpression::CaseInsensitiveOption);
        return line.match(head).captured(1).trimmed();
    };
    if (code >= 300 && code < 400 && !header("location").isEmpty()) {
        Candidate moved = current_;
        moved.url = current_.url.resolved(QUrl(header("location")));
        moved.depth = current_.depth + 1;
        moved.byHand = false;
        if (moved.depth < playlist::kMaxDepth) candidates_.prepend(moved);
        next();
        return;
    }
    if (code >= 300) {
        fail(noAnswer(Reason::ServerError, code));
        next();
        return;
    }
    headDone_ = true;
    contentType_ = header("content-type").toLatin1();
    data_ = head_.mid(bodyAt, audiotype::kMaxBytes);
    decide(data_.size() >= audiotype::kMaxBytes);
}

// ---- rtsp:// ------------------------------------------------------------------------------------

// Asks the server to describe the stream (RTSP DESCRIBE) and reads the session description's
// media lines: the player's RTSP source starts the same way.
void StationProbe::describe(const Candidate& candidate) {
    socket_ = new QTcpSocket(this);
    const QByteArray request =
        "DESCRIBE " + candidate.url.toEncoded() +
        " RTSP/1.0\r\nCSeq: 1\r\nAccept: application/sdp\r\nUser-Agent: " + playerUserAgent() +
        "\r\n\r\n";
    connect(socket_, &QTcpSocket::connected, this, [this, request] { socket_->write(request); });
    connect(socket_, &QTcpSocket::readyRead, this, &StationProbe::onRtspData);
    connect(socket_, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
        qCInfo(lcStationProbe) << "rtsp:" << current_.url << socket_->errorString();
        // A server that closed after a whole answer was read already decided.
        fail(data_.isEmpty() ? socketFailure(error) : noAnswer(Reason::NetworkError));
        next();
    });
    socket_->connectToHost(candidate.url.host(), quint16(candidate.url.port(554)));
}

void StationProbe::onRtspData() {
    data_ += socket_->read(kMaxRtspBytes - data_.size());
    const bool full = data_.size() >= kMaxRtspBytes;
    const qsizetype headerEnd = data_.indexOf("\r\n\r\n");
    if (headerEnd < 0 && !full) return;
    const QString head = QString::fromLatin1(data_.left(headerEnd < 0 ? data_.size() : headerEnd));
    static const QRegularExpression statusLine(QStringLiteral("^RTSP/\\d\\.\\d\\s+(\\d{3})"));
    const auto status = statusLine.match(head);
    if (!status.hasMatch()) {
        fail(notAudio(Reason::Other));
        next();
        return;
    }
    const int code = status.captured(1).toInt();
    if (code != 200) {
        CheckResult r = noAnswer(Reason::ServerError, code);
        r.rtsp = true;
        fail(r);
        next();
        return;
    }
    static const QRegularExpression lengthLine(QStringLiteral("(?:^|\\n)content-length:\\s*(\\d+)"),
                                               QRegularExpression::CaseInsensitiveOption);
    const auto length = lengthLine.match(head);
    const QByteArray body = headerEnd < 0 ? QByteArray() : data_.mid(headerEnd + 4);
    if (length.hasMatch() && body.size() < length.captured(1).toLongLong() && !full) return;

    const QString sdp = QString::fromUtf8(body);
    static const QRegularExpression audio(
        QStringLiteral("(?:^|\\n)m=audio\\s+\\S+\\s+\\S+\\s+(\\d+)"));
    const auto m = audio.match(sdp);
    if (!m.hasMatch()) {
        fail(notAudio(Reason::Other));
        next();
        return;
    }
    const QRegularExpression map(
        QStringLiteral("(?:^|\\n)a=rtpmap:%1\\s+([^/\\s]+)").arg(m.captured(1)));
    const auto encoding = map.match(sdp);
    CheckResult r;
    r.outcome = Outcome::Answers;
    if (encoding.hasMatch()) r.codec = rtpCodec(encoding.captured(1));
    finish(r);
}

// ---- time-out -----------------------------------------------------------------------------------

// The station's time is up. Bytes that came slowly still count when they are audio.
void StationProbe::onTimeout() {
    if (done_) return;
    if (reply_ && !data_.isEmpty()) {
        const auto v = audiotype::identify(data_, contentType_, true);
        if (v.kind == audiotype::Kind::Audio) {
            CheckResult r;
            r.outcome = Outcome::Answers;
            r.codec = current_.segment ? v.codec + QStringLiteral(" (HLS)") : v.codec;
            finish(r);
            return;
        }
    }
    qCInfo(lcStationProbe) << "time is up at" << current_.url;
    finish(noAnswer(Reason::TimedOut));
}

}  // namespace stationcheck
