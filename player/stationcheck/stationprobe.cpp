#include "stationprobe.h"

#include "resolve/playlistfetcher.h"
#include "resolve/playlistparser.h"
#include "stationcheck/audiotype.h"
#include "stationcheck/socketanswer.h"

#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QTcpSocket>

Q_LOGGING_CATEGORY(lcStationProbe, "zunoradio.stationcheck.probe")

namespace stationcheck {
namespace {

// How much a connection takes in ahead of what the probe has read.
constexpr qint64 kReadBufferBytes = 16 * 1024;

using resolve::isListFormat;

CheckResult networkFailure(QNetworkReply::NetworkError error, int status) {
    if (status >= 400) return CheckResult::noAnswer(Reason::ServerError, status);
    switch (error) {
        case QNetworkReply::ConnectionRefusedError:
            return CheckResult::noAnswer(Reason::Refused);
        case QNetworkReply::HostNotFoundError:
            return CheckResult::noAnswer(Reason::HostNotFound);
        case QNetworkReply::SslHandshakeFailedError:
            return CheckResult::noAnswer(Reason::TlsFailed);
        case QNetworkReply::TimeoutError:
        case QNetworkReply::OperationCanceledError:  // PlaylistFetcher's transfer time-out
            return CheckResult::noAnswer(Reason::TimedOut);
        default:
            return CheckResult::noAnswer(Reason::NetworkError);
    }
}

CheckResult notAudioFrom(const audiotype::Verdict& v) {
    switch (v.kind) {
        case audiotype::Kind::Html:
            return CheckResult::notAudio(Reason::Html);
        case audiotype::Kind::Text:
            return CheckResult::notAudio(Reason::Text);
        default:
            return CheckResult::notAudio(Reason::Other);
    }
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
    static_cast<resolve::Candidate&>(first) = resolve::Candidate::fromAddress(address);
    if (!playlist::isStreamScheme(first.url)) {
        qCInfo(lcStationProbe) << "not a stream address:" << address;
        // Reported from the event loop, as every other result is: the caller is still in here.
        QTimer::singleShot(0, this, [this] { finish(CheckResult::noAnswer(Reason::BadAddress)); });
        return;
    }
    // GStreamer starts on first use, which takes seconds on a busy machine: not the station's
    // time.
    playerUserAgent();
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
    answer_ = {};
    while (!candidates_.isEmpty() && attempts_ < resolve::kMaxAttempts) {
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
            fail(CheckResult::notAudio(Reason::EmptyPlaylist));
            continue;
        }
        fetchList(c);
        return;
    }
    finish(failure_.value_or(CheckResult::noAnswer(Reason::None)));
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
    const auto page = audiotype::identify(data, {contentType, false}, true);
    if (page.caps.startsWith("text/html")) {
        fail(CheckResult::notAudio(Reason::Html));
        next();
        return;
    }
    if (resolve::isHls(data, contentType)) {
        followHls(data, finalUrl);
        return;
    }
    auto hint = playlist::formatFromUrl(current_.url);
    if (!isListFormat(hint)) hint = playlist::formatFromContentType(contentType);
    const QList<QUrl> entries = playlist::parse(data, finalUrl, hint);
    qCInfo(lcStationProbe) << "playlist" << current_.url << "has" << entries.size() << "entries";
    if (entries.isEmpty()) {
        if (page.kind == audiotype::Kind::Audio) {
            finish(CheckResult::answers(page.codec));
            return;
        }
        fail(page.kind == audiotype::Kind::Html ? CheckResult::notAudio(Reason::Html)
                                                : CheckResult::notAudio(Reason::EmptyPlaylist));
    }
    for (qsizetype i = entries.size() - 1; i >= 0; --i) {
        Candidate entry;
        static_cast<resolve::Candidate&>(entry) =
            resolve::Candidate::fromAddress(entries[i].toString(), current_.depth + 1);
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
        fail(CheckResult::notAudio(Reason::EmptyPlaylist));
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
    const resolve::Headers headers = requestHeaders(candidate);
    request.setHeader(QNetworkRequest::UserAgentHeader, headers.userAgent);
    if (!headers.pragma.isEmpty()) request.setRawHeader("Pragma", headers.pragma);
    qCDebug(lcStationProbe) << "reading" << candidate.url;
    reply_ = network_->get(request);
    reply_->setReadBufferSize(kReadBufferBytes);
    connect(reply_, &QNetworkReply::metaDataChanged, this, &StationProbe::onMetaData);
    connect(reply_, &QNetworkReply::readyRead, this, &StationProbe::onReadyRead);
    connect(reply_, &QNetworkReply::finished, this, &StationProbe::onReadFinished);
}

// The page of an error status is not looked at: the connection goes as soon as the status is
// known, so a huge or endless page costs nothing.
void StationProbe::onMetaData() {
    const int status = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status >= 400) {
        qCInfo(lcStationProbe) << "no answer from" << reply_->url() << "status" << status;
        fail(networkFailure(QNetworkReply::NoError, status));
        next();
        return;
    }
    answer_.contentType = reply_->header(QNetworkRequest::ContentTypeHeader).toByteArray();
    answer_.icy = reply_->hasRawHeader("icy-name") || reply_->hasRawHeader("icy-metaint") ||
                  reply_->hasRawHeader("icy-br");
}

void StationProbe::onReadyRead() {
    const qsizetype limit = audiotype::bytesToRead(answer_);
    data_ += reply_->read(limit - data_.size());
    decide(data_.size() >= limit);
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
    const auto v = audiotype::identify(data_, answer_, complete);
    if (v.kind == audiotype::Kind::Unknown) return;
    qCInfo(lcStationProbe) << current_.url << "is" << v.caps << "at" << v.probability << "% by"
                           << data_.size() << "bytes";
    if (v.kind == audiotype::Kind::Audio) {
        finish(
            CheckResult::answers(current_.segment ? v.codec + QStringLiteral(" (HLS)") : v.codec));
        return;
    }
    // Not audio. A playlist at a stream's address is fetched again and read as one, as the
    // player does; an HLS list is followed from the bytes already here.
    const auto byType = playlist::formatFromContentType(answer_.contentType);
    const auto sniffed = playlist::sniff(data_);
    const bool http = current_.url.scheme() == QLatin1String("http") ||
                      current_.url.scheme() == QLatin1String("https");
    if (!current_.segment && resolve::isHls(data_, answer_.contentType)) {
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
        fail(notAudioFrom(v));
    }
    next();
}

// ---- time-out -----------------------------------------------------------------------------------

// The station's time is up. Bytes that came slowly still count when they are audio.
void StationProbe::onTimeout() {
    if (done_) return;
    if (!data_.isEmpty() && (reply_ || headDone_)) {
        const auto v = audiotype::identify(data_, answer_, true);
        if (v.kind == audiotype::Kind::Audio) {
            finish(CheckResult::answers(current_.segment ? v.codec + QStringLiteral(" (HLS)")
                                                         : v.codec));
            return;
        }
    }
    qCInfo(lcStationProbe) << "time is up at" << current_.url;
    finish(CheckResult::noAnswer(Reason::TimedOut));
}

}  // namespace stationcheck
