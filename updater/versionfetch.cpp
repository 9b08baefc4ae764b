/*
 * Fetches a small text file over HTTP while a local event loop keeps the interface running. A
 * deadline timer, a size cap and the reply's own error decide whether the collected body is
 * returned or dropped as empty text.
 */
#include "versionfetch.h"

#include <QEventLoop>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <chrono>

Q_LOGGING_CATEGORY(lcFetch, "zunoradio.updater.versionfetch")

QString fetchText(QNetworkAccessManager& network, const QUrl& url, QDeadlineTimer deadline,
                  qint64 maxBytes) {
    if (deadline.hasExpired()) {
        qCWarning(lcFetch) << "no time left to fetch" << url.toString();
        return QString();
    }
    QNetworkRequest request(url);
    // Redirects are followed at most five times and never from HTTPS down to HTTP.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setMaximumRedirectsAllowed(5);
    QPointer<QNetworkReply> reply = network.get(request);
    bool tooLarge = false;
    QByteArray body;

    QEventLoop loop;
    // The transfer time-out only notices silence; a server that trickles a byte now and then
    // is ended by the deadline.
    bool late = false;
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, &loop, [&] {
        late = true;
        if (reply) reply->abort();
    });
    if (!deadline.isForever())
        limit.start(std::chrono::milliseconds(std::max<qint64>(deadline.remainingTime(), 0)));
    QObject::connect(reply, &QNetworkReply::readyRead, &loop, [&] {
        body += reply->readAll();
        if (body.size() > maxBytes) {
            tooLarge = true;
            reply->abort();
        }
    });
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    if (!reply->isFinished()) loop.exec();
    // The guarded pointer is null when the reply object was destroyed during the wait, and then
    // nothing can be read.
    if (!reply) return QString();
    // Bytes still buffered when finished arrived are collected here; deleteLater waits for the
    // event loop, so reply stays usable below.
    body += reply->readAll();
    reply->deleteLater();

    if (late) {
        qCWarning(lcFetch) << "gave up on" << url.toString() << ": not complete in time";
        return QString();
    }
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
