#pragma once

#include "cast/oggpages.h"
#include "resolve/stationresolver.h"

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QUrl>

class QNetworkAccessManager;
class QNetworkReply;
class QTcpServer;
class QTcpSocket;

namespace cast {
class RelayPipeline;
}

namespace cast {

// Serves one station to one renderer that cannot open the station's own address (a playlist,
// HLS, mms://, https://, a server that refuses HEAD): the station's audio as it comes, not
// re-encoded (HLS is taken apart into its own audio; only RealAudio, WMA and the like, which no
// renderer takes, are transcoded to MP3), on the address of the interface that faces the renderer,
// under one unguessable path. The first client that asks for that path is the renderer; every other
// client is refused from then on. Upstream is fetched through the station resolver and asked again
// when it drops. Everything runs on the owning thread's event loop.
class CastRelay : public QObject {
    Q_OBJECT
public:
    static constexpr int kRequestTimeoutMs = 5000;
    static constexpr int kMaxRequestBytes = 8 * 1024;
    static constexpr int kMaxClients = 4;
    // A client this far behind is dropped rather than buffered for.
    static constexpr qint64 kMaxClientBacklog = 2 * 1024 * 1024;
    // What a client that connects gets at once, so the renderer starts without waiting. An Ogg
    // stream's client gets its header pages first, then whole pages.
    static constexpr qsizetype kBurstBytes = 64 * 1024;
    // Upstream attempts in a row without audio before the relay gives up.
    static constexpr int kMaxAttempts = 8;

    explicit CastRelay(const QHostAddress& listenOn, QObject* parent = nullptr);
    ~CastRelay() override;

    // Listens and connects upstream; `ready` once the station's audio comes, `failed` when it
    // cannot. False when it cannot listen or the address is no stream address.
    bool start(const QString& stationAddress);
    void stop();

    QUrl url() const;
    QByteArray contentType() const { return contentType_; }
    QHostAddress renderer() const { return renderer_; }
    bool isReady() const { return !contentType_.isEmpty(); }
    // Whether the station's audio is being transcoded to MP3 for the renderer.
    bool isTranscoding() const;

    // Whether `contentType` is audio the relay passes on as it is.
    static bool isRelayable(const QByteArray& contentType);

Q_SIGNALS:
    void ready();
    // `message` is for the user.
    void failed(const QString& message);
    void rendererConnected(const QHostAddress& address);
    void upstreamLost();

private:
    void onConnection();
    void onRequest(QTcpSocket* socket);
    void answer(QTcpSocket* socket, const QByteArray& status, bool close = true);
    void connectUpstream(const resolve::Candidate& candidate);
    void onUpstreamHeaders();
    void onUpstreamData();
    void onUpstreamFinished();
    void retryUpstream();
    void startPipeline(int mode);
    void feed(const QByteArray& received);

    QHostAddress listenOn_;
    QTcpServer* server_;
    QNetworkAccessManager* network_;
    resolve::StationResolver* resolver_;
    QString address_;
    QByteArray path_;  // "/" + 32 hex digits
    QByteArray contentType_;
    QHostAddress renderer_;
    QList<QPointer<QTcpSocket>> clients_;  // streaming to the renderer
    QByteArray burst_;
    OggPages ogg_{kBurstBytes};
    bool isOgg_ = false;  // by the stream's type or its first bytes
    bool formatKnown_ = false;
    QPointer<QNetworkReply> upstream_;
    RelayPipeline* pipeline_;
    resolve::Candidate candidate_;
    QTimer retry_;
    int attempts_ = 0;
    bool gotAudio_ = false;
    bool running_ = false;
    bool transcoding_ = false;
};

}  // namespace cast
