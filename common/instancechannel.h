#pragma once

#include <QByteArray>
#include <QLockFile>
#include <QObject>
#include <QString>
#include <memory>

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

    // The client side. Only this user's own copy is asked, never a socket someone else put in
    // its place or a peer running as another user.
    struct Reply {
        QByteArray answer;   // the answer line, empty when none came
        bool ended = false;  // the running copy ended the connection (its process ended)
    };
    // How the asking copy waits for the answer.
    enum class Wait {
        // In a local event loop, so that its windows keep painting: the updater, whose steps
        // run one after the other while its window is up.
        EventLoop,
        // On the socket alone, no event loop: a second copy that asks before its window shows
        // and ends right after. Nothing of it is on screen to paint, and none of its handlers
        // (timers, a close of the window) may run in the middle of its start-up.
        Blocking,
    };
    // Sends one request line and waits for the answer or the end of the connection, at most
    // `boundMs`. A copy that answers "busy" is asked again until the bound.
    static Reply request(const QString& programName, const QByteArray& command, int boundMs,
                         Wait wait = Wait::EventLoop);
    // True when the program runs for this user: its lock names a live process, or its socket
    // accepts a connection from this user's own copy. The lock counts on its own so that a
    // copy whose socket is flooded is still seen.
    static bool isServing(const QString& programName);

    enum class CloseAnswer { Closed, Kept, NoAnswer };
    // Asks the running copy to close as if its user closed it (it may ask its user first).
    static CloseAnswer askToClose(const QString& programName, int boundMs);
    // Asks the running copy to come to the front (Wait::Blocking: a second copy asks it);
    // false when it did not answer.
    static bool askToRaise(const QString& programName, int boundMs);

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
