#include "instancechannel.h"

#include <signal.h>

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QLocalSocket>
#include <QLoggingCategory>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <cerrno>

#include "channelserver.h"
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

    // A socket left behind by a copy that crashed is replaced. Without the socket the copy
    // still runs; it just cannot be reached.
    server_ = new ChannelServer(this);
    connect(server_, &ChannelServer::requestReceived, this, &InstanceChannel::serve);
    server_->listen(path);
    return true;
}

// On the thread of the channel (the window thread): a handler may run a question's event loop.
void InstanceChannel::serve(QLocalSocket* peer, const QByteArray& command) {
    const QPointer<QLocalSocket> asking(peer);
    if (command == kRaiseRequest) {
        Q_EMIT raiseRequested();
        ChannelServer::answer(asking, kRaisedAnswer);
    } else if (command == kCloseRequest) {
        server_->hold(peer);
        Q_EMIT closeRequested(peer);
    }
}

void InstanceChannel::replyKept(QLocalSocket* peer) {
    ChannelServer::answer(peer, kKeptAnswer);
}

namespace {

// One connection, one request line: the answer, the end of the connection, or nothing by the
// deadline.
InstanceChannel::Reply askOnce(const QString& path, const QByteArray& command,
                               const QDeadlineTimer& deadline) {
    InstanceChannel::Reply reply;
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
    bound.start(int(qMax<qint64>(0, deadline.remainingTime())));
    if (!finished) loop.exec();
    return reply;
}

// The same, waited for on the socket itself: no event loop runs (see InstanceChannel::Wait).
InstanceChannel::Reply askOnceBlocking(const QString& path, const QByteArray& command,
                                       const QDeadlineTimer& deadline) {
    const auto remaining = [&deadline] { return int(qMax<qint64>(0, deadline.remainingTime())); };
    InstanceChannel::Reply reply;
    QLocalSocket socket;
    socket.connectToServer(path);
    if (!socket.waitForConnected(remaining())) return reply;
    // Another user's server: no word to it, and its going away is no answer.
    if (!localchannel::peerIsOwnUser(socket)) return reply;
    socket.write(command + '\n');
    socket.flush();
    for (;;) {
        QByteArray line;
        const auto state = localchannel::takeRequestLine(socket, &line);
        if (state == localchannel::LineState::Complete) reply.answer = line;
        if (state != localchannel::LineState::Partial) return reply;
        if (socket.state() != QLocalSocket::ConnectedState) {
            reply.ended = true;
            return reply;
        }
        if (deadline.hasExpired()) return reply;
        if (!socket.waitForReadyRead(remaining()) &&
            socket.error() != QLocalSocket::SocketTimeoutError) {
            reply.ended = true;  // the running copy ended the connection
            return reply;
        }
    }
}

// The lock a running copy holds names its process.
bool lockHeldByLiveProcess(const QString& programName) {
    const QString lockFile = localchannel::lockPath(programName);
    if (lockFile.isEmpty()) return false;
    QLockFile lock(lockFile);
    qint64 pid = 0;
    QString host, application;
    if (!lock.getLockInfo(&pid, &host, &application) || pid <= 0) return false;
    return ::kill(pid_t(pid), 0) == 0 || errno == EPERM;
}

}  // namespace

InstanceChannel::Reply InstanceChannel::request(const QString& programName,
                                                const QByteArray& command, int boundMs, Wait wait) {
    const QString path = localchannel::socketPath(programName);
    if (path.isEmpty() || !localchannel::isOwnSocket(path)) return {};
    const QDeadlineTimer deadline(boundMs);
    for (;;) {
        Reply reply = wait == Wait::Blocking ? askOnceBlocking(path, command, deadline)
                                             : askOnce(path, command, deadline);
        if (reply.answer != kBusyAnswer) return reply;
        if (deadline.hasExpired()) return {};
        // Room comes as the running copy lets idle peers go.
        const int pauseMs = int(qMin<qint64>(100, deadline.remainingTime()));
        if (wait == Wait::Blocking) {
            QThread::msleep(ulong(pauseMs));
            continue;
        }
        QEventLoop pause;
        QTimer::singleShot(pauseMs, &pause, &QEventLoop::quit);
        pause.exec();
    }
}

bool InstanceChannel::isServing(const QString& programName) {
    if (lockHeldByLiveProcess(programName)) return true;
    const QString path = localchannel::socketPath(programName);
    if (path.isEmpty() || !localchannel::isOwnSocket(path)) return false;
    // A local socket is connected or refused by the time connectToServer returns; a running copy
    // whose backlog is full was already found by its lock above. Nothing here waits.
    QLocalSocket socket;
    socket.connectToServer(path);
    const bool serving =
        socket.state() == QLocalSocket::ConnectedState && localchannel::peerIsOwnUser(socket);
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
    return request(programName, kRaiseRequest, boundMs, Wait::Blocking).answer == kRaisedAnswer;
}

}  // namespace zuno
