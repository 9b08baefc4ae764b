// A peer of the local channel for tst_localchannel, run as the test's second user where the
// test needs another account. It reports on stdout, one line per event:
//   serve-player | serve-updater   claim like the programs; "claimed" or "refused", then one line
//                                  per request served
//   squat <folder> <uid>           make the other user's names in <folder> first: the folder
//                                  open to all, both lock files, and both sockets served raw;
//                                  "squatting", then "got <line>" for anything that arrives
//   ask-player <command> | ask-updater | player-running
//                                  the clients; "answer <text>" and end
#include <sys/stat.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <cstdio>

#include "instancechannel.h"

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

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    const QString mode = args.value(0);

    if (mode == QLatin1String("serve-player")) {
        auto* channel = new zuno::InstanceChannel(QStringLiteral("zunoradio"), &app);
        say(channel->claim() ? "claimed" : "refused");
        QObject::connect(channel, &zuno::InstanceChannel::raiseRequested, [] { say("raise"); });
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
    if (mode == QLatin1String("ask-player")) {
        say("answer " + zuno::InstanceChannel::request(QStringLiteral("zunoradio"),
                                                       args.value(1).toUtf8(), 3000)
                            .answer);
        return 0;
    }
    if (mode == QLatin1String("ask-updater")) {
        say(zuno::InstanceChannel::askToRaise(QStringLiteral("renewer"), 3000) ? "answer ok"
                                                                               : "answer ");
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
