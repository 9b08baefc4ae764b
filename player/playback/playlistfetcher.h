#pragma once

#include <QByteArray>
#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QUrl>

class QNetworkAccessManager;

// Fetches one playlist in the background: bounded in time and size, redirects followed, and
// given up at once when the server answers with an error or with audio instead of text.
class PlaylistFetcher : public QObject {
    Q_OBJECT
public:
    static constexpr int kTimeoutMs = 10000;

    explicit PlaylistFetcher(QObject* parent = nullptr);
    ~PlaylistFetcher() override;

    void fetch(const QUrl& url);  // replaces any fetch in progress
    void cancel();

    // Why the last fetch came to nothing, for a caller that tells the user: the network error
    // (NoError when the server answered) and the HTTP status (0 without one).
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

    QNetworkAccessManager* network_ = nullptr;  // made on the first fetch
    QPointer<QNetworkReply> reply_;
    QByteArray data_;
    bool rejected_ = false;
    QNetworkReply::NetworkError lastError_ = QNetworkReply::NoError;
    int lastStatus_ = 0;
};
