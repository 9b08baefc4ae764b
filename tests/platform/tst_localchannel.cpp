// The local channel belongs to its user: the private folder, the owners of lock and socket, the
// peer's account on every connection (both programs, both directions), and the bound on a line.
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include "channelserver.h"
#include "instancechannel.h"
#include "localchannel.h"

namespace {

const QString kOtherUser = QStringLiteral("zunochan");

mode_t modeOf(const QString& path) {
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0) return 0;
    return info.st_mode & 07777;
}

bool setMode(const QString& path, mode_t mode) {
    return ::chmod(QFile::encodeName(path).constData(), mode) == 0;
}

bool giveTo(const QString& path, uid_t uid, gid_t gid) {
    return ::lchown(QFile::encodeName(path).constData(), uid, gid) == 0;
}

// A channelpeer process, as this user or as the second one; its report lines are read as they
// come, while the event loop runs so that servers of this process can answer it.
class Peer {
public:
    Peer(const QStringList& args, const QProcessEnvironment& env, const QString& asUser = {}) {
        process_.setProcessEnvironment(env);
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        if (asUser.isEmpty()) {
            process_.start(QStringLiteral(CHANNEL_PEER), args);
        } else {
            const passwd* pw = ::getpwnam(asUser.toUtf8().constData());
            process_.start(
                QStringLiteral("setpriv"),
                QStringList{QStringLiteral("--reuid=%1").arg(pw->pw_uid),
                            QStringLiteral("--regid=%1").arg(pw->pw_gid),
                            QStringLiteral("--clear-groups"), QStringLiteral(CHANNEL_PEER)} +
                    args);
        }
    }
    ~Peer() {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }
    // True once the line came; the lines before it stay in lines().
    bool waitFor(const QByteArray& line, int boundMs = 10000) {
        return QTest::qWaitFor(
                   [&] {
                       collect();
                       return lines_.contains(line) ||
                              (process_.state() == QProcess::NotRunning && !process_.canReadLine());
                   },
                   boundMs) &&
               lines_.contains(line);
    }
    // The first line starting with the prefix, once it came; empty when none came in time.
    QByteArray waitForPrefix(const QByteArray& prefix, int boundMs = 10000) {
        QByteArray found;
        (void)QTest::qWaitFor(
            [&] {
                collect();
                for (const QByteArray& line : std::as_const(lines_))
                    if (line.startsWith(prefix)) found = line;
                return !found.isEmpty() ||
                       (process_.state() == QProcess::NotRunning && !process_.canReadLine());
            },
            boundMs);
        return found;
    }
    QByteArrayList lines() {
        collect();
        return lines_;
    }
    // Ends a serving peer and gives everything it reported.
    QByteArrayList stop() {
        QTest::qWait(200);  // a line that should not come has its chance to arrive
        collect();
        process_.kill();
        process_.waitForFinished(5000);
        lines_ += process_.readAllStandardOutput().split('\n');
        lines_.removeAll(QByteArray());
        return lines_;
    }

private:
    void collect() {
        while (process_.canReadLine()) lines_ << process_.readLine().trimmed();
    }
    QProcess process_;
    QByteArrayList lines_;
};

bool anyStartsWith(const QByteArrayList& lines, const QByteArray& prefix) {
    return std::any_of(lines.cbegin(), lines.cend(),
                       [&](const QByteArray& l) { return l.startsWith(prefix); });
}

}  // namespace

class TestLocalChannel : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void privateFolderChosen_data();
    void privateFolderChosen();
    void overlongLineDropsThePeer_data();
    void overlongLineDropsThePeer();
    void silentPeerIsDropped_data();
    void silentPeerIsDropped();
    void endlessShortLinesAreCutOff();
    void floodLeavesThePlayerReachable_data();
    void floodLeavesThePlayerReachable();
    void anotherUsersNamesDoNotStopThePrograms();
    void foreignLockAndSocketInOwnFolderAreReplaced();
    void serverRefusesAnotherUser_data();
    void serverRefusesAnotherUser();
    void clientRefusesAnotherUsersServer_data();
    void clientRefusesAnotherUsersServer();

private:
    void needSecondUser();
    QProcessEnvironment environment() const;

    bool createdUser_ = false;
    uid_t otherUid_ = 0;
    gid_t otherGid_ = 0;
    QByteArray savedTmp_;
};

