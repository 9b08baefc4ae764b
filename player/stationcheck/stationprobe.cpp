#include "stationprobe.h"

#include "resolve/playlistfetcher.h"
#include "resolve/playlistparser.h"
#include "resolve/stationresolver.h"
#include "stationcheck/audiotype.h"
#include "stationcheck/socketanswer.h"

#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTcpSocket>

Q_LOGGING_CATEGORY(lcStationProbe, "zunoradio.stationcheck.probe")

namespace stationcheck {
namespace {

// How much a connection takes in ahead of what the probe has read.
constexpr qint64 kReadBufferBytes = 16 * 1024;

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
    : QObject(parent), network_(network), resolver_(new resolve::StationResolver(this)) {
    timeout_.setSingleShot(true);
    timeout_.setInterval(timeoutMs);
    connect(&timeout_, &QTimer::timeout, this, &StationProbe::onTimeout);
    connect(resolver_, &resolve::StationResolver::stream, this, &StationProbe::onStream);
    connect(resolver_, &resolve::StationResolver::dropped, this, &StationProbe::onDropped);
    connect(resolver_, &resolve::StationResolver::exhausted, this,
            [this] { finish(failure_.value_or(CheckResult::noAnswer(Reason::None))); });
}

StationProbe::~StationProbe() {
    dropConnections();
}

void StationProbe::start(const QString& address) {
    if (!resolver_->start(address)) {
        // Reported from the event loop, as every other result is: the caller is still in here.
        QTimer::singleShot(0, this, [this] { finish(CheckResult::noAnswer(Reason::BadAddress)); });
        return;
    }
    // GStreamer starts on first use, which takes seconds on a busy machine: not the station's
    // time.
    playerUserAgent();
    timeout_.start();
    resolver_->next();
}

void StationProbe::cancel() {
    done_ = true;
    timeout_.stop();
    dropConnections();
}

void StationProbe::dropConnections() {
    resolver_->cancel();
    dropReading();
}

// The probe's own connection to a stream, not the resolver's.
void StationProbe::dropReading() {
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
    dropConnections();
    Q_EMIT finished(result);
}

// The stream just read came to nothing: the resolver's next one.
void StationProbe::next() {
    dropReading();
    data_.clear();
    answer_ = {};
    resolver_->next();
}

// From the resolver, on this object's thread.
void StationProbe::onStream(const resolve::Candidate& candidate) {
    if (done_) return;
    Candidate stream;
    static_cast<resolve::Candidate&>(stream) = candidate;
    open(stream);
}

void StationProbe::open(const Candidate& candidate) {
    dropReading();
    data_.clear();
    answer_ = {};
    current_ = candidate;
    if (candidate.url.scheme().compare(QLatin1String("rtsp"), Qt::CaseInsensitive) == 0)
        describe(candidate);
    else if (candidate.byHand)
        readByHand(candidate);
    else
        read(candidate);
}

// ---- playlists ----------------------------------------------------------------------------------

// From the resolver, on this object's thread: why a playlist led nowhere, kept for the
// station's result. The resolver goes on after it.
void StationProbe::onDropped(const resolve::Candidate& playlist, resolve::Dropped why,
                             const QByteArray& data, const QByteArray& contentType) {
    if (done_) return;
    switch (why) {
        case resolve::Dropped::FetchFailed:
            fail(networkFailure(resolver_->fetcher().lastError(),
                                resolver_->fetcher().lastStatus()));
            return;
        case resolve::Dropped::WebPage:
            fail(CheckResult::notAudio(Reason::Html));
            return;
        case resolve::Dropped::TooDeep:
            fail(CheckResult::notAudio(Reason::EmptyPlaylist));
            return;
        case resolve::Dropped::NoEntries:
            break;
    }
    // Text without entries may be the stream itself, sent with a type that is not audio's.
    const auto page = audiotype::identify(data, {contentType, false}, true);
    qCInfo(lcStationProbe) << "playlist" << playlist.url << "is" << page.caps;
    if (page.kind == audiotype::Kind::Audio) {
        finish(CheckResult::answers(page.codec));
        return;
    }
    fail(page.kind == audiotype::Kind::Html ? CheckResult::notAudio(Reason::Html)
                                            : CheckResult::notAudio(Reason::EmptyPlaylist));
}

// An HLS list, followed by hand to a segment: a master list leads to its first variant, a
// media list to its newest segment.
void StationProbe::followHls(const QByteArray& data, const QUrl& base) {
    const playlist::HlsStep step = playlist::hlsNext(data, base);
    Candidate c;
    c.url = step.url;
    c.depth = current_.depth + 1;
    c.segment = step.segment;
    c.asStream = true;
    if (step.url.isEmpty() || (!c.segment && c.depth >= playlist::kMaxDepth)) {
        fail(CheckResult::notAudio(Reason::EmptyPlaylist));
        next();
        return;
    }
    open(c);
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
        open(again);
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
        dropReading();
        followHls(list, base);
        return;
    }
    if (http && !current_.segment &&
        (resolve::isListFormat(sniffed) || resolve::isListFormat(byType)))
        resolver_->retryAsPlaylist(current_);  // once: not when it was read as one
    else
        fail(notAudioFrom(v));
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
