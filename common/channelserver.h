#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

class QLocalSocket;
class QSocketNotifier;

namespace zuno {

// The listening end of the local channel; it lives on the thread that made it (the window
// thread in the player) and never blocks it. QLocalServer stops listening and removes its
// socket file when one accept fails (a full descriptor table), which would leave the running
// copy unreachable for good; this one keeps listening and tries again. It also bounds what
// other processes of the user can take from it: a few peers at a time, a few seconds each
// unless they wait for the user, a few request lines each, and one line's worth of buffered
// input.
class ChannelServer : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaxPeers = 16;
    // A peer that sends no complete request line for this long is dropped.
    static constexpr int kIdlePeerMs = 3000;
    // Request lines one connection may send; one more drops it.
    static constexpr int kMaxLinesPerPeer = 4;
    // Answers are a word each; a peer that leaves more than this unread is dropped.
    static constexpr qint64 kMaxWriteBacklog = 1024;

    explicit ChannelServer(QObject* parent = nullptr);
    ~ChannelServer() override;

    // Listens at the path, replacing a socket file left there (the caller holds the program's
    // lock, so it is a dead copy's). False, logged, when the socket cannot be made.
    bool listen(const QString& path);
    // Stops listening, drops every peer and removes the socket file when it is still this
    // server's.
    void close();
    bool isListening() const { return listenFd_ >= 0; }
    int peerCount() const { return int(peers_.size()); }

    // Writes one answer line; a peer that does not read its answers is dropped.
    static void answer(QLocalSocket* peer, const QByteArray& word);
    // The peer waits for the user (a close request): it is not idle, is not let go to make
    // room, and its further lines are not passed on, until it is answered.
    void hold(QLocalSocket* peer);

Q_SIGNALS:
    // A complete request line (trimmed) of a peer of this user's own.
    void requestReceived(QLocalSocket* peer, const QByteArray& line);

private:
    struct Peer {
        QLocalSocket* socket = nullptr;
        QTimer* idle = nullptr;
        int lines = 0;
        bool held = false;
    };

    void acceptPending();
    void admit(int fd);
    void readLines(QLocalSocket* socket);
    Peer* find(QLocalSocket* socket);
    // Lets the longest-connected peer that waits for nobody go, with "busy"; false when every
    // peer waits for the user.
    bool makeRoom();
    void drop(QLocalSocket* socket, const char* why, bool sayBusy = false);
    void forget(QLocalSocket* socket);

    int listenFd_ = -1;
    QString path_;
    quint64 device_ = 0;
    quint64 inode_ = 0;
    QSocketNotifier* notifier_ = nullptr;
    QTimer acceptRetry_;
    bool acceptFailing_ = false;
    quint64 drops_ = 0;
    quint64 logAtDrops_ = 1;
    QList<Peer> peers_;
};

}  // namespace zuno
