#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QUrl>

#include <functional>

class QNetworkAccessManager;

namespace cast {

// What a UPnP action answered.
struct SoapResult {
    enum class Outcome { Ok, Fault, NetworkError, TimedOut, BadAnswer };
    Outcome outcome = Outcome::BadAnswer;
    QHash<QString, QString> values;  // the output arguments by name
    int upnpError = 0;               // errorCode of a SOAP fault
    QString detail;                  // for the log: the fault's description or the network error

    bool ok() const { return outcome == Outcome::Ok; }
};

using SoapArguments = QList<QPair<QString, QString>>;

// Sends UPnP control actions (SOAP over HTTP POST), each bounded in time and size, on the
// thread that owns it; the answer comes back through its callback from that thread's loop.
class SoapClient : public QObject {
    Q_OBJECT
public:
    static constexpr int kTimeoutMs = 6000;
    static constexpr qint64 kMaxAnswerBytes = 64 * 1024;

    explicit SoapClient(QObject* parent = nullptr);

    // Calls `action` of `serviceType` at `controlUrl`; `done` runs once, unless this client
    // or `context` went away first.
    void call(const QUrl& controlUrl, const QString& serviceType, const QString& action,
              const SoapArguments& arguments, QObject* context,
              std::function<void(const SoapResult&)> done);

    // Aborts every call in flight; their callbacks do not run.
    void cancelAll();

    // The request body of an action (public for its test).
    static QByteArray envelope(const QString& serviceType, const QString& action,
                               const SoapArguments& arguments);
    // Reads an answer body of `action`.
    static SoapResult parseAnswer(const QByteArray& body, const QString& action);

Q_SIGNALS:
    void cancelled();

private:
    QNetworkAccessManager* network_;
};

}  // namespace cast
