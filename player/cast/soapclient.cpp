/*
 * Builds SOAP envelopes for UPnP actions, posts them and turns each reply into a SoapResult.
 * call() wraps the post in a whole-call deadline, a size limit and the cancelled signal, each of
 * which aborts the reply. The finished handler tells from flags captured with it why the reply
 * ended. parseAnswer reads either the action's response element or a SOAP fault.
 */
#include "cast/soapclient.h"

#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QTimer>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

Q_LOGGING_CATEGORY(lcSoap, "zunoradio.cast.soap")

namespace cast {

SoapClient::SoapClient(QObject* parent)
    : QObject(parent), network_(new QNetworkAccessManager(this)) {
    network_->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
}

// Writes s:Envelope with its encodingStyle, then s:Body, then u:Action, with one child per
// argument in the list's order; the argument elements carry no namespace, and the writer escapes
// their text.
QByteArray SoapClient::envelope(const QString& serviceType, const QString& action,
                                const SoapArguments& arguments) {
    QByteArray out;
    QXmlStreamWriter xml(&out);
    xml.writeStartDocument();
    const QString soap = QStringLiteral("http://schemas.xmlsoap.org/soap/envelope/");
    xml.writeNamespace(soap, QStringLiteral("s"));
    xml.writeStartElement(soap, QStringLiteral("Envelope"));
    xml.writeAttribute(soap, QStringLiteral("encodingStyle"),
                       QStringLiteral("http://schemas.xmlsoap.org/soap/encoding/"));
    xml.writeStartElement(soap, QStringLiteral("Body"));
    xml.writeNamespace(serviceType, QStringLiteral("u"));
    xml.writeStartElement(serviceType, action);
    for (const auto& [name, value] : arguments) xml.writeTextElement(name, value);
    xml.writeEndElement();
    xml.writeEndElement();
    xml.writeEndElement();
    xml.writeEndDocument();
    return out;
}

SoapResult SoapClient::parseAnswer(const QByteArray& body, const QString& action) {
    SoapResult result;
    QXmlStreamReader xml(body);
    const QString response = action + QStringLiteral("Response");
    while (!xml.atEnd()) {
        // readNextStartElement returns false at the end of an enclosing element, and the loop goes
        // on, so the response or fault elements are found at any depth.
        if (!xml.readNextStartElement()) continue;
        if (xml.name() == response) {
            // Each direct child of the response is an output argument, keyed by its local name; a
            // repeated name keeps the last value. An XML error here leaves the outcome BadAnswer.
            while (xml.readNextStartElement())
                result.values.insert(xml.name().toString(), xml.readElementText());
            if (!xml.hasError()) result.outcome = SoapResult::Outcome::Ok;
            return result;
        }
        // Fault fields are read wherever they appear: a non-numeric errorCode gives 0, and
        // errorDescription is cut to 200 characters.
        if (xml.name() == u"Fault") result.outcome = SoapResult::Outcome::Fault;
        if (xml.name() == u"errorCode") result.upnpError = xml.readElementText().trimmed().toInt();
        if (xml.name() == u"errorDescription") result.detail = xml.readElementText().left(200);
    }
    // Without a Fault element the outcome stays BadAnswer, and detail names the missing response
    // unless an errorDescription was read.
    if (result.outcome != SoapResult::Outcome::Fault && result.detail.isEmpty())
        result.detail = QStringLiteral("no %1 in the answer").arg(response);
    return result;
}

void SoapClient::call(const QUrl& controlUrl, const QString& serviceType, const QString& action,
                      const SoapArguments& arguments, QObject* context,
                      std::function<void(const SoapResult&)> done) {
    QNetworkRequest request(controlUrl);
    request.setHeader(QNetworkRequest::ContentTypeHeader,
                      QByteArray("text/xml; charset=\"utf-8\""));
    // The header's value is the quoted "serviceType#action".
    request.setRawHeader("SOAPACTION",
                         '"' + (serviceType + QLatin1Char('#') + action).toUtf8() + '"');
    request.setTransferTimeout(kTimeoutMs);
    QNetworkReply* reply = network_->post(request, envelope(serviceType, action, arguments));

    // The whole call is bounded, not only each pause between bytes.
    auto* deadline = new QTimer(reply);
    deadline->setSingleShot(true);
    deadline->start(kTimeoutMs);
    // The shared flags outlive each lambda and tell the finished handler why the reply was
    // aborted, because every abort ends with the same network error.
    auto timedOut = std::make_shared<bool>(false);
    connect(deadline, &QTimer::timeout, reply, [reply, timedOut] {
        *timedOut = true;
        reply->abort();
    });
    auto tooLarge = std::make_shared<bool>(false);
    connect(reply, &QNetworkReply::readyRead, reply, [reply, tooLarge] {
        if (reply->bytesAvailable() > kMaxAnswerBytes) {
            *tooLarge = true;
            reply->abort();
        }
    });
    // Every call's reply listens to cancelled, and the property set here keeps its callback from
    // running. The reply is the connection's context, so a deleted reply no longer listens.
    connect(this, &SoapClient::cancelled, reply, [reply] {
        reply->setProperty("zunoCancelled", true);
        reply->abort();
    });
    QPointer<QObject> guard(context);
    connect(reply, &QNetworkReply::finished, this,
            [reply, action, guard, timedOut, tooLarge, done = std::move(done)] {
                reply->deleteLater();
                // Cancelled calls, and calls whose context was destroyed, run no callback.
                if (reply->property("zunoCancelled").toBool() || !guard) return;
                SoapResult result;
                const int status =
                    reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
                // Checked before the HTTP status, since an aborted reply has no whole body to
                // read.
                if (*timedOut || reply->error() == QNetworkReply::OperationCanceledError) {
                    result.outcome = SoapResult::Outcome::TimedOut;
                    result.detail = QStringLiteral("no answer in time");
                } else if (*tooLarge) {
                    result.outcome = SoapResult::Outcome::BadAnswer;
                    result.detail = QStringLiteral("answer too large");
                } else if (status == 200 || status == 500) {
                    result = parseAnswer(reply->readAll(), action);
                    if (status == 500 && result.outcome == SoapResult::Outcome::Ok)
                        result.outcome = SoapResult::Outcome::BadAnswer;
                } else {
                    result.outcome = SoapResult::Outcome::NetworkError;
                    result.detail =
                        status ? QStringLiteral("HTTP %1").arg(status) : reply->errorString();
                }
                if (!result.ok())
                    qCWarning(lcSoap)
                        << action << reply->url().toString() << "failed:" << int(result.outcome)
                        << result.upnpError << result.detail;
                done(result);
            });
}

// Aborts every reply in flight at this moment; calls made afterwards are not affected.
void SoapClient::cancelAll() {
    Q_EMIT cancelled();
}

}  // namespace cast