void TestLocalChannel::initTestCase() {
    savedTmp_ = qgetenv("TMPDIR");
    if (::geteuid() != 0) return;
    if (!::getpwnam(kOtherUser.toUtf8().constData())) {
        // useradd waits for no one: another test creating a user may hold the lock a moment.
        for (int attempt = 0; attempt < 10 && !createdUser_; ++attempt) {
            const int rc = QProcess::execute(
                QStringLiteral("useradd"),
                {QStringLiteral("--system"), QStringLiteral("--no-create-home"),
                 QStringLiteral("--shell"), QStringLiteral("/usr/sbin/nologin"), kOtherUser});
            createdUser_ = rc == 0;
            if (!createdUser_) QTest::qWait(300);
        }
    }
    if (const passwd* pw = ::getpwnam(kOtherUser.toUtf8().constData())) {
        otherUid_ = pw->pw_uid;
        otherGid_ = pw->pw_gid;
    }
}

void TestLocalChannel::cleanupTestCase() {
    if (createdUser_) QProcess::execute(QStringLiteral("userdel"), {kOtherUser});
}

void TestLocalChannel::init() {
    qputenv("TMPDIR", savedTmp_);
    qunsetenv("XDG_RUNTIME_DIR");
    qunsetenv("XDG_CACHE_HOME");
}

void TestLocalChannel::needSecondUser() {
    if (::geteuid() != 0)
        QSKIP("needs root to create and act as a second user account (CI runs as root)");
    if (otherUid_ == 0) QSKIP("the second user account could not be created (useradd failed)");
}

// The environment of this process as it stands, for a peer.
QProcessEnvironment TestLocalChannel::environment() const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    return env;
}

void TestLocalChannel::privateFolderChosen_data() {
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("chosen");  // runtime, temporary or cache

    QTest::newRow("private runtime folder") << "runtime 0700"
                                            << "runtime";
    QTest::newRow("runtime folder open to the group") << "runtime 0750"
                                                      << "temporary";
    QTest::newRow("nothing in the temporary folder yet") << ""
                                                         << "temporary";
    QTest::newRow("own folder left open to all") << "own 0777"
                                                 << "temporary";
    QTest::newRow("a link in its place") << "link"
                                         << "cache";
    QTest::newRow("a file in its place") << "file"
                                         << "cache";
}

