#include "versionfetch.h"

#include <QEventLoop>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>

Q_LOGGING_CATEGORY(lcFetch, "zunoradio.updater.versionfetch")

QString fetchText(QNetworkAccessManager& network, const QUrl& url, int timeoutMs, qint64 maxBytes) {
    QNetworkRequest request(url);
    request.setTransferTimeout(timeoutMs);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setMaximumRedirectsAllowed(5);
    QPointer<QNetworkReply> reply = network.get(request);
    bool tooLarge = false;
    QByteArray body;

    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::readyRead, &loop, [&] {
        body += reply->readAll();
        if (body.size() > maxBytes) {
            tooLarge = true;
            reply->abort();
        }
    });
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    if (!reply->isFinished()) loop.exec();
    if (!reply) return QString();
    body += reply->readAll();
    reply->deleteLater();

    if (tooLarge || body.size() > maxBytes) {
        qCWarning(lcFetch) << "refused" << url.toString() << ": larger than" << maxBytes << "bytes";
        return QString();
    }
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Errors below 100 are the connection's own (refused, reset, timed out); the others are the
    // server's answers, whose pages count as text.
    if (reply->error() != QNetworkReply::NoError && (status == 0 || reply->error() < 100)) {
        qCWarning(lcFetch) << "cannot fetch" << url.toString() << ":" << reply->errorString();
        return QString();
    }
    if (status != 200)
        qCInfo(lcFetch) << url.toString() << "answered" << status << ", its text is taken as it is";
    return QString::fromUtf8(body);
}
