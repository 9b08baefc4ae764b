#include "instancechannel.h"

#include <signal.h>

#include <QLocalSocket>
#include <QLoggingCategory>
#include <QPointer>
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

ChannelRequest* InstanceChannel::askToRaise(const QString& programName, int boundMs,
                                            QObject* parent) {
    return ChannelRequest::send(programName, kRaiseRequest, boundMs, parent);
}

bool InstanceChannel::raised(ChannelRequest::Outcome outcome, const QByteArray& answer) {
    return outcome == ChannelRequest::Outcome::Answered && answer == kRaisedAnswer;
}

ChannelRequest* InstanceChannel::askToClose(const QString& programName, int boundMs,
                                            QObject* parent) {
    return ChannelRequest::send(programName, kCloseRequest, boundMs, parent);
}

InstanceChannel::CloseAnswer InstanceChannel::closeAnswer(const QString& programName,
                                                          ChannelRequest::Outcome outcome,
                                                          const QByteArray& answer) {
    if (outcome == ChannelRequest::Outcome::Answered && answer == kKeptAnswer) {
        qCInfo(lcInstance) << "the user of" << programName << "kept it open";
        return CloseAnswer::Kept;
    }
    if (outcome == ChannelRequest::Outcome::Ended) return CloseAnswer::Closed;
    qCWarning(lcInstance) << programName << "did not answer the close request";
    return CloseAnswer::NoAnswer;
}

}  // namespace zuno