void TestLocalChannel::privateFolderChosen() {
    QFETCH(QString, setup);
    QFETCH(QString, chosen);
    QTemporaryDir shared, cache, runtime, elsewhere;
    QVERIFY(setMode(shared.path(), 01777));
    const QString name = QStringLiteral("zunoradio-%1").arg(::getuid());
    const QString inTemporary = shared.filePath(name);
    qputenv("TMPDIR", shared.path().toUtf8());
    qputenv("XDG_CACHE_HOME", cache.path().toUtf8());
    if (setup.startsWith(QLatin1String("runtime"))) {
        qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
        QVERIFY(setMode(runtime.path(), setup.endsWith(QLatin1String("0700")) ? 0700 : 0750));
    } else if (setup == QLatin1String("own 0777")) {
        QVERIFY(QDir().mkdir(inTemporary));
        QVERIFY(setMode(inTemporary, 0777));
    } else if (setup == QLatin1String("link")) {
        QVERIFY(QFile::link(elsewhere.path(), inTemporary));
    } else if (setup == QLatin1String("file")) {
        QFile file(inTemporary);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }

    const QString folder = localchannel::privateFolder();
    const QString expected = chosen == QLatin1String("runtime")     ? runtime.path()
                             : chosen == QLatin1String("temporary") ? inTemporary
                                                                    : cache.filePath(name);
    QCOMPARE(folder, expected);
    QCOMPARE(modeOf(folder) & 0777, mode_t(0700));
    QVERIFY(localchannel::isPrivateFolder(folder));
    QCOMPARE(QDir(elsewhere.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
             QStringList());

    // Both programs claim their copy there and take requests.
    zuno::InstanceChannel player(QStringLiteral("zunoradio"));
    QVERIFY(player.claim());
    zuno::InstanceChannel renewer(QStringLiteral("renewer"));
    QVERIFY(renewer.claim());
    QVERIFY(
        localchannel::isOwnSocket(folder + QStringLiteral("/zunoradio-%1.sock").arg(::getuid())));
    Peer ask({QStringLiteral("ask-player"), QStringLiteral("raise")}, environment());
    QVERIFY(ask.waitFor("answer ok"));
    QCOMPARE(modeOf(folder) & 0777, mode_t(0700));
}

void TestLocalChannel::overlongLineDropsThePeer_data() {
    QTest::addColumn<QString>("program");
    QTest::newRow("player") << "zunoradio";
    QTest::newRow("updater") << "renewer";
}

void TestLocalChannel::overlongLineDropsThePeer() {
    QFETCH(QString, program);
    QTemporaryDir runtime;
    qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
    zuno::InstanceChannel player(QStringLiteral("zunoradio"));
    zuno::InstanceChannel renewer(QStringLiteral("renewer"));
    QVERIFY(program == QLatin1String("zunoradio") ? player.claim() : renewer.claim());
    const QString path = localchannel::socketPath(program);

    // A peer that never ends its line is cut off once it has sent more than a line may hold.
    QLocalSocket endless;
    endless.connectToServer(path);
    QVERIFY(endless.waitForConnected(10000));
    const QByteArray chunk(4096, 'x');
    for (int i = 0; i < 16 && endless.state() == QLocalSocket::ConnectedState; ++i) {
        endless.write(chunk);
        endless.flush();
        QTest::qWait(20);
    }
    QTRY_COMPARE_WITH_TIMEOUT(endless.state(), QLocalSocket::UnconnectedState, 10000);

    // One line of the longest allowed length is still read, and the next peer is served.
    QLocalSocket longest;
    longest.connectToServer(path);
    QVERIFY(longest.waitForConnected(10000));
    longest.write(QByteArray(localchannel::kMaxRequestLine, ' ') + "\n");
    longest.flush();
    QTest::qWait(200);
    QCOMPARE(longest.state(), QLocalSocket::ConnectedState);

    QLocalSocket next;
    next.connectToServer(path);
    QVERIFY(next.waitForConnected(10000));
    next.write("raise\n");
    next.flush();
    QTRY_VERIFY_WITH_TIMEOUT(next.canReadLine(), 10000);
    QCOMPARE(next.readLine(), QByteArray("ok\n"));
}

void TestLocalChannel::silentPeerIsDropped_data() {
    QTest::addColumn<QByteArray>("sent");
    QTest::newRow("says nothing") << QByteArray();
    QTest::newRow("half a request") << QByteArray("rai");
    QTest::newRow("after a request, nothing more") << QByteArray("nop\n");
}

// A connection that says nothing holds the player's room only for a while.
void TestLocalChannel::silentPeerIsDropped() {
    QFETCH(QByteArray, sent);
    QTemporaryDir runtime;
    qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
    zuno::InstanceChannel player(QStringLiteral("zunoradio"));
    QVERIFY(player.claim());
    QLocalSocket silent;
    silent.connectToServer(localchannel::socketPath(QStringLiteral("zunoradio")));
    QVERIFY(silent.waitForConnected(3000));
    silent.write(sent);
    silent.flush();
    QTRY_COMPARE_WITH_TIMEOUT(silent.state(), QLocalSocket::UnconnectedState,
                              zuno::ChannelServer::kIdlePeerMs * 10);
}

// Short lines without end: the player takes a few, then drops the peer, and what it took in is
// about one line's worth, not what was sent.
void TestLocalChannel::endlessShortLinesAreCutOff() {
    QTemporaryDir runtime;
    qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
    zuno::InstanceChannel player(QStringLiteral("zunoradio"));
    QVERIFY(player.claim());
    QSignalSpy raised(&player, &zuno::InstanceChannel::raiseRequested);

    Peer flood({QStringLiteral("flood-lines")}, environment());
    const QByteArray outcome = flood.waitForPrefix("", 40000);
    QVERIFY2(outcome.startsWith("dropped after "), outcome.constData());
    // The kernel holds a few hundred KiB of a peer's lines; the player itself at most one.
    const qint64 sent = outcome.mid(int(sizeof "dropped after ") - 1).toLongLong();
    QVERIFY2(sent < qint64(1) << 20, outcome.constData());

    Peer ask({QStringLiteral("ask-player"), QStringLiteral("raise")}, environment());
    QVERIFY(ask.waitFor("answer ok"));
    QCOMPARE(raised.size(), 1);
}

void TestLocalChannel::floodLeavesThePlayerReachable_data() {
    QTest::addColumn<int>("connections");
    QTest::addColumn<int>("spareFiles");  // 0: the usual limit of open files
    QTest::newRow("more connections than the player has files") << 1100 << 0;
    QTest::newRow("a player near its limit of open files") << 300 << 6;
}

// A process of the same user holds a flood of connections: the running player keeps its socket,
// answers a second copy during the flood and after it, and the updater still sees it.
void TestLocalChannel::floodLeavesThePlayerReachable() {
    QFETCH(int, connections);
    QFETCH(int, spareFiles);
    QTemporaryDir runtime;
    QProcessEnvironment env = environment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    QStringList serve{QStringLiteral("serve-player")};
    if (spareFiles > 0) serve << QString::number(spareFiles);
    Peer server(serve, env);
    QVERIFY(server.waitFor("claimed"));
    const QString socket = runtime.filePath(QStringLiteral("zunoradio-%1.sock").arg(::getuid()));
    Peer before({QStringLiteral("ask-player"), QStringLiteral("raise")}, env);
    QVERIFY(before.waitFor("answer ok"));
    if (spareFiles > 0) QVERIFY(server.waitFor("limited"));

    {
        Peer flood({QStringLiteral("flood"), QString::number(connections)}, env);
        const QByteArray holding = flood.waitForPrefix("holding ", 120000);
        QVERIFY2(holding.mid(8).toInt() > 0, holding.constData());
        QVERIFY(localchannel::isOwnSocket(socket));
        Peer during(
            {QStringLiteral("ask-player"), QStringLiteral("raise"), QStringLiteral("20000")}, env);
        QVERIFY(during.waitFor("answer ok", 30000));
        Peer updater({QStringLiteral("player-running")}, env);
        QVERIFY(updater.waitFor("answer yes"));
    }
    Peer after({QStringLiteral("ask-player"), QStringLiteral("raise"), QStringLiteral("20000")},
               env);
    QVERIFY(after.waitFor("answer ok", 30000));
    QVERIFY(localchannel::isOwnSocket(socket));
    const QByteArrayList served = server.stop();
    QCOMPARE(served.count("raise"), 3);
}

// Another account made the predictable names in the shared temporary folder first, with a lock
// naming a live process and sockets it serves: both programs still start, in a folder of their
// own, and nothing reaches the other account.
void TestLocalChannel::anotherUsersNamesDoNotStopThePrograms() {
    needSecondUser();
    QTemporaryDir shared, cache;
    QVERIFY(setMode(shared.path(), 01777));
    qputenv("TMPDIR", shared.path().toUtf8());
    qputenv("XDG_CACHE_HOME", cache.path().toUtf8());
    Peer squatter({QStringLiteral("squat"), shared.path(), QString::number(::getuid())},
                  environment(), kOtherUser);
    QVERIFY(squatter.waitFor("squatting"));
    const QString taken = shared.filePath(QStringLiteral("zunoradio-%1").arg(::getuid()));
    QVERIFY(QFileInfo::exists(taken + QStringLiteral("/zunoradio-%1.sock").arg(::getuid())));

    zuno::InstanceChannel player(QStringLiteral("zunoradio"));
    QVERIFY(player.claim());
    zuno::InstanceChannel renewer(QStringLiteral("renewer"));
    QVERIFY(renewer.claim());
    QVERIFY(!localchannel::privateFolder().startsWith(taken));
    QSignalSpy raised(&player, &zuno::InstanceChannel::raiseRequested);

    Peer second({QStringLiteral("ask-player"), QStringLiteral("raise")}, environment());
    QVERIFY(second.waitFor("answer ok"));
    QCOMPARE(raised.size(), 1);
    Peer running({QStringLiteral("player-running")}, environment());
    QVERIFY(running.waitFor("answer yes"));
    Peer other({QStringLiteral("ask-updater")}, environment());
    QVERIFY(other.waitFor("answer ok"));

    const QByteArrayList heard = squatter.stop();
    QVERIFY2(!anyStartsWith(heard, "got"), heard.join(" | ").constData());
}

// Inside the own folder only root can plant files; a lock or a socket (link) that is not this
// user's own is removed, not obeyed.
void TestLocalChannel::foreignLockAndSocketInOwnFolderAreReplaced() {
    needSecondUser();
    QTemporaryDir runtime, elsewhere;
    qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
    const QString lock = localchannel::lockPath(QStringLiteral("zunoradio"));
    const QString socket = localchannel::socketPath(QStringLiteral("zunoradio"));
    {
        QFile planted(lock);
        QVERIFY(planted.open(QIODevice::WriteOnly));
        planted.write("1\nzunoradio\n" + QSysInfo::machineHostName().toUtf8() + "\n");
    }
    QVERIFY(giveTo(lock, otherUid_, otherGid_));
    QVERIFY(QFile::link(elsewhere.filePath(QStringLiteral("target")), socket));

    zuno::InstanceChannel player(QStringLiteral("zunoradio"));
    QVERIFY(player.claim());
    QVERIFY(localchannel::isOwnSocket(socket));
    QVERIFY(!QFileInfo::exists(elsewhere.filePath(QStringLiteral("target"))));
}

void TestLocalChannel::serverRefusesAnotherUser_data() {
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("ownAsk");
    QTest::newRow("player") << "serve-player"
                            << "zunoradio"
                            << "ask-player";
    QTest::newRow("updater") << "serve-updater"
                             << "renewer"
                             << "ask-updater";
}

// The other user runs the program; this process (root, so it can reach the socket at all)
// connects and asks: it is dropped unheard, while the program's own user is served.
void TestLocalChannel::serverRefusesAnotherUser() {
    needSecondUser();
    QFETCH(QString, mode);
    QFETCH(QString, program);
    QFETCH(QString, ownAsk);
    QTemporaryDir runtime;
    QVERIFY(giveTo(runtime.path(), otherUid_, otherGid_));
    QProcessEnvironment env = environment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    Peer server({mode}, env, kOtherUser);
    QVERIFY(server.waitFor("claimed"));

    QLocalSocket intruder;
    intruder.connectToServer(
        runtime.filePath(QStringLiteral("%1-%2.sock").arg(program).arg(otherUid_)));
    QVERIFY(intruder.waitForConnected(10000));
    intruder.write("raise\nclose\n");
    intruder.flush();
    QTRY_COMPARE_WITH_TIMEOUT(intruder.state(), QLocalSocket::UnconnectedState, 10000);
    QCOMPARE(intruder.readAll(), QByteArray());

    Peer own({ownAsk, QStringLiteral("raise")}, env, kOtherUser);
    QVERIFY(own.waitFor("answer ok"));
    QVERIFY(server.waitFor("raise"));
    const QByteArrayList served = server.stop();
    QCOMPARE(served.count("raise"), 1);
    QVERIFY(!served.contains("close"));
}

void TestLocalChannel::clientRefusesAnotherUsersServer_data() {
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("ask");
    QTest::addColumn<QByteArray>("answer");
    QTest::newRow("second player asks raise")
        << "zunoradio" << QStringList{"ask-player", "raise"} << QByteArray("answer");
    QTest::newRow("updater asks close")
        << "zunoradio" << QStringList{"ask-player", "close"} << QByteArray("answer");
    QTest::newRow("updater looks for the player")
        << "zunoradio" << QStringList{"player-running"} << QByteArray("answer no");
    QTest::newRow("second updater asks raise")
        << "renewer" << QStringList{"ask-updater"} << QByteArray("answer");
}

// A server of another account (root here) sits at the user's own socket name, even owning the
// file in the user's name: the user's programs send it nothing and take no answer from it.
void TestLocalChannel::clientRefusesAnotherUsersServer() {
    needSecondUser();
    QFETCH(QString, program);
    QFETCH(QStringList, ask);
    QFETCH(QByteArray, answer);
    QTemporaryDir runtime;
    QVERIFY(giveTo(runtime.path(), otherUid_, otherGid_));
    const QString path = runtime.filePath(QStringLiteral("%1-%2.sock").arg(program).arg(otherUid_));
    QLocalServer impostor;
    impostor.setSocketOptions(QLocalServer::WorldAccessOption);
    QVERIFY(impostor.listen(path));
    QVERIFY(giveTo(path, otherUid_, otherGid_));
    QByteArray heard;
    int connections = 0;
    connect(&impostor, &QLocalServer::newConnection, &impostor, [&] {
        while (QLocalSocket* peer = impostor.nextPendingConnection()) {
            ++connections;
            connect(peer, &QLocalSocket::readyRead, peer, [&heard, peer] {
                heard += peer->readAll();
                peer->write("ok\nkept\n");
            });
        }
    });

    QProcessEnvironment env = environment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    Peer client(ask, env, kOtherUser);
    QVERIFY(client.waitFor(answer));
    QTest::qWait(100);
    QCOMPARE(heard, QByteArray());
    QVERIFY(connections <= 1);  // it may have connected to look, but said nothing
}

QTEST_GUILESS_MAIN(TestLocalChannel)
#include "tst_localchannel.moc"
