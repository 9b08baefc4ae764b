// The station check's readers on a plain socket: HTTP/1.0 by hand for old Shoutcast servers,
// and RTSP's DESCRIBE. Their signals arrive on the probe's thread from its event loop.
#include "stationprobe.h"

#include "playback/playbin.h"
#include "resolve/playlistparser.h"
#include "stationcheck/audiotype.h"
#include "stationcheck/socketanswer.h"

#include <QLoggingCategory>
#include <QTcpSocket>

Q_DECLARE_LOGGING_CATEGORY(lcStationProbe)

namespace stationcheck {
namespace {

// The most of an answer's head (and of an RTSP description) that is read.
constexpr qsizetype kMaxHeadBytes = 16 * 1024;
// How much a socket takes in ahead of what the probe has read.
constexpr qint64 kSocketBufferBytes = 16 * 1024;

CheckResult socketFailure(QAbstractSocket::SocketError error) {
    switch (error) {
        case QAbstractSocket::ConnectionRefusedError:
            return CheckResult::noAnswer(Reason::Refused);
        case QAbstractSocket::HostNotFoundError:
            return CheckResult::noAnswer(Reason::HostNotFound);
        case QAbstractSocket::SocketTimeoutError:
            return CheckResult::noAnswer(Reason::TimedOut);
        default:
            return CheckResult::noAnswer(Reason::NetworkError);
    }
}

}  // namespace

// The player's HTTP source's own User-Agent. Servers answer by it: an old Shoutcast server
// sends its HTML status page to anything that calls itself "Mozilla", as Qt does by default.
QByteArray StationProbe::playerUserAgent() {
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

resolve::Headers StationProbe::requestHeaders(const Candidate& candidate) {
    resolve::Headers headers = candidate.headers();
    if (headers.userAgent.isEmpty()) headers.userAgent = playerUserAgent();
    return headers;
}

// HTTP/1.0 on a plain socket, for a server whose answer Qt refused: the status line may say
// "ICY" instead of "HTTP/1.x". One redirect level per candidate, as a new candidate.
void StationProbe::readByHand(const Candidate& candidate) {
    head_.clear();
    headDone_ = false;
    socket_ = new QTcpSocket(this);
    socket_->setReadBufferSize(kSocketBufferBytes);
    const QUrl& url = candidate.url;
    QByteArray request = "GET " + url.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority) +
                         " HTTP/1.0\r\nHost: " + url.host(QUrl::FullyEncoded).toLatin1();
    if (url.port() > 0) request += ':' + QByteArray::number(url.port());
    request += "\r\nAccept: */*\r\n";
    const resolve::Headers headers = requestHeaders(candidate);
    request += "User-Agent: " + headers.userAgent + "\r\n";
    if (!headers.pragma.isEmpty()) request += "Pragma: " + headers.pragma + "\r\n";
    request += "\r\n";
    if (!request.startsWith("GET /")) request.insert(4, '/');
    connect(socket_, &QTcpSocket::connected, this, [this, request] { socket_->write(request); });
    connect(socket_, &QTcpSocket::readyRead, this, &StationProbe::onByHandData);
    connect(socket_, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
        if (headDone_ && error == QAbstractSocket::RemoteHostClosedError) {
            data_ += socket_->read(audiotype::bytesToRead(answer_) - data_.size());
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
        const qsizetype limit = audiotype::bytesToRead(answer_);
        data_ += socket_->read(limit - data_.size());
        decide(data_.size() >= limit);
        return;
    }
    head_ += socket_->read(kMaxHeadBytes - head_.size());
    const auto head = socketanswer::readHead(head_, kMaxHeadBytes);
    if (!head) return;
    if (head->protocol.isEmpty() || head->protocol == "RTSP") {
        fail(CheckResult::notAudio(Reason::Other));
        next();
        return;
    }
    const QString location = head->header("location");
    if (head->status >= 300 && head->status < 400 && !location.isEmpty()) {
        Candidate moved = current_;
        moved.url = current_.url.resolved(QUrl(location));
        moved.depth = current_.depth + 1;
        moved.byHand = false;
        if (moved.depth < playlist::kMaxDepth)
            open(moved);
        else
            next();
        return;
    }
    if (head->status >= 300) {
        fail(CheckResult::noAnswer(Reason::ServerError, head->status));
        next();
        return;
    }
    headDone_ = true;
    answer_.contentType = head->header("content-type").toLatin1();
    answer_.icy = head->protocol == "ICY" || !head->header("icy-name").isEmpty() ||
                  !head->header("icy-metaint").isEmpty() || !head->header("icy-br").isEmpty();
    const qsizetype limit = audiotype::bytesToRead(answer_);
    data_ = head_.mid(head->bodyAt, limit);
    head_.clear();
    data_ += socket_->read(limit - data_.size());  // what came with the head
    decide(data_.size() >= limit);
}

// ---- rtsp:// ------------------------------------------------------------------------------------

// Asks the server to describe the stream (RTSP DESCRIBE) and reads the session description's
// media lines: the player's RTSP source starts the same way.
void StationProbe::describe(const Candidate& candidate) {
    socket_ = new QTcpSocket(this);
    socket_->setReadBufferSize(kSocketBufferBytes);
    const QByteArray request =
        "DESCRIBE " + candidate.url.toEncoded() +
        " RTSP/1.0\r\nCSeq: 1\r\nAccept: application/sdp\r\nUser-Agent: " + playerUserAgent() +
        "\r\n\r\n";
    connect(socket_, &QTcpSocket::connected, this, [this, request] { socket_->write(request); });
    connect(socket_, &QTcpSocket::readyRead, this, &StationProbe::onRtspData);
    connect(socket_, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
        qCInfo(lcStationProbe) << "rtsp:" << current_.url << socket_->errorString();
        // A server that closed after a whole answer was read already decided.
        fail(data_.isEmpty() ? socketFailure(error) : CheckResult::noAnswer(Reason::NetworkError));
        next();
    });
    socket_->connectToHost(candidate.url.host(), quint16(candidate.url.port(554)));
}

void StationProbe::onRtspData() {
    data_ += socket_->read(kMaxHeadBytes - data_.size());
    const bool full = data_.size() >= kMaxHeadBytes;
    const auto head = socketanswer::readHead(data_, kMaxHeadBytes);
    if (!head) return;
    if (head->protocol != "RTSP") {
        fail(CheckResult::notAudio(Reason::Other));
        next();
        return;
    }
    if (head->status != 200) {
        CheckResult r = CheckResult::noAnswer(Reason::ServerError, head->status);
        r.rtsp = true;
        fail(r);
        next();
        return;
    }
    const QByteArray body = data_.mid(head->bodyAt);
    if (body.size() < head->header("content-length").toLongLong() && !full) return;
    const auto codec = socketanswer::sdpAudioCodec(QString::fromUtf8(body));
    if (!codec) {
        fail(CheckResult::notAudio(Reason::Other));
        next();
        return;
    }
    finish(CheckResult::answers(*codec));
}

}  // namespace stationcheck
