/*
 * Serves one station to the renderer from a small HTTP server on the local address the renderer
 * reaches. start() hands the station's address to StationResolver, listens on a free port under a
 * random path, and asks for the first candidate from the event loop. Each candidate is fetched
 * with QNetworkAccessManager, or given to RelayPipeline when it is HLS or must be transcoded to
 * MP3. All audio passes through feed(), which keeps recent data for clients that join late, writes
 * to every connected client and emits ready() once. When the upstream ends, the next candidate is
 * tried. Once the resolver is exhausted, retryUpstream() starts it again after growing delays, up
 * to kMaxAttempts, and stop() resets everything.
 */
#include "cast/castrelay.h"

#include "cast/relaypipeline.h"
#include "resolve/playlistparser.h"

#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRandomGenerator>
#include <QSslConfiguration>
#include <QTcpServer>
#include <QTcpSocket>

Q_LOGGING_CATEGORY(lcRelay, "zunoradio.cast.relay")

namespace cast {

namespace {

// On a renderer's socket this holds the request bytes read so far; it is null once the request has
// been taken or answered.
const char kRequestProperty[] = "zunoRequest";
// Marks a reply aborted on purpose, so the finished signal that the abort causes is ignored.
const char kReplacedProperty[] = "zunoReplaced";

// For example, "Audio/MPEG; charset=x" gives "audio/mpeg".
QByteArray mimeOf(const QByteArray& contentType) {
    return contentType.split(';').value(0).trimmed().toLower();
}

bool sameHost(const QHostAddress& a, const QHostAddress& b) {
    return a.isEqual(b, QHostAddress::ConvertV4MappedToIPv4);
}

// What an https:// station is checked against: the system's authorities, and for the tests'
// stand-ins on loopback those of ZUNORADIO_TEST_CA_FILE besides. Verification stays on.
QSslConfiguration upstreamSsl() {
    QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
    const QString caFile = qEnvironmentVariable("ZUNORADIO_TEST_CA_FILE");
    if (!caFile.isEmpty()) ssl.addCaCertificates(QSslCertificate::fromPath(caFile, QSsl::Pem));
    return ssl;
}

bool isOggType(const QByteArray& contentType) {
    static const QByteArrayList kTypes = {"audio/ogg", "application/ogg", "audio/x-ogg",
                                          "audio/opus", "audio/vorbis"};
    return kTypes.contains(mimeOf(contentType));
}

}  // namespace

// Types listed here are passed to the renderer as they arrive; isOggType's list decides which of
// them need Ogg page handling.
bool CastRelay::isRelayable(const QByteArray& contentType) {
    static const QByteArrayList kTypes = {"audio/mpeg",  "audio/mp3",       "audio/mpeg3",
                                          "audio/aac",   "audio/aacp",      "audio/x-aac",
                                          "audio/ogg",   "application/ogg", "audio/opus",
                                          "audio/x-ogg", "audio/flac",      "audio/x-flac"};
    return kTypes.contains(mimeOf(contentType));
}

CastRelay::CastRelay(const QHostAddress& listenOn, QObject* parent)
    : QObject(parent),
      listenOn_(listenOn),
      server_(new QTcpServer(this)),
      network_(new QNetworkAccessManager(this)),
      resolver_(new resolve::StationResolver(this)),
      pipeline_(new RelayPipeline(this)) {
    connect(pipeline_, &RelayPipeline::format, this, [this](const QByteArray& type) {
        // The first type that is known wins; the upstream headers may already have set it.
        if (running_ && contentType_.isEmpty()) contentType_ = type;
    });
    connect(pipeline_, &RelayPipeline::data, this, [this](const QByteArray& data) {
        if (running_) feed(data);
    });
    connect(pipeline_, &RelayPipeline::ended, this, [this] {
        if (!running_) return;
        // When a transcode ends before any audio, the station cannot be converted, so the relay
        // fails instead of trying again.
        if (pipeline_->mode() == RelayPipeline::Mode::ToMp3 && !gotAudio_) {
            Q_EMIT failed(QStringLiteral("无法把这个电台转换为投送设备能播放的格式。"));
            stop();
            return;
        }
        if (gotAudio_) Q_EMIT upstreamLost();
        resolver_->next();
    });
    connect(server_, &QTcpServer::newConnection, this, &CastRelay::onConnection);
    connect(resolver_, &resolve::StationResolver::stream, this, &CastRelay::connectUpstream);
    connect(resolver_, &resolve::StationResolver::exhausted, this, &CastRelay::retryUpstream);
    retry_.setSingleShot(true);
    connect(&retry_, &QTimer::timeout, this, [this] {
        if (!running_) return;
        // The resolver starts again from the station's address, and its first candidate is asked
        // for.
        if (resolver_->start(address_)) resolver_->next();
    });
}

CastRelay::~CastRelay() {
    stop();
}

bool CastRelay::start(const QString& stationAddress) {
    // Stopping first resets every trace of a previous station before the new one begins.
    stop();
    if (!resolver_->start(stationAddress)) return false;
    // Port 0 lets the system choose a free port, which url() reports.
    if (!server_->listen(listenOn_, 0)) {
        qCWarning(lcRelay) << "cannot listen on" << listenOn_.toString() << server_->errorString();
        resolver_->cancel();
        return false;
    }
    quint32 words[4];
    QRandomGenerator::system()->fillRange(words);
    // 16 random bytes give a path of a slash and 32 hex digits. Any other path gets 404, so only
    // the URL handed to the renderer is served.
    path_ = '/' + QByteArray(reinterpret_cast<const char*>(words), sizeof words).toHex();
    address_ = stationAddress;
    running_ = true;
    attempts_ = 0;
    gotAudio_ = false;
    qCInfo(lcRelay) << "relay for" << stationAddress << "on" << listenOn_.toString()
                    << server_->serverPort();
    // From the loop, so that a station refused at once reports after start() returned.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (running_) resolver_->next();
        },
        Qt::QueuedConnection);
    return true;
}

