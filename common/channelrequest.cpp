#include "channelrequest.h"

#include <QLocalSocket>
#include <QLoggingCategory>

#include "contract.h"
#include "localchannel.h"

Q_LOGGING_CATEGORY(lcRequest, "zunoradio.common.channelrequest")

namespace zuno {
namespace {
// Room comes as the running copy lets idle peers go.
constexpr int kBusyPauseMs = 100;
}  // namespace

ChannelRequest* ChannelRequest::send(const QString& programName, const QByteArray& command,
                                     int boundMs, QObject* parent) {
    return new ChannelRequest(localchannel::socketPath(programName), command, boundMs, parent);
}

ChannelRequest::ChannelRequest(const QString& path, const QByteArray& command, int boundMs,
                               QObject* parent)
    : QObject(parent), path_(path), command_(command) {
    bound_.setSingleShot(true);
    pause_.setSingleShot(true);
    // All of these run on this object's thread, from its event loop.
    connect(&bound_, &QTimer::timeout, this, [this] {
        qCInfo(lcRequest) << "no answer to" << command_ << "from" << path_ << "in time";
        finish(Outcome::NoAnswer);
    });
    connect(&pause_, &QTimer::timeout, this, &ChannelRequest::ask);
    bound_.start(qMax(0, boundMs));
    // The first try from the event loop too: a local socket may connect, or fail, inside
    // connectToServer, and the caller connects to finished() after send() returns.
    pause_.start(0);
}

void ChannelRequest::ask() {
    // Checked before every try: the file may have been replaced since the last one.
    if (path_.isEmpty() || !localchannel::isOwnSocket(path_)) {
        finish(Outcome::NoAnswer);
        return;
    }
    auto* socket = new QLocalSocket(this);
    socket_ = socket;
    connect(socket, &QLocalSocket::connected, this, [this, socket] { connected(socket); });
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readAnswer(socket); });
    connect(socket, &QLocalSocket::disconnected, this, [this, socket] { gone(socket, true); });
    connect(socket, &QLocalSocket::errorOccurred, this,
            [this, socket](QLocalSocket::LocalSocketError error) {
                gone(socket, error == QLocalSocket::PeerClosedError);
            });
    socket->connectToServer(path_);
}

void ChannelRequest::connected(QLocalSocket* socket) {
    if (socket != socket_ || finished_) return;
    // Another user's server: no word to it, and its going away is no answer.
    if (!localchannel::peerIsOwnUser(*socket)) {
        finish(Outcome::NoAnswer);
        return;
    }
    socket->write(command_ + '\n');
    socket->flush();
}

void ChannelRequest::readAnswer(QLocalSocket* socket) {
    if (socket != socket_ || finished_) return;
    QByteArray line;
    switch (localchannel::takeRequestLine(*socket, &line)) {
        case localchannel::LineState::Partial:
            return;
        case localchannel::LineState::TooLong:
            qCWarning(lcRequest) << "an overlong answer from" << path_;
            finish(Outcome::NoAnswer);
            return;
        case localchannel::LineState::Complete:
            answered(line);
            return;
    }
}

void ChannelRequest::gone(QLocalSocket* socket, bool ended) {
    if (socket != socket_ || finished_) return;
    // An answer that came with the end of the connection ("busy" does) is still read.
    QByteArray line;
    if (socket->bytesAvailable() > 0 &&
        localchannel::takeRequestLine(*socket, &line) == localchannel::LineState::Complete) {
        answered(line);
        return;
    }
    if (ended) {
        finish(Outcome::Ended);
        return;
    }
    // Refused or not there: a copy that crashed left its socket file behind.
    qCInfo(lcRequest) << "cannot reach" << path_ << socket->errorString();
    finish(Outcome::NoAnswer);
}

void ChannelRequest::answered(const QByteArray& line) {
    if (line != kBusyAnswer) {
        finish(Outcome::Answered, line);
        return;
    }
    dropSocket();
    pause_.start(qMin(kBusyPauseMs, bound_.remainingTime()));
}

// The socket may be inside one of its own signals: it goes once control is back in the loop.
void ChannelRequest::dropSocket() {
    if (!socket_) return;
    QLocalSocket* socket = socket_;
    socket_ = nullptr;
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
}

void ChannelRequest::finish(Outcome outcome, const QByteArray& answer) {
    if (finished_) return;
    finished_ = true;
    bound_.stop();
    pause_.stop();
    dropSocket();
    Q_EMIT finished(outcome, answer);
    deleteLater();
}

}  // namespace zuno
