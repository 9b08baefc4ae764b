#include "playlistfetcher.h"

#include "playlistparser.h"

#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

Q_LOGGING_CATEGORY(lcFetch, "zunoradio.playback.playlistfetcher")

PlaylistFetcher::PlaylistFetcher(QObject* parent) : QObject(parent) {}

PlaylistFetcher::~PlaylistFetcher() {
    cancel();
}

void PlaylistFetcher::cancel() {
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
    lastError_ = QNetworkReply::NoError;
    lastStatus_ = 0;
    QNetworkRequest request(url);
    request.setTransferTimeout(kTimeoutMs);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setMaximumRedirectsAllowed(5);
    if (!network_) network_ = new QNetworkAccessManager(this);
    reply_ = network_->get(request);
    connect(reply_, &QNetworkReply::metaDataChanged, this, &PlaylistFetcher::onMetaData);
    connect(reply_, &QNetworkReply::readyRead, this, &PlaylistFetcher::onReadyRead);
    connect(reply_, &QNetworkReply::finished, this, &PlaylistFetcher::onFinished);
}

// An error status, or an audio body (the address was a stream after all), ends the fetch
// before a never-ending body is read.
void PlaylistFetcher::onMetaData() {
    const int status = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QByteArray type = reply_->header(QNetworkRequest::ContentTypeHeader).toByteArray();
    const bool redirect = status >= 300 && status < 400;
    const bool audio = type.startsWith("audio/") &&
                       playlist::formatFromContentType(type) == playlist::Format::None;
    if ((status >= 400 || audio) && !redirect) {
        qCInfo(lcFetch) << "not a playlist:" << reply_->url() << status << type;
        rejected_ = true;
        if (audio) reply_->abort();  // an error page ends by itself; its size is capped
    }
}

void PlaylistFetcher::onReadyRead() {
    if (rejected_) {
        reply_->readAll();
        return;
    }
    data_ += reply_->read(playlist::kMaxBytes - data_.size());
    if (data_.size() >= playlist::kMaxBytes) {
        qCInfo(lcFetch) << "playlist cut at" << data_.size() << "bytes:" << reply_->url();
        reply_->abort();  // finished() follows; what arrived is used
    }
}

void PlaylistFetcher::onFinished() {
    QNetworkReply* reply = reply_;
    reply_ = nullptr;
    reply->deleteLater();
    lastError_ = reply->error();
    lastStatus_ = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const bool capped = data_.size() >= playlist::kMaxBytes;
    const bool ok = !rejected_ && (reply->error() == QNetworkReply::NoError || capped);
    if (!ok) qCInfo(lcFetch) << "playlist fetch failed:" << reply->url() << reply->errorString();
    const QByteArray type = reply->header(QNetworkRequest::ContentTypeHeader).toByteArray();
    Q_EMIT finished(ok, ok ? data_ : QByteArray(), type, reply->url());
}