void CastRelay::stop() {
    // running_ goes false first, so pipeline and resolver signals that arrive during the teardown
    // are dropped by their running_ checks.
    running_ = false;
    retry_.stop();
    resolver_->cancel();
    if (upstream_) {
        // The reply is marked before the abort, because the abort emits finished at once.
        upstream_->setProperty(kReplacedProperty, true);
        upstream_->abort();
    }
    pipeline_->stop();
    transcoding_ = false;
    server_->close();
    for (const QPointer<QTcpSocket>& client : std::as_const(clients_))
        if (client) client->abort();
    clients_.clear();
    // Sockets still sending their request are not in clients_ yet, but they are children of the
    // server.
    const QList<QTcpSocket*> pending = server_->findChildren<QTcpSocket*>();
    for (QTcpSocket* socket : pending) socket->abort();
    burst_.clear();
    ogg_.clear();
    isOgg_ = false;
    formatKnown_ = false;
    contentType_.clear();
    // With no renderer recorded, the next start accepts whichever renderer connects first.
    renderer_.clear();
}

QUrl CastRelay::url() const {
    if (!server_->isListening()) return {};
    QUrl url;
    url.setScheme(QStringLiteral("http"));
    url.setHost(listenOn_.toString());
    url.setPort(server_->serverPort());
    url.setPath(QString::fromLatin1(path_));
    return url;
}

// --- the renderer's side ---

void CastRelay::onConnection() {
    while (QTcpSocket* socket = server_->nextPendingConnection()) {
        // The server becomes the parent so that the cap below and stop() can find every socket.
        socket->setParent(server_);
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        // Once more than twice kMaxClients sockets are open, further connections are dropped at
        // once.
        if (server_->findChildren<QTcpSocket*>().size() > kMaxClients * 2) {
            socket->abort();
            continue;
        }
        // A client that sends no whole request in time is let go.
        QTimer::singleShot(kRequestTimeoutMs, socket, [socket] {
            // A null property means the request was taken or answered in time.
            if (!socket->property(kRequestProperty).isNull()) socket->abort();
        });
        // An empty but non-null value marks a request still being read.
        socket->setProperty(kRequestProperty, QByteArray(""));
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
            if (socket->property(kRequestProperty).isNull()) {
                socket->readAll();  // streaming: nothing more is read
                return;
            }
            QByteArray request = socket->property(kRequestProperty).toByteArray();
            // At most kMaxRequestBytes + 1 bytes are held in all, enough to tell an oversized
            // request without buffering more.
            request += socket->read(kMaxRequestBytes + 1 - request.size());
            // The headers end at the first blank line; any body is ignored.
            if (request.contains("\r\n\r\n")) {
                socket->setProperty(kRequestProperty, request);
                onRequest(socket);
            } else if (request.size() > kMaxRequestBytes) {
                socket->setProperty(kRequestProperty, QVariant());
                answer(socket, "431 Request Header Fields Too Large");
            } else {
                socket->setProperty(kRequestProperty, request);
            }
        });
    }
}

