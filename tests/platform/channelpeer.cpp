// A peer of the local channel for tst_localchannel, run as the test's second user where the
// test needs another account. It reports on stdout, one line per event:
//   serve-player | serve-updater   claim like the programs; "claimed" or "refused", then one line
//                                  per request served
//   serve-player <n>               the same, with room for only <n> more open files from the
//                                  first request on ("limited")
//   flood <n>                      <n> connections to the player's socket, held open;
//                                  "holding <connected>"
//   flood-lines                    one connection sending short lines without end, not reading;
//                                  "dropped after <bytes>" or "still connected after <bytes>"
//   squat <folder> <uid>           make the other user's names in <folder> first: the folder
//                                  open to all, both lock files, and both sockets served raw;
//                                  "squatting", then "got <line>" for anything that arrives
//   ask-player <command> [bound ms] | ask-updater | player-running
//                                  the clients (ChannelRequest, in this process' event loop);
//                                  "answer <text>" (empty for none) and end
#include <dirent.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "channelrequest.h"
#include "instancechannel.h"
#include "localchannel.h"

namespace {

void say(const QByteArray& line) {
    std::fputs((line + '\n').constData(), stdout);
    std::fflush(stdout);
}

void serveRaw(const QString& path, QObject* owner) {
    auto* server = new QLocalServer(owner);
    server->setSocketOptions(QLocalServer::WorldAccessOption);
    QLocalServer::removeServer(path);
    if (!server->listen(path)) say("cannot serve " + QFile::encodeName(path));
    QObject::connect(server, &QLocalServer::newConnection, server, [server] {
        while (QLocalSocket* peer = server->nextPendingConnection()) {
            QObject::connect(peer, &QLocalSocket::readyRead, peer, [peer] {
                while (peer->canReadLine()) say("got " + peer->readLine().trimmed());
            });
        }
    });
}

int openFiles() {
    int count = 0;
    if (DIR* folder = ::opendir("/proc/self/fd")) {
        while (const dirent* entry = ::readdir(folder))
            if (entry->d_name[0] != '.') ++count;
        ::closedir(folder);
    }
    return count;
}

// A blocking connection to the player's socket that gives up after a while; -1 when none.
int connectRaw(const QByteArray& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    const timeval wait{2, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    const QString mode = args.value(0);

    if (mode == QLatin1String("serve-player")) {
        auto* channel = new zuno::InstanceChannel(QStringLiteral("zunoradio"), &app);
        say(channel->claim() ? "claimed" : "refused");
        const int spare = args.value(1).toInt();
        QObject::connect(channel, &zuno::InstanceChannel::raiseRequested, [spare] {
            say("raise");
            static bool limited = false;
            if (spare <= 0 || limited) return;
            // From the first request on, a player near the end of its descriptors: the next
            // accepts fail. Only now, as the sanitizers check a type's first use through a pipe,
            // which then could not be made.
            limited = true;
            qInfo() << "limiting open files to" << openFiles() + spare;
            rlimit files{};
            ::getrlimit(RLIMIT_NOFILE, &files);
            files.rlim_cur = rlim_t(openFiles() + spare);
            say(::setrlimit(RLIMIT_NOFILE, &files) == 0 ? "limited" : "cannot limit files");
        });
        QObject::connect(channel, &zuno::InstanceChannel::closeRequested,
                         [](QLocalSocket*) { say("close"); });
        return app.exec();
    }
    if (mode == QLatin1String("serve-updater")) {
        auto* instance = new zuno::InstanceChannel(QStringLiteral("renewer"), &app);
        say(instance->claim() ? "claimed" : "refused");
        QObject::connect(instance, &zuno::InstanceChannel::raiseRequested, [] { say("raise"); });
        return app.exec();
    }
    if (mode == QLatin1String("squat")) {
        const QString folder = args.value(1) + QStringLiteral("/zunoradio-") + args.value(2);
        QDir().mkpath(folder);
        ::chmod(QFile::encodeName(folder).constData(), 0777);
        for (const char* program : {"zunoradio", "renewer"}) {
            const QString base = folder + QLatin1Char('/') + QLatin1String(program) +
                                 QLatin1Char('-') + args.value(2);
            QFile lock(base + QStringLiteral(".lock"));
            if (lock.open(QIODevice::WriteOnly)) lock.write("1\nzunoradio\nlocalhost\n");
            serveRaw(base + QStringLiteral(".sock"), &app);
        }
        say("squatting");
        return app.exec();
    }
    if (mode == QLatin1String("ask-player") || mode == QLatin1String("ask-updater")) {
        // A second player's "raise" or the updater's "close"; a second updater's "raise".
        const bool player = mode == QLatin1String("ask-player");
        const int bound = args.size() > 2 ? args.value(2).toInt() : 3000;
        auto* request = zuno::ChannelRequest::send(
            player ? QStringLiteral("zunoradio") : QStringLiteral("renewer"),
            player ? args.value(1).toUtf8() : QByteArray("raise"), bound);
        QObject::connect(request, &zuno::ChannelRequest::finished, &app,
                         [](zuno::ChannelRequest::Outcome, const QByteArray& answer) {
                             say("answer " + answer);
                             QCoreApplication::exit(0);
                         });
        return app.exec();
    }
    if (mode == QLatin1String("flood")) {
        // As many connections as asked, past the usual 1,024 open files.
        rlimit files{};
        ::getrlimit(RLIMIT_NOFILE, &files);
        files.rlim_cur = qMin<rlim_t>(files.rlim_max, 8192);
        ::setrlimit(RLIMIT_NOFILE, &files);
        const QByteArray path =
            QFile::encodeName(localchannel::socketPath(QStringLiteral("zunoradio")));
        int connected = 0;
        for (int i = 0; i < args.value(1).toInt(); ++i)
            if (connectRaw(path) >= 0) ++connected;  // held until the process ends
        say("holding " + QByteArray::number(connected));
        ::pause();
        return 0;
    }
    if (mode == QLatin1String("flood-lines")) {
        const QByteArray path =
            QFile::encodeName(localchannel::socketPath(QStringLiteral("zunoradio")));
        const int fd = connectRaw(path);
        if (fd < 0) {
            say("cannot connect");
            return 1;
        }
        // Far more than the player ever needs to buffer for one peer.
        constexpr qint64 kEnough = qint64(64) << 20;
        QByteArray lines;
        for (int i = 0; i < 4096; ++i) lines += "nop\n";
        qint64 sent = 0;
        const QDeadlineTimer deadline(20000);
        while (sent < kEnough) {
            pollfd ready{fd, POLLOUT, 0};
            if (::poll(&ready, 1, int(qMax<qint64>(0, deadline.remainingTime()))) <= 0) break;
            const ssize_t n =
                ::send(fd, lines.constData(), size_t(lines.size()), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
            if (n < 0) {
                say("dropped after " + QByteArray::number(sent));
                return 0;
            }
            sent += n;
        }
        say("still connected after " + QByteArray::number(sent));
        return 0;
    }
    if (mode == QLatin1String("player-running")) {
        say(zuno::InstanceChannel::isServing(QStringLiteral("zunoradio")) ? "answer yes"
                                                                          : "answer no");
        return 0;
    }
    say("unknown mode");
    return 2;
}
