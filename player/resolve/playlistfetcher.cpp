#include "playlistfetcher.h"

#include "playlistparser.h"

#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <utility>

Q_LOGGING_CATEGORY(lcFetch, "zunoradio.resolve.playlistfetcher")

PlaylistFetcher::PlaylistFetcher(QObject* parent) : QObject(parent) {
    deadline_.setSingleShot(true);
    deadline_.setInterval(kTimeoutMs);
    connect(&deadline_, &QTimer::timeout, this, &PlaylistFetcher::onDeadline);
}

PlaylistFetcher::~PlaylistFetcher() {
    cancel();
}

void PlaylistFetcher::cancel() {
    deadline_.stop();
    if (!reply_) return;
    QNetworkReply* reply = reply_;
    reply_ = nullptr;
    reply->disconnect(this);
    reply->abort();
    reply->deleteLater();
}

void PlaylistFetcher::fetch(const QUrl& url) {
    cancel();
    data_.clear();
    rejected_ = false;
    timedOut_ = false;
    lastError_ = QNetworkReply::NoError;
    lastStatus_ = 0;
    QNetworkRequest request(url);
    request.setTransferTimeout(kTimeoutMs);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setMaximumRedirectsAllowed(5);
    // The stream is opened on a connection of its own: none is kept idle at the server.
    request.setRawHeader("Connection", "close");
    if (!network_) network_ = new QNetworkAccessManager(this);
    reply_ = network_->get(request);
    // Without a bound the reply takes in all the server sends as fast as it comes, whatever
    // is read of it.
    reply_->setReadBufferSize(kReadBufferBytes);
    deadline_.start();
    connect(reply_, &QNetworkReply::metaDataChanged, this, &PlaylistFetcher::onMetaData);
    connect(reply_, &QNetworkReply::readyRead, this, &PlaylistFetcher::onReadyRead);
    connect(reply_, &QNetworkReply::finished, this, &PlaylistFetcher::onFinished);
}

// An error status, or an audio body (the address was a stream after all), ends the fetch
// before any of the body is read: an error page may be endless too.
void PlaylistFetcher::onMetaData() {
    if (!reply_) return;
    const int status = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QByteArray type = reply_->header(QNetworkRequest::ContentTypeHeader).toByteArray();
    const bool redirect = status >= 300 && status < 400;
    const bool audio = type.startsWith("audio/") &&
                       playlist::formatFromContentType(type) == playlist::Format::None;
    if ((status >= 400 || audio) && !redirect) {
        qCInfo(lcFetch) << "not a playlist:" << reply_->url() << status << type;
        rejected_ = true;
        reply_->abort();  // finished() follows at once
    }
}

void PlaylistFetcher::onReadyRead() {
    if (!reply_ || rejected_) return;
    data_ += reply_->read(playlist::kMaxBytes - data_.size());
    if (data_.size() >= playlist::kMaxBytes) {
        qCInfo(lcFetch) << "playlist cut at" << data_.size() << "bytes:" << reply_->url();
        reply_->abort();  // finished() follows; what arrived is used
    }
}

// The whole fetch took too long: a body that trickles counts as no answer, as a silent
// server's does.
void PlaylistFetcher::onDeadline() {
    if (!reply_) return;
    qCInfo(lcFetch) << "no whole playlist in" << kTimeoutMs << "ms:" << reply_->url()
                    << data_.size() << "bytes";
    timedOut_ = true;
    reply_->abort();
}

void PlaylistFetcher::onFinished() {
    deadline_.stop();
    QNetworkReply* reply = reply_;
    if (!reply) return;
    reply_ = nullptr;
    reply->deleteLater();
    lastStatus_ = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    lastError_ = timedOut_                         ? QNetworkReply::TimeoutError
                 : rejected_ && lastStatus_ >= 400 ? QNetworkReply::NoError
                                                   : reply->error();
    const bool capped = data_.size() >= playlist::kMaxBytes;
    const bool ok =
        !rejected_ && !timedOut_ && (reply->error() == QNetworkReply::NoError || capped);
    if (!ok) qCInfo(lcFetch) << "playlist fetch failed:" << reply->url() << reply->errorString();
    const QByteArray type = reply->header(QNetworkRequest::ContentTypeHeader).toByteArray();
    // The fetcher lives on between stations: it keeps nothing of this one.
    const QByteArray data = ok ? std::exchange(data_, {}) : QByteArray();
    data_ = QByteArray();
    Q_EMIT finished(ok, data, type, reply->url());
}