void CastRelay::answer(QTcpSocket* socket, const QByteArray& status, bool close) {
    socket->write("HTTP/1.1 " + status + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    if (close) socket->disconnectFromHost();
}

void CastRelay::onRequest(QTcpSocket* socket) {
    const QByteArray request = socket->property(kRequestProperty).toByteArray();
    socket->setProperty(kRequestProperty, QVariant());
    // For example, "GET /abc HTTP/1.1" gives method GET and path /abc. The path must match
    // exactly, so an added query string gets 404.
    const QList<QByteArray> words = request.left(request.indexOf("\r\n")).split(' ');
    const QByteArray method = words.value(0);
    const QByteArray path = words.value(1);
    const QHostAddress peer = socket->peerAddress();

    // Once a renderer is known, no other host is served.
    if (!renderer_.isNull() && !sameHost(peer, renderer_)) {
        qCWarning(lcRelay) << "refused" << peer.toString() << ": not the renderer";
        return answer(socket, "403 Forbidden");
    }
    if (path != path_) return answer(socket, "404 Not Found");
    if (method != "GET" && method != "HEAD") return answer(socket, "405 Method Not Allowed");
    if (!isReady()) return answer(socket, "503 Service Unavailable");
    // A renderer is recorded only after its request passes every check, so a wrong request from
    // another host cannot claim the relay.
    if (renderer_.isNull()) {
        renderer_ = peer;
        qCInfo(lcRelay) << "renderer" << peer.toString() << "connected";
        Q_EMIT rendererConnected(peer);
    }
    socket->write("HTTP/1.1 200 OK\r\nContent-Type: " + contentType_ +
                  "\r\nCache-Control: no-cache\r\nConnection: close\r\n"
                  "transferMode.dlna.org: Streaming\r\n"
                  "contentFeatures.dlna.org: DLNA.ORG_OP=00;DLNA.ORG_CI=0;"
                  "DLNA.ORG_FLAGS=01700000000000000000000000000000\r\n\r\n");
    // HEAD gets the headers only, and the connection closes.
    if (method == "HEAD") {
        socket->disconnectFromHost();
        return;
    }
    // An Ogg decoder needs the stream's headers, and pages whole: a renderer that connects
    // again mid-stream (or late) gets the header pages, then whole pages from a page's start.
    if (isOgg_)
        socket->write(ogg_.headers() + ogg_.recent());
    else
        socket->write(burst_);
    // Entries whose sockets are already deleted are dropped before the new client is added.
    clients_.removeAll(nullptr);
    clients_.append(socket);
}

// --- the station's side ---

void CastRelay::connectUpstream(const resolve::Candidate& candidate) {
    if (!running_) return;
    candidate_ = candidate;
    // An HLS address is fetched and taken apart by the pipeline, not by a plain GET.
    if (playlist::formatFromUrl(candidate.url) == playlist::Format::Hls)
        return startPipeline(int(RelayPipeline::Mode::Demux));
    QNetworkRequest request(candidate.url);
    if (candidate.url.scheme() == u"https") request.setSslConfiguration(upstreamSsl());
    const resolve::Headers headers = candidate.headers();
    if (!headers.userAgent.isEmpty())
        request.setHeader(QNetworkRequest::UserAgentHeader, headers.userAgent);
    if (!headers.pragma.isEmpty()) request.setRawHeader("Pragma", headers.pragma);
    // A station that goes quiet with its connection open is asked again.
    request.setTransferTimeout(15000);
    QNetworkReply* reply = network_->get(request);
    // onUpstreamHeaders, onUpstreamData and onUpstreamFinished compare against this, so data from
    // an earlier reply is ignored.
    upstream_ = reply;
    // The last connection's unfinished page never completes.
    ogg_.restartInput();
    connect(reply, &QNetworkReply::metaDataChanged, this, &CastRelay::onUpstreamHeaders);
    connect(reply, &QNetworkReply::readyRead, this, &CastRelay::onUpstreamData);
    connect(reply, &QNetworkReply::finished, this, &CastRelay::onUpstreamFinished);
}

void CastRelay::onUpstreamHeaders() {
    QNetworkReply* reply = upstream_;
    if (!reply || reply != sender()) return;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status >= 300 && status < 400) return;  // followed by the access manager
    const QByteArray type = reply->header(QNetworkRequest::ContentTypeHeader).toByteArray();
    // A failed answer is left to finish, and onUpstreamFinished moves to the next candidate.
    if (status != 200) return;  // ends in onUpstreamFinished
    if (isRelayable(type)) {
        // The first type is kept, normalised, for the renderer's Content-Type; later candidates do
        // not change it.
        if (contentType_.isEmpty()) contentType_ = mimeOf(type);
        return;
    }
    const playlist::Format format = playlist::formatFromContentType(type);
    // A type that is not passed through stops this fetch. HLS goes to the pipeline, a playlist not
    // yet read as one is retried as a playlist, other audio, ASF or RealMedia is transcoded, and
    // anything else (text/html, say) moves on to the next candidate.
    reply->setProperty(kReplacedProperty, true);
    reply->abort();
    if (format == playlist::Format::Hls) {
        startPipeline(int(RelayPipeline::Mode::Demux));
    } else if (format != playlist::Format::None && !candidate_.asPlaylist &&
               candidate_.url.scheme().startsWith(u"http")) {
        resolver_->retryAsPlaylist(candidate_);
    } else if (type.startsWith("audio/") || type.startsWith("video/x-ms-asf") ||
               type.startsWith("application/vnd.rn-realmedia")) {
        // RealAudio, WMA and the like: no renderer takes them, so they are transcoded.
        qCInfo(lcRelay) << "transcoded to MP3:" << type;
        // This flag lets the controller tell the user that the station is being converted.
        transcoding_ = true;
        startPipeline(int(RelayPipeline::Mode::ToMp3));
    } else {
        resolver_->next();
    }
}

