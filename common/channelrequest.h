#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>

class QLocalSocket;

namespace zuno {

// One request line to this user's running copy of a program (instancechannel.h), asked without
// ever waiting on the thread it lives on: it connects, sends the line and reads the answer line
// in that thread's event loop, asks again a moment later while the copy answers "busy" (it
// lets idle peers go to make room), and gives up at its bound.
//
// Only this user's own copy is asked: before each connection the socket must be this user's own
// (not a link, not another account's file), and the process that accepted it must run as this
// user (SO_PEERCRED). Anything else is sent no word and counts as no answer, and so does an
// answer longer than a request line may be.
class ChannelRequest : public QObject {
    Q_OBJECT
public:
    enum class Outcome {
        Answered,  // the answer line came
        Ended,     // the running copy ended the connection without one (its process ended)
        NoAnswer,  // nobody of this user's own to ask, or nothing within the bound
    };
    Q_ENUM(Outcome)

    // Starts asking. finished() comes exactly once, from the event loop (never within this
    // call), at the latest `boundMs` from now; the request then deletes itself. A parent that
    // goes first takes it along, unreported.
    static ChannelRequest* send(const QString& programName, const QByteArray& command, int boundMs,
                                QObject* parent = nullptr);

Q_SIGNALS:
    // `answer` is the trimmed line, empty unless Answered.
    void finished(zuno::ChannelRequest::Outcome outcome, const QByteArray& answer);

private:
    ChannelRequest(const QString& path, const QByteArray& command, int boundMs, QObject* parent);
    void ask();
    void connected(QLocalSocket* socket);
    void readAnswer(QLocalSocket* socket);
    void gone(QLocalSocket* socket, bool ended);
    void answered(const QByteArray& line);
    void dropSocket();
    void finish(Outcome outcome, const QByteArray& answer = {});

    QString path_;
    QByteArray command_;
    QTimer bound_;
    QTimer pause_;  // between a "busy" and the next try
    QLocalSocket* socket_ = nullptr;
    bool finished_ = false;
};

}  // namespace zuno
