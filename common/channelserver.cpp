#include "channelserver.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QFile>
#include <QLocalSocket>
#include <QLoggingCategory>
#include <QPointer>
#include <QSocketNotifier>
#include <cerrno>
#include <cstring>

#include "contract.h"
#include "localchannel.h"

Q_LOGGING_CATEGORY(lcChannelServer, "zunoradio.common.channelserver")

namespace zuno {
namespace {

// Connections accepted per wake-up: the event loop reads the peers already in between, so a
// stream of new connections cannot push out a peer before its line is read.
constexpr int kAcceptBatch = 4;
// After an accept failed with nothing to let go (no descriptors, no memory): the connection
// stays in the backlog, so the notifier would fire at once again; wait a little instead.
constexpr int kAcceptRetryMs = 200;
constexpr int kBacklog = 64;

bool fileIdentity(const QString& path, quint64* device, quint64* inode) {
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0) return false;
    *device = info.st_dev;
    *inode = info.st_ino;
    return true;
}

}  // namespace

ChannelServer::ChannelServer(QObject* parent) : QObject(parent) {
    acceptRetry_.setSingleShot(true);
    connect(&acceptRetry_, &QTimer::timeout, this, [this] {
        if (notifier_) notifier_->setEnabled(true);
    });
}

ChannelServer::~ChannelServer() {
    close();
}

bool ChannelServer::listen(const QString& path) {
    close();
    const QByteArray native = QFile::encodeName(path);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (native.isEmpty() || native.size() >= qsizetype(sizeof address.sun_path)) {
        qCWarning(lcChannelServer) << "the socket path is too long:" << path;
        return false;
    }
    std::memcpy(address.sun_path, native.constData(), size_t(native.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        qCWarning(lcChannelServer) << "cannot make a socket:" << std::strerror(errno);
        return false;
    }
    ::unlink(native.constData());
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::chmod(native.constData(), 0600) != 0 || ::listen(fd, kBacklog) != 0 ||
        !fileIdentity(path, &device_, &inode_)) {
        qCWarning(lcChannelServer) << "cannot serve" << path << ":" << std::strerror(errno);
        ::close(fd);
        ::unlink(native.constData());
        return false;
    }
    listenFd_ = fd;
    path_ = path;
    notifier_ = new QSocketNotifier(qintptr(fd), QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &ChannelServer::acceptPending);
    return true;
}

void ChannelServer::close() {
    acceptRetry_.stop();
    while (!peers_.isEmpty()) drop(peers_.first().socket, nullptr);
    if (listenFd_ < 0) return;
    delete notifier_;
    notifier_ = nullptr;
    ::close(listenFd_);
    listenFd_ = -1;
    // Only the file this server made: a later copy may already serve a socket of its own there.
    quint64 device = 0, inode = 0;
    if (fileIdentity(path_, &device, &inode) && device == device_ && inode == inode_)
        ::unlink(QFile::encodeName(path_).constData());
}

void ChannelServer::acceptPending() {
    for (int i = 0; i < kAcceptBatch; ++i) {
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd >= 0) {
            acceptFailing_ = false;
            admit(fd);
            continue;
        }
        const int error = errno;
        if (error == EINTR || error == ECONNABORTED) continue;
        if (error == EAGAIN || error == EWOULDBLOCK) return;
        // Out of descriptors: a peer that waits for nobody gives its one up.
        if ((error == EMFILE || error == ENFILE) && makeRoom()) continue;
        if (!acceptFailing_)
            qCWarning(lcChannelServer)
                << "cannot accept a connection, trying again:" << std::strerror(error);
        acceptFailing_ = true;
        notifier_->setEnabled(false);
        acceptRetry_.start(kAcceptRetryMs);
        return;
    }
}