bool CastRelay::isTranscoding() const {
    return transcoding_;
}

void CastRelay::startPipeline(int mode) {
    const auto how = RelayPipeline::Mode(mode);
    qCInfo(lcRelay) << (how == RelayPipeline::Mode::Demux ? "HLS taken apart:" : "transcoding:")
                    << candidate_.url.toString();
    // The pipeline refuses to start when a component it needs is absent; the relay then fails and
    // stops.
    if (!pipeline_->start(candidate_.url, how, candidate_.headers().userAgent)) {
        Q_EMIT failed(QStringLiteral("缺少播放这种格式所需的组件，无法投送。"));
        stop();
    }
}

void CastRelay::onUpstreamData() {
    QNetworkReply* reply = upstream_;
    if (!reply || reply != sender()) return;
    feed(reply->readAll());
}

void CastRelay::feed(const QByteArray& received) {
    // Data that arrives before any content type is known is dropped.
    if (received.isEmpty() || contentType_.isEmpty()) return;
    if (!formatKnown_) {
        // The format is settled once per start, from the type or from the first bytes starting
        // with "OggS".
        isOgg_ = isOggType(contentType_) || received.startsWith("OggS");
        formatKnown_ = true;
    }
    QByteArray data = received;
    if (isOgg_) {
        // Only whole pages come back; a partial page gives nothing, so nothing is written yet.
        data = ogg_.push(received);
        if (data.isEmpty()) return;
    } else {
        burst_ += data;
        // The burst keeps only the newest kBurstBytes, for renderers that connect later.
        if (burst_.size() > kBurstBytes) burst_.remove(0, burst_.size() - kBurstBytes);
    }
    for (const QPointer<QTcpSocket>& client : std::as_const(clients_)) {
        if (!client || client->state() != QAbstractSocket::ConnectedState) continue;
        // A client whose unsent data exceeds kMaxClientBacklog is cut off rather than buffered
        // without limit.
        if (client->bytesToWrite() > kMaxClientBacklog) {
            qCWarning(lcRelay) << "client too far behind, dropped";
            client->abort();
            continue;
        }
        client->write(data);
    }
    // Data resets the count, so a station that played gets its full retries after a later drop.
    attempts_ = 0;
    if (!gotAudio_) {
        gotAudio_ = true;
        // ready is emitted only once per start, on the first data.
        Q_EMIT ready();
    }
}

void CastRelay::onUpstreamFinished() {
    // The sender is used because replaced and stale replies also finish here.
    auto* reply = qobject_cast<QNetworkReply*>(sender());
    if (!reply) return;
    reply->deleteLater();
    // Replies that were aborted on purpose, or that arrive after stop() or a replacement, are
    // freed but not acted on.
    if (reply->property(kReplacedProperty).toBool() || !running_ || reply != upstream_) return;
    qCInfo(lcRelay) << "upstream ended:" << reply->errorString();
    if (gotAudio_) Q_EMIT upstreamLost();
    // As the player does: the next candidate first, the station from its start after that.
    resolver_->next();
}

void CastRelay::retryUpstream() {
    if (!running_) return;
    if (++attempts_ > kMaxAttempts) {
        // The message depends on whether the station ever delivered audio.
        Q_EMIT failed(gotAudio_ ? QStringLiteral("电台的连接中断了，重连没有成功。")
                                : QStringLiteral("无法连接这个电台。"));
        stop();
        return;
    }
    // The delays are 500 ms, 1000 ms, 1500 ms and so on, capped at 3000 ms from the sixth attempt.
    retry_.start(qMin(500 * attempts_, 3000));
}

}  // namespace cast
