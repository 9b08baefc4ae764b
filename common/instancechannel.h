#pragma once

#include <QByteArray>
#include <QLockFile>
#include <QObject>
#include <QString>
#include <memory>

#include "channelrequest.h"

class QLocalSocket;

// One running copy per user and program: a lock file marks the running copy, and its local
// socket takes one request line from a second copy or from the other program (contract.h for
// the words). Both lie in the user's private folder (localchannel.h); a connection of another
// user is dropped unread, and so is a request line longer than localchannel::kMaxRequestLine;
// ChannelServer bounds the rest of what other processes may take. The player serves "raise" and
// "close", the updater "raise" only: a request nobody handles gets no answer.
namespace zuno {

class ChannelServer;

class InstanceChannel : public QObject {
    Q_OBJECT
public:
    explicit InstanceChannel(const QString& programName, QObject* parent = nullptr);
    ~InstanceChannel() override;

    // True when no other copy runs: this copy then holds the lock and serves the socket.
    bool claim();

    // Answers a close request that the user declined ("kept").
    static void replyKept(QLocalSocket* peer);

    // True when the program runs for this user: its lock names a live process, or its socket
    // accepts a connection from this user's own copy. The lock counts on its own so that a
    // copy whose socket is flooded is still seen. Nothing here waits.
    static bool isServing(const QString& programName);

    // The client side is ChannelRequest (channelrequest.h): asynchronous, bounded, and only
    // ever to this user's own copy. These send the two requests and read their answers.
    // Asks the running copy to come to the front; it answers "ok".
    static ChannelRequest* askToRaise(const QString& programName, int boundMs,
                                      QObject* parent = nullptr);
    static bool raised(ChannelRequest::Outcome outcome, const QByteArray& answer);
    // Asks the running copy to close as if its user closed it (it may ask its user first).
    static ChannelRequest* askToClose(const QString& programName, int boundMs,
                                      QObject* parent = nullptr);
    enum class CloseAnswer { Closed, Kept, NoAnswer };
    static CloseAnswer closeAnswer(const QString& programName, ChannelRequest::Outcome outcome,
                                   const QByteArray& answer);

Q_SIGNALS:
    void raiseRequested();
    // A "close" request; the peer gets replyKept when the user keeps the program open.
    void closeRequested(QLocalSocket* peer);

private:
    void serve(QLocalSocket* peer, const QByteArray& command);

    QString programName_;
    std::unique_ptr<QLockFile> lock_;
    ChannelServer* server_ = nullptr;
};

}  // namespace zuno
