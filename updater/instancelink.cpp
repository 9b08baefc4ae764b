/*
 * Carries the one-line local-socket talk between the updater, the running player and a second
 * updater copy. converse is the client side shared by askPlayerToClose and raiseRunning. It
 * connects only to a socket this user owns, writes one command, then runs a local event loop until
 * an answer line, the end of the connection or the time bound. playerRunning only probes whether
 * the player's socket accepts a connection. UpdaterInstance::claim takes the lock file before it
 * serves the socket, so only the copy holding the lock listens and answers "raise" with "ok".
 */
#include "instancelink.h"

#include <QEventLoop>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLoggingCategory>
#include <QTimer>

#include "localchannel.h"

Q_LOGGING_CATEGORY(lcInstance, "zunoradio.updater.instance")

namespace updater {
namespace {
const QString kPlayer = QStringLiteral("zunoradio");
const QString kUpdater = QStringLiteral("renewer");

// Sends one line and waits, in a local event loop, for the answer line or the end of the
// connection. Empty when there was no answer. Only this user's own program is asked: a socket
// of another account, or a peer running as another user, gets nothing.
QByteArray converse(const QString& programName, const QByteArray& command, int boundMs,
                    bool* ended) {
    const QString path = localchannel::socketPath(programName);
    // An empty path or a socket this user does not own gives an empty answer, which every caller
    // reads as no answer.
    if (path.isEmpty() || !localchannel::isOwnSocket(path)) return {};
    QLocalSocket socket;
    QEventLoop loop;
    QByteArray answer;
    bool finished = false;
    // The finished flag matters because a quit that comes before exec is lost. When the connection
    // already failed inside connectToServer, the loop must not start at all, or it would wait out
    // the whole bound.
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
        // A partial line waits for more bytes. Any state other than Complete ends the talk with
        // the answer left empty.
        const auto state = localchannel::takeRequestLine(socket, &line);
        if (state == localchannel::LineState::Partial) return;
        if (state == localchannel::LineState::Complete) answer = line;
        finish();
    });
    QObject::connect(&socket, &QLocalSocket::disconnected, &loop, [&] {
        *ended = true;
        finish();
    });
    QObject::connect(&socket, &QLocalSocket::errorOccurred, &loop,
                     [&](QLocalSocket::LocalSocketError error) {
                         // Only the peer closing counts as an ending. Other errors, such as a
                         // missing server, end the wait with ended left false.
                         if (error == QLocalSocket::PeerClosedError) *ended = true;
                         finish();
                     });
    socket.connectToServer(path);
    // The bound starts only after connectToServer, so it covers the wait for the connection as
    // well as the wait for the answer.
    bound.start(boundMs);
    if (!finished) loop.exec();
    return answer;
}
}  // namespace

bool playerRunning() {
    const QString path = localchannel::socketPath(kPlayer);
    if (path.isEmpty() || !localchannel::isOwnSocket(path)) return false;
    QLocalSocket socket;
    socket.connectToServer(path);
    // Waits at most one second. A server run by another user counts as not running.
    const bool running = socket.waitForConnected(1000) && localchannel::peerIsOwnUser(socket);
    socket.abort();
    return running;
}

CloseAnswer askPlayerToClose(int boundMs) {
    bool ended = false;
    const QByteArray answer = converse(kPlayer, "close", boundMs, &ended);
    // "kept" wins even when the connection ends afterwards. An ended connection without "kept"
    // means the player exited. Neither within the bound gives NoAnswer.
    if (answer == "kept") {
        qCInfo(lcInstance) << "the player's user kept it open";
        return CloseAnswer::Kept;
    }
    if (ended) return CloseAnswer::Closed;
    qCWarning(lcInstance) << "the player did not answer the close request";
    return CloseAnswer::NoAnswer;
}

UpdaterInstance::UpdaterInstance(QObject* parent) : QObject(parent) {}

UpdaterInstance::~UpdaterInstance() {
    if (server_) server_->close();
}

bool UpdaterInstance::claim() {
    const QString lockFile = localchannel::lockPath(kUpdater);
    const QString path = localchannel::socketPath(kUpdater);
    if (lockFile.isEmpty() || path.isEmpty()) {
        // No folder of this user's own: the copy runs, alone and unreachable.
        qCWarning(lcInstance) << "no private folder: running without the single-copy lock";
        return true;
    }
    localchannel::removeForeign(lockFile);
    lock_ = std::make_unique<QLockFile>(lockFile);
    lock_->setStaleLockTime(0);  // a lock whose process is gone is stale at once
    // tryLock(0) does not wait: a live lock held by another copy gives false at once, and no
    // server is started then.
    if (!lock_->tryLock(0)) return false;

    QLocalServer::removeServer(path);  // left behind by a copy that crashed
    server_ = new QLocalServer(this);
    // UserAccessOption limits the socket file to this user; the peer check below still drops any
    // other user that connects.
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    connect(server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* peer = server_->nextPendingConnection()) {
            // Each accepted peer deletes itself once it disconnects; a refused peer is aborted and
            // deleted at once.
            connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
            if (!localchannel::peerIsOwnUser(*peer)) {
                peer->abort();
                peer->deleteLater();
                continue;
            }
            connect(peer, &QLocalSocket::readyRead, this, [this, peer] {
                QByteArray command;
                const auto state = localchannel::takeRequestLine(*peer, &command);
                if (state == localchannel::LineState::TooLong) {
                    qCWarning(lcInstance) << "dropped a peer whose request has no end";
                    peer->abort();
                    return;
                }
                // An incomplete line waits for more bytes. A complete command other than "raise"
                // is ignored with no reply, and the connection stays open.
                if (state != localchannel::LineState::Complete || command != "raise") return;
                Q_EMIT raiseRequested();
                peer->write("ok\n");
                peer->flush();
            });
        }
    });
    // A failed listen still returns true: this copy holds the lock and runs, but a second copy
    // cannot raise it.
    if (!server_->listen(path))
        qCWarning(lcInstance) << "cannot serve" << path << ":" << server_->errorString();
    return true;
}

bool UpdaterInstance::raiseRunning(int boundMs) {
    bool ended = false;
    // Anything other than an exact "ok" within the bound gives false, including a connection that
    // closed without a reply.
    return converse(kUpdater, "raise", boundMs, &ended) == "ok";
}

}  // namespace updater
