#include "instancechannel.h"

#include <unistd.h>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>

namespace platform {
namespace {
QString runtimeFolder() {
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir(runtime).exists()) return runtime;
    return QDir::tempPath();
}
}  // namespace

InstanceChannel::InstanceChannel(const QString& programName, QObject* parent)
    : QObject(parent), programName_(programName) {}

InstanceChannel::~InstanceChannel() {
    if (server_) server_->close();
}

QString InstanceChannel::socketPath(const QString& programName) {
    return runtimeFolder() + QStringLiteral("/%1-%2.sock").arg(programName).arg(::getuid());
}

QString InstanceChannel::lockPath(const QString& programName) {
    return runtimeFolder() + QStringLiteral("/%1-%2.lock").arg(programName).arg(::getuid());
}

bool InstanceChannel::claim() {
    lock_ = std::make_unique<QLockFile>(lockPath(programName_));
    lock_->setStaleLockTime(0);  // a lock whose process is gone is stale at once
    if (!lock_->tryLock(0)) return false;

    const QString path = socketPath(programName_);
    QLocalServer::removeServer(path);  // left behind by a copy that crashed
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    connect(server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* peer = server_->nextPendingConnection()) serve(peer);
    });
    server_->listen(path);  // without it the copy still runs; it just cannot be reached
    return true;
}

void InstanceChannel::serve(QLocalSocket* peer) {
    connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
    connect(peer, &QLocalSocket::readyRead, this, [this, peer] {
        if (!peer->canReadLine()) return;
        const QByteArray command = peer->readLine().trimmed();
        if (command == "raise") {
            Q_EMIT raiseRequested();
            peer->write("ok\n");
            peer->flush();
        } else if (command == "close") {
            Q_EMIT closeRequested(peer);
        }
    });
}

void InstanceChannel::replyKept(QLocalSocket* peer) {
    if (!peer) return;
    peer->write("kept\n");
    peer->flush();
}

QByteArray InstanceChannel::request(const QString& programName, const QByteArray& command,
                                    int timeoutMs) {
    QLocalSocket socket;
    socket.connectToServer(socketPath(programName));
    if (!socket.waitForConnected(timeoutMs)) return {};
    socket.write(command + '\n');
    socket.flush();
    socket.waitForBytesWritten(timeoutMs);
    if (!socket.waitForReadyRead(timeoutMs)) return {};
    return socket.readLine().trimmed();
}

}  // namespace platform
