#pragma once

#include <QByteArray>
#include <QLockFile>
#include <QObject>
#include <QString>
#include <memory>

class QLocalServer;

// The per-user local sockets between the programs. The running player serves
// "zunoradio-<uid>.sock" in the user's private folder (localchannel.h);
// a client writes one line, "close" (the player closes as if its user closed it, and answers
// "kept" when the user keeps it open; otherwise the connection ends with the process) or
// "raise". The updater serves "renewer-<uid>.sock" beside its own lock file the same way, for
// "raise" only. Either side talks only to a peer of the same user.
namespace updater {

// True when the player's socket accepts a connection.
bool playerRunning();

enum class CloseAnswer { Closed, Kept, NoAnswer };
// Asks the running player to close and waits, painting, until it has answered or ended (the
// player may ask its user first), at most `boundMs`.
CloseAnswer askPlayerToClose(int boundMs = 120000);

// The updater's own single instance: the lock file marks the running copy; its socket takes
// "raise" from a second copy.
class UpdaterInstance : public QObject {
    Q_OBJECT
public:
    explicit UpdaterInstance(QObject* parent = nullptr);
    ~UpdaterInstance() override;

    // True when no other copy runs: this copy then holds the lock and serves the socket.
    bool claim();
    // Asks the running copy to come to the front; false when it did not answer.
    static bool raiseRunning(int boundMs = 3000);

Q_SIGNALS:
    void raiseRequested();

private:
    std::unique_ptr<QLockFile> lock_;
    QLocalServer* server_ = nullptr;
};

}  // namespace updater
