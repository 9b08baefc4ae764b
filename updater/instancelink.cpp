#include "instancelink.h"

#include <unistd.h>
#include <QDir>
#include <QEventLoop>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLoggingCategory>
#include <QTimer>

Q_LOGGING_CATEGORY(lcInstance, "zunoradio.updater.instance")

namespace updater {
namespace {
const QString kPlayer = QStringLiteral("zunoradio");
const QString kUpdater = QStringLiteral("renewer");

// Sends one line and waits, in a local event loop, for the answer line or the end of the
// connection. Empty when there was no answer.
QByteArray converse(const QString& programName, const QByteArray& command, int boundMs,
                    bool* ended) {
    QLocalSocket socket;
    QEventLoop loop;
    QByteArray answer;
    bool finished = false;
    const auto finish = [&] {
        finished = true;
        loop.quit();
    };
    QTimer bound;
    bound.setSingleShot(true);
    QObject::connect(&bound, &QTimer::timeout, &loop, &QEventLoop::quit);
    QObject::connect(&socket, &QLocalSocket::connected, &loop, [&] {
        socket.write(command + '\n');
        socket.flush();
    });
    QObject::connect(&socket, &QLocalSocket::readyRead, &loop, [&] {
        if (!socket.canReadLine()) return;
        answer = socket.readLine().trimmed();
        finish();
    });
    QObject::connect(&socket, &QLocalSocket::disconnected, &loop, [&] {
        *ended = true;
        finish();
    });
    QObject::connect(&socket, &QLocalSocket::errorOccurred, &loop,
                     [&](QLocalSocket::LocalSocketError error) {
                         if (error == QLocalSocket::PeerClosedError) *ended = true;
                         finish();
                     });
    socket.connectToServer(socketPath(programName));
    bound.start(boundMs);
    if (!finished) loop.exec();
    return answer;
}
}  // namespace

QString runtimeFolder() {
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir(runtime).exists()) return runtime;
    return QDir::tempPath();
}

QString socketPath(const QString& programName) {
    return runtimeFolder() + QStringLiteral("/%1-%2.sock").arg(programName).arg(::getuid());
}

QString lockPath(const QString& programName) {
    return runtimeFolder() + QStringLiteral("/%1-%2.lock").arg(programName).arg(::getuid());
}

bool playerRunning() {
    QLocalSocket socket;
    socket.connectToServer(socketPath(kPlayer));
    const bool running = socket.waitForConnected(1000);
    socket.abort();
    return running;
}

CloseAnswer askPlayerToClose(int boundMs) {
    bool ended = false;
    const QByteArray answer = converse(kPlayer, "close", boundMs, &ended);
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
    lock_ = std::make_unique<QLockFile>(lockPath(kUpdater));
    lock_->setStaleLockTime(0);  // a lock whose process is gone is stale at once
    if (!lock_->tryLock(0)) return false;

    const QString path = socketPath(kUpdater);
    QLocalServer::removeServer(path);  // left behind by a copy that crashed
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    connect(server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* peer = server_->nextPendingConnection()) {
            connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
            connect(peer, &QLocalSocket::readyRead, this, [this, peer] {
                if (!peer->canReadLine()) return;
                if (peer->readLine().trimmed() != "raise") return;
                Q_EMIT raiseRequested();
                peer->write("ok\n");
                peer->flush();
            });
        }
    });
    if (!server_->listen(path))
        qCWarning(lcInstance) << "cannot serve" << path << ":" << server_->errorString();
    return true;
}

bool UpdaterInstance::raiseRunning(int boundMs) {
    bool ended = false;
    return converse(kUpdater, "raise", boundMs, &ended) == "ok";
}

}  // namespace updater
