#include "instancechannel.h"

#include <QEventLoop>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLoggingCategory>
#include <QTimer>

#include "contract.h"
#include "localchannel.h"

Q_LOGGING_CATEGORY(lcInstance, "zunoradio.common.instance")

namespace zuno {

InstanceChannel::InstanceChannel(const QString& programName, QObject* parent)
    : QObject(parent), programName_(programName) {}

InstanceChannel::~InstanceChannel() {
    if (server_) server_->close();
}

bool InstanceChannel::claim() {
    const QString lockFile = localchannel::lockPath(programName_);
    const QString path = localchannel::socketPath(programName_);
    if (lockFile.isEmpty() || path.isEmpty()) {
        // No folder of this user's own: the copy runs, alone and unreachable.
        qCWarning(lcInstance) << "no private folder: running without the single-copy lock";
        return true;
    }
    localchannel::removeForeign(lockFile);
    lock_ = std::make_unique<QLockFile>(lockFile);
    lock_->setStaleLockTime(0);  // a lock whose process is gone is stale at once
    if (!lock_->tryLock(0)) return false;

    QLocalServer::removeServer(path);  // left behind by a copy that crashed
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    connect(server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* peer = server_->nextPendingConnection()) serve(peer);
    });
    // Without the socket the copy still runs; it just cannot be reached.
    if (!server_->listen(path))
        qCWarning(lcInstance) << "cannot serve" << path << ":" << server_->errorString();
    return true;
}

void InstanceChannel::serve(QLocalSocket* peer) {
    connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
    if (!localchannel::peerIsOwnUser(*peer)) {
        peer->abort();
        peer->deleteLater();
        return;
    }
    connect(peer, &QLocalSocket::readyRead, this, [this, peer] {
        QByteArray command;
        switch (localchannel::takeRequestLine(*peer, &command)) {
            case localchannel::LineState::Partial:
                return;
            case localchannel::LineState::TooLong:
                qCWarning(lcInstance) << "dropped a peer whose request has no end";
                peer->abort();
                return;
            case localchannel::LineState::Complete:
                break;
        }
        if (command == kRaiseRequest) {
            Q_EMIT raiseRequested();
            peer->write(QByteArray(kRaisedAnswer) + '\n');
            peer->flush();
        } else if (command == kCloseRequest) {
            Q_EMIT closeRequested(peer);
        }
    });
}

void InstanceChannel::replyKept(QLocalSocket* peer) {
    if (!peer) return;
    peer->write(QByteArray(kKeptAnswer) + '\n');
    peer->flush();
}

InstanceChannel::Reply InstanceChannel::request(const QString& programName,
                                                const QByteArray& command, int boundMs) {
    Reply reply;
    const QString path = localchannel::socketPath(programName);
    if (path.isEmpty() || !localchannel::isOwnSocket(path)) return reply;
    QLocalSocket socket;
    QEventLoop loop;
    bool finished = false;
    const auto finish = [&] {
        finished = true;
        loop.quit();
    };
    QTimer bound;
    bound.setSingleShot(true);
    QObject::connect(&bound, &QTimer::timeout, &loop, &QEventLoop::quit);
    QObject::connect(&socket, &QLocalSocket::connected, &loop, [&] {
        // Another user's server: no word to it, and its going away is no answer.
        if (!localchannel::peerIsOwnUser(socket)) {
            finish();
            return;
        }
        socket.write(command + '\n');
        socket.flush();
    });
    QObject::connect(&socket, &QLocalSocket::readyRead, &loop, [&] {
        QByteArray line;
        const auto state = localchannel::takeRequestLine(socket, &line);
        if (state == localchannel::LineState::Partial) return;
        if (state == localchannel::LineState::Complete) reply.answer = line;
        finish();
    });
    QObject::connect(&socket, &QLocalSocket::disconnected, &loop, [&] {
        reply.ended = true;
        finish();
    });
    QObject::connect(&socket, &QLocalSocket::errorOccurred, &loop,
                     [&](QLocalSocket::LocalSocketError error) {
                         if (error == QLocalSocket::PeerClosedError) reply.ended = true;
                         finish();
                     });
    socket.connectToServer(path);
    bound.start(boundMs);
    if (!finished) loop.exec();
    return reply;
}

bool InstanceChannel::isServing(const QString& programName) {
    const QString path = localchannel::socketPath(programName);
    if (path.isEmpty() || !localchannel::isOwnSocket(path)) return false;
    QLocalSocket socket;
    socket.connectToServer(path);
    const bool serving = socket.waitForConnected(1000) && localchannel::peerIsOwnUser(socket);
    socket.abort();
    return serving;
}

InstanceChannel::CloseAnswer InstanceChannel::askToClose(const QString& programName, int boundMs) {
    const Reply reply = request(programName, kCloseRequest, boundMs);
    if (reply.answer == kKeptAnswer) {
        qCInfo(lcInstance) << "the user of" << programName << "kept it open";
        return CloseAnswer::Kept;
    }
    if (reply.ended) return CloseAnswer::Closed;
    qCWarning(lcInstance) << programName << "did not answer the close request";
    return CloseAnswer::NoAnswer;
}

bool InstanceChannel::askToRaise(const QString& programName, int boundMs) {
    return request(programName, kRaiseRequest, boundMs).answer == kRaisedAnswer;
}

}  // namespace zuno
