/*
 * Lets only one copy hold the lock: claim takes a lock file and then serves a local socket, while
 * another copy calls request to send one line and read one line back. The serving copy answers
 * "raise" by signalling and replying "ok". It answers "close" by passing the peer on with its
 * signal, so the handler may reply through replyKept. Peers that fail the own-user check are
 * aborted.
 */
#include "instancechannel.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QLoggingCategory>

#include "localchannel.h"

Q_LOGGING_CATEGORY(lcSingleCopy, "zunoradio.platform.instance")

namespace platform {

InstanceChannel::InstanceChannel(const QString& programName, QObject* parent)
    : QObject(parent), programName_(programName) {}

InstanceChannel::~InstanceChannel() {
    if (server_) server_->close();
}

QString InstanceChannel::socketPath(const QString& programName) {
    return localchannel::socketPath(programName);
}

QString InstanceChannel::lockPath(const QString& programName) {
    return localchannel::lockPath(programName);
}

bool InstanceChannel::claim() {
    const QString lockFile = lockPath(programName_);
    const QString path = socketPath(programName_);
    if (lockFile.isEmpty() || path.isEmpty()) {
        // No folder of this user's own: the copy runs, alone and unreachable.
        qCWarning(lcSingleCopy) << "no private folder: running without the single-copy lock";
        // The copy runs without a lock or a server, so a request from another copy gets no answer.
        return true;
    }
    localchannel::removeForeign(lockFile);
    lock_ = std::make_unique<QLockFile>(lockFile);
    lock_->setStaleLockTime(0);  // a lock whose process is gone is stale at once
    // tryLock(0) does not wait: false means another live process holds the lock, and no server is
    // started.
    if (!lock_->tryLock(0)) return false;

    QLocalServer::removeServer(path);  // left behind by a copy that crashed
    server_ = new QLocalServer(this);
    // UserAccessOption limits the socket to the current user.
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    // All pending connections are taken in one loop, since one newConnection signal may stand for
    // several.
    connect(server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* peer = server_->nextPendingConnection()) serve(peer);
    });
    // Without the socket the copy still runs; it just cannot be reached.
    if (!server_->listen(path))
        qCWarning(lcSingleCopy) << "cannot serve" << path << ":" << server_->errorString();
    return true;
}

void InstanceChannel::serve(QLocalSocket* peer) {
    connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
    // A peer of another user is aborted and deleted at once, before any of its data is read.
    if (!localchannel::peerIsOwnUser(*peer)) {
        peer->abort();
        peer->deleteLater();
        return;
    }
    connect(peer, &QLocalSocket::readyRead, this, [this, peer] {
        QByteArray command;
        // A partial line waits for more bytes; a line beyond the limit aborts the peer.
        switch (localchannel::takeRequestLine(*peer, &command)) {
            case localchannel::LineState::Partial:
                return;
            case localchannel::LineState::TooLong:
                qCWarning(lcSingleCopy) << "dropped a peer whose request has no end";
                peer->abort();
                return;
            case localchannel::LineState::Complete:
                break;
        }
        if (command == "raise") {
            Q_EMIT raiseRequested();
            peer->write("ok\n");
            peer->flush();
        } else if (command == "close") {
            // No reply is written here: the receiver answers, for instance through replyKept.
            Q_EMIT closeRequested(peer);
        }
    });
}

void InstanceChannel::replyKept(QLocalSocket* peer) {
    // A null peer is ignored.
    if (!peer) return;
    peer->write("kept\n");
    peer->flush();
}

QByteArray InstanceChannel::request(const QString& programName, const QByteArray& command,
                                    int timeoutMs) {
    const QString path = socketPath(programName);
    // Only this user's own copy is asked, never a socket someone else put in its place.
    if (path.isEmpty() || !localchannel::isOwnSocket(path)) return {};
    QLocalSocket socket;
    socket.connectToServer(path);
    // An empty result means no answer: no own socket, no connection in time, a peer of another
    // user, or no reply in time.
    if (!socket.waitForConnected(timeoutMs) || !localchannel::peerIsOwnUser(socket)) return {};
    socket.write(command + '\n');
    socket.flush();
    // Each wait uses the full timeout, so a slow peer can keep the caller waiting up to about four
    // times timeoutMs.
    socket.waitForBytesWritten(timeoutMs);
    if (!socket.waitForReadyRead(timeoutMs)) return {};
    // The reply is trimmed of its newline, so "ok" or "kept" comes back bare.
    return socket.readLine(localchannel::kMaxRequestLine + 1).trimmed();
}

}  // namespace platform
