#pragma once

#include <QByteArray>
#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QUrl>

class QNetworkAccessManager;

// Fetches one playlist in the background: bounded in time and size, redirects followed, and
// given up at once when the server answers with an error or with audio instead of text. What
// the server sends never fills memory: the reply buffers at most kReadBufferBytes ahead, the
// body is read as it comes and the connection closed at playlist::kMaxBytes, and an error
// page is not read at all. Runs on the thread that owns it, from its event loop.
class PlaylistFetcher : public QObject {
    Q_OBJECT
public:
    // For a server that sends nothing, and for the whole fetch: a body that trickles is given
    // up as soon as a silent server is.
    static constexpr int kTimeoutMs = 10000;
    static constexpr qint64 kReadBufferBytes = 64 * 1024;

    explicit PlaylistFetcher(QObject* parent = nullptr);
    ~PlaylistFetcher() override;

    void fetch(const QUrl& url);  // replaces any fetch in progress
    void cancel();

    // Why the last fetch came to nothing, for a caller that tells the user: the network error
    // (NoError when the server answered with an error status, TimeoutError when time ran out)
    // and the HTTP status (0 without one).
    QNetworkReply::NetworkError lastError() const { return lastError_; }
    int lastStatus() const { return lastStatus_; }

Q_SIGNALS:
    // ok is false when nothing usable arrived; data holds at most playlist::kMaxBytes.
    void finished(bool ok, const QByteArray& data, const QByteArray& contentType,
                  const QUrl& finalUrl);

private:
    void onMetaData();
    void onReadyRead();
    void onFinished();
    void onDeadline();

    QNetworkAccessManager* network_ = nullptr;  // made on the first fetch
    QPointer<QNetworkReply> reply_;
    QByteArray data_;
    QTimer deadline_;
    bool rejected_ = false;
    bool timedOut_ = false;
    QNetworkReply::NetworkError lastError_ = QNetworkReply::NoError;
    int lastStatus_ = 0;
};
