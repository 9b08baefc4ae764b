#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <optional>

#include "resolve/stationresolver.h"
#include "stationcheck/audiotype.h"
#include "stationcheck/checkresult.h"

class QNetworkAccessManager;
class QNetworkReply;
class QTcpSocket;

namespace stationcheck {

// Checks one station's address the way the player opens it: the player's resolver
// (resolve::StationResolver) turns it into the streams to try, in the player's order and with
// its headers, and the first bytes of each stream are looked at. HLS counts when its list
// leads to a segment that is audio; rtsp:// when the server describes an audio stream; an old
// Shoutcast server's "ICY 200 OK" is read by hand, as the player's HTTP source takes it. Any
// other scheme is an address the player cannot open. One connection at a time; the whole
// check ends after its time-out. Nothing a server sends fills memory: every connection buffers
// a bounded amount ahead, an error page is not read, a body no further than it can decide.
// Everything runs on the thread that owns it, from its event loop.
class StationProbe : public QObject {
    Q_OBJECT
public:
    // `network` reads the streams (shared, owned by the caller); playlists come through the
    // probe's own resolver.
    StationProbe(QNetworkAccessManager* network, int timeoutMs, QObject* parent = nullptr);
    ~StationProbe() override;

    void start(const QString& address);
    // Closes its connection at once; `finished` does not come.
    void cancel();

Q_SIGNALS:
    void finished(const stationcheck::CheckResult& result);

private:
    // The resolver's stream, with what only the check does: HLS lists followed to a segment
    // (the player hands them to GStreamer), an answer Qt refused read by hand.
    struct Candidate : resolve::Candidate {
        bool segment = false;  // an HLS segment
        bool byHand = false;   // HTTP/1.0 over a plain socket (see readByHand)
    };

    // The player's HTTP source's User-Agent, which the check sends too.
    static QByteArray playerUserAgent();
    // The User-Agent and Pragma a stream is asked with, as the player asks it.
    static resolve::Headers requestHeaders(const Candidate& candidate);

    void onStream(const resolve::Candidate& candidate);
    void onDropped(const resolve::Candidate& playlist, resolve::Dropped why, const QByteArray& data,
                   const QByteArray& contentType);
    void open(const Candidate& candidate);
    void next();
    void followHls(const QByteArray& data, const QUrl& base);
    void read(const Candidate& candidate);
    void onMetaData();
    void onReadyRead();
    void onReadFinished();
    void readByHand(const Candidate& candidate);
    void onByHandData();
    void decide(bool complete);
    void describe(const Candidate& candidate);
    void onRtspData();
    void onTimeout();
    void dropConnections();
    void dropReading();
    void fail(const CheckResult& failure);
    void finish(const CheckResult& result);

    QNetworkAccessManager* network_;
    resolve::StationResolver* resolver_;
    QPointer<QNetworkReply> reply_;
    QTcpSocket* socket_ = nullptr;  // rtsp://, or HTTP read by hand
    QByteArray head_;               // the answer's status line and headers, while they come
    bool headDone_ = false;
    QTimer timeout_;
    Candidate current_;
    QByteArray data_;         // the body's first bytes, at most audiotype::bytesToRead(answer_)
    audiotype::Head answer_;  // what the server said of its body
    std::optional<CheckResult> failure_;  // what the tried candidates came to so far
    bool done_ = false;
};

}  // namespace stationcheck