void ChannelServer::admit(int fd) {
    auto* socket = new QLocalSocket(this);
    if (!socket->setSocketDescriptor(fd, QLocalSocket::ConnectedState, QIODevice::ReadWrite)) {
        ::close(fd);
        delete socket;
        return;
    }
    if (!localchannel::peerIsOwnUser(*socket)) {
        socket->abort();
        socket->deleteLater();
        return;
    }
    if (peers_.size() >= kMaxPeers && !makeRoom()) {
        drop(socket, "no room for another peer", true);
        return;
    }
    // Input beyond one line's length stays in the kernel: a peer cannot fill this process.
    socket->setReadBufferSize(localchannel::kMaxRequestLine + 1);
    Peer peer;
    peer.socket = socket;
    peer.idle = new QTimer(socket);
    peer.idle->setSingleShot(true);
    peer.idle->setInterval(kIdlePeerMs);
    connect(peer.idle, &QTimer::timeout, this, [this, socket] {
        const Peer* idle = find(socket);
        if (idle && !idle->held) drop(socket, "idle peer");
    });
    peer.idle->start();
    peers_.append(peer);
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readLines(socket); });
    connect(socket, &QLocalSocket::disconnected, this, [this, socket] { forget(socket); });
    // The server writes answers only: one written ends a wait for the user.
    connect(socket, &QLocalSocket::bytesWritten, this, [this, socket] {
        Peer* answered = find(socket);
        if (!answered || !answered->held) return;
        answered->held = false;
        answered->idle->start();
    });
    if (socket->bytesAvailable() > 0) readLines(socket);
}

void ChannelServer::readLines(QLocalSocket* socket) {
    const QPointer<ChannelServer> self(this);
    const QPointer<QLocalSocket> alive(socket);
    for (;;) {
        Peer* peer = find(socket);
        if (!peer) return;
        QByteArray line;
        switch (localchannel::takeRequestLine(*socket, &line)) {
            case localchannel::LineState::Partial:
                return;
            case localchannel::LineState::TooLong:
                drop(socket, "a request line without end");
                return;
            case localchannel::LineState::Complete:
                break;
        }
        if (++peer->lines > kMaxLinesPerPeer) {
            drop(socket, "more requests than one connection may send");
            return;
        }
        if (peer->held) continue;
        peer->idle->start();
        // A handler may open a question to the user and run its event loop: the peer, or this
        // server, may be gone when it returns.
        Q_EMIT requestReceived(socket, line);
        if (!self || !alive) return;
    }
}

void ChannelServer::answer(QLocalSocket* peer, const QByteArray& word) {
    if (!peer || peer->state() != QLocalSocket::ConnectedState) return;
    if (peer->bytesToWrite() > kMaxWriteBacklog) {
        qCWarning(lcChannelServer) << "dropped a peer that reads no answers";
        peer->abort();
        return;
    }
    peer->write(word + '\n');
    peer->flush();
}

void ChannelServer::hold(QLocalSocket* peer) {
    if (Peer* held = find(peer)) {
        held->held = true;
        held->idle->stop();
    }
}

ChannelServer::Peer* ChannelServer::find(QLocalSocket* socket) {
    for (Peer& peer : peers_)
        if (peer.socket == socket) return &peer;
    return nullptr;
}

bool ChannelServer::makeRoom() {
    for (const Peer& peer : std::as_const(peers_)) {
        if (peer.held) continue;
        drop(peer.socket, "let go to make room", true);
        return true;
    }
    return false;
}

void ChannelServer::drop(QLocalSocket* socket, const char* why, bool sayBusy) {
    // A flood drops thousands: the log says so at 1, 10, 100, ... of them.
    if (why && ++drops_ == logAtDrops_) {
        qCInfo(lcChannelServer) << "dropped a peer:" << why << "(" << drops_ << "so far)";
        logAtDrops_ *= 10;
    }
    forget(socket);
    socket->disconnect(this);
    // The asker tells "busy" from the end of a closing copy, and tries again.
    if (sayBusy) answer(socket, kBusyAnswer);
    socket->abort();
}

void ChannelServer::forget(QLocalSocket* socket) {
    for (qsizetype i = 0; i < peers_.size(); ++i) {
        if (peers_.at(i).socket != socket) continue;
        peers_.removeAt(i);
        break;
    }
    socket->deleteLater();
}

}  // namespace zuno
