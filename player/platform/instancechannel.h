#pragma once

#include <QByteArray>
#include <QLockFile>
#include <QObject>
#include <QString>
#include <memory>

class QLocalServer;
class QLocalSocket;

// One running copy per user: a lock file marks the running copy, and its local socket takes
// requests from a second copy or from the updater. Both lie in the user's private folder
// (localchannel.h); a connection of another user is dropped unread, and so is a request line
// longer than localchannel::kMaxRequestLine. A request is one line:
//   "raise\n"  bring the main window to the front; answered "ok\n"
//   "close\n"  close the main window as the user would; answered "kept\n" when the user keeps
//              the player open, otherwise the connection simply ends with the process.
namespace platform {

class InstanceChannel : public QObject {
    Q_OBJECT
public:
    explicit InstanceChannel(const QString& programName, QObject* parent = nullptr);
    ~InstanceChannel() override;

    // True when no other copy runs: this copy then holds the lock and serves the socket.
    bool claim();

    // Sends a request to the running copy; its answer line, or empty when none came.
    static QByteArray request(const QString& programName, const QByteArray& command,
                              int timeoutMs = 3000);
    static QString socketPath(const QString& programName);
    static QString lockPath(const QString& programName);

    // Answers a close request that the user declined.
    static void replyKept(QLocalSocket* peer);

Q_SIGNALS:
    void raiseRequested();
    void closeRequested(QLocalSocket* peer);

private:
    void serve(QLocalSocket* peer);

    QString programName_;
    std::unique_ptr<QLockFile> lock_;
    QLocalServer* server_ = nullptr;
};

}  // namespace platform
