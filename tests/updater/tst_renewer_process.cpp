// The real renewer as a process, in a temporary program folder, against a real HTTP server on
// 127.0.0.1: the update check with its messages, closing a running player, the single instance,
// upgrades of the program and the database, failures followed by the restore, and a cancel.
// Message boxes are answered and recorded through ZUNORADIO_TEST_ANSWERS/_MESSAGES, the window is
// driven through ZUNORADIO_TEST_SCRIPT, and ZUNORADIO_TEST_TRACE records its status and log.
#include <sys/mount.h>
#include <unistd.h>
#include <QElapsedTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QScopeGuard>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include "updatetestkit.h"

namespace {
const QString kTitle = QStringLiteral("Zuno收音机在线升级器");
const QString kNoNews = QStringLiteral("没有检测到新版本信息");
const QString kRestoreQuestion = QStringLiteral("\\n要恢复原先的程序或数据库吗？");
const QString kNoSessionBus = QStringLiteral("unix:path=/nonexistent/zunoradio-test-bus");

QString box(const QString& text, const QString& buttons = QStringLiteral("Ok")) {
    return kTitle + QLatin1Char('\t') + text + QLatin1Char('\t') + buttons;
}

QStringList lines(const QString& path) {
    return QString::fromUtf8(kit::readFile(path)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}
}  // namespace

// Each test slot runs the built renewer as a child process against a fresh program folder, web
// root and runtime folder made by init, and reads back what it showed from the messages and trace
// files.
class RenewerProcess : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test calls initTestCase once for the whole class, and init and cleanup around every test
    // function and every row of its data table.
    void initTestCase();
    void init();
    void cleanup();
    void versionCheck_data();
    void versionCheck();
    void unreachableServer();
    void splashCancelWhileFetching();
    void runningPlayer_data();
    void runningPlayer();
    void realPlayerClosed();
    void secondCopy();
    void programUpgradeStartsPlayer();
    void databaseUpgrade_data();
    void databaseUpgrade();
    void databaseUpgradeKeepsUserWork();
    void databaseUpgradeSettlesLeftovers_data();
    void databaseUpgradeSettlesLeftovers();
    void diskTrouble_data();
    void diskTrouble();
    void failureThenRestore_data();
    void failureThenRestore();
    void redirectedDownload();
    void endedWithoutRestore_data();
    void endedWithoutRestore();
    void backupFails();
    void refusedRelease_data();
    void refusedRelease();
    void trickledVersionCheck();
    void leftoversGoAtStart();

private:
    // Starts renewer in the program folder; it is then waited for with runToEnd.
    void start(QProcess& process, const QString& answers, const QString& script,
               const QString& server = QString(),
               const QList<std::pair<QString, QString>>& moreEnvironment = {});
    // Returns true only when the renewer ended by itself within boundMs with a normal exit and
    // code 0. A renewer that reports an error in a message box must still exit 0 here.
    bool runToEnd(QProcess& process, int boundMs = 60000);
    // start followed by runToEnd with its default bound of 60 s, for tests that need no extra
    // environment.
    bool run(const QString& answers, const QString& script, const QString& server = QString());
    // Writes content into www_/stage and has key_ publish it with the given version into the web
    // root. refusedRelease later finds the file and its .sig under www_/radio.
    void publish(const QString& name, const QByteArray& content, const QString& version);
    void publishDatabase(const QString& version);
    // Checks that the folder still holds a runnable player that answers --which with program, a
    // database at databaseVersion, and no stray files.
    void verifyFolderSound(const QString& program, const QString& databaseVersion);
    // The messages file is not emptied between runs within one test. refusedRelease relies on
    // this: its two runs leave two refusal boxes.
    QStringList messages() const { return lines(messagesPath_); }
    QStringList trace() const { return lines(tracePath_); }

    // Holds the signing key for the whole test case; it is made once in initTestCase and outlives
    // every per-test folder.
    QTemporaryDir keyDir_;
    kit::SigningKey key_;
    // Stand-ins for the player: each says which it is when asked, and otherwise leaves a mark
    // that it was started.
    QByteArray oldProgram_;
    QByteArray newProgram_;
    // Path of the built renewer; init copies it into each fresh program folder.
    QString renewer_;
    // Replaced in every init, so the previous test's folder is removed with its QTemporaryDir.
    // diskTrouble replaces it again so it can mount a small tmpfs over it.
    std::unique_ptr<QTemporaryDir> program_;
    // Web root that server_ serves. Files are built in its stage subfolder before key_ publishes
    // them.
    std::unique_ptr<QTemporaryDir> www_;
    // XDG_RUNTIME_DIR and working folder of the renewer. It also holds the messages and trace
    // files and the player socket zunoradio-<uid>.sock.
    std::unique_ptr<QTemporaryDir> runtime_;
    QString messagesPath_;
    QString tracePath_;
    // Started per test on www_, optionally with a list of faults such as "/radio/zunoradio=404",
    // and stopped in cleanup.
    kit::UpdateServer server_;
    // Merged stdout and stderr of the renewer's last run, printed with the warning when a run
    // fails or hangs.
    QByteArray lastOutput_;
};

void RenewerProcess::initTestCase() {
    renewer_ = QStringLiteral(ZUNO_PROGRAM_DIR "/renewer");
    QVERIFY2(QFile::exists(renewer_), "build the renewer target first");
    QVERIFY(keyDir_.isValid());
    QVERIFY(key_.make(keyDir_.path()));
    oldProgram_ = kit::standInProgram("old");
    newProgram_ = kit::standInProgram("new");
    QVERIFY(!oldProgram_.isEmpty());
}

// Builds each test's installed state: the renewer, the old player, a 6.04 station database and a
// ver.ini saying 6.04 for both. It then publishes 6.04 of both, so by default the server announces
// nothing newer.
void RenewerProcess::init() {
    program_ = std::make_unique<QTemporaryDir>();
    www_ = std::make_unique<QTemporaryDir>();
    runtime_ = std::make_unique<QTemporaryDir>();
    QVERIFY(program_->isValid() && www_->isValid() && runtime_->isValid());
    QVERIFY(QFile::copy(renewer_, program_->filePath(QStringLiteral("renewer"))));
    QVERIFY(kit::writeFile(program_->filePath(QStringLiteral("zunoradio")), oldProgram_, true));
    QVERIFY(kit::makeStationDatabase(program_->filePath(QStringLiteral("radio.mdb")),
                                     QStringLiteral("6.04")));
    // The CRLF lines mirror an installed ver.ini. versionCheck expects the exever value on Label7.
    QVERIFY(kit::writeFile(program_->filePath(QStringLiteral("ver.ini")),
                           "[Main]\r\nexever=6.04\r\nmdbver=6.04\r\n"));
    // Both files sit in runtime_, so they start empty with each test.
    messagesPath_ = runtime_->filePath(QStringLiteral("messages.txt"));
    tracePath_ = runtime_->filePath(QStringLiteral("trace.txt"));
    publish(QStringLiteral("zunoradio"), newProgram_, QStringLiteral("6.04"));
    publishDatabase(QStringLiteral("6.04"));
}

// Stops the server after every test function, so the next test's start serves its own web root.
void RenewerProcess::cleanup() {
    server_.stop();
}

// The stage file is overwritten on each publish. programUpgradeStartsPlayer, for example, replaces
// init's 6.04 program with 6.10 and the same content.
void RenewerProcess::publish(const QString& name, const QByteArray& content,
                             const QString& version) {
    const QString stage = www_->filePath(QStringLiteral("stage"));
    QVERIFY(QDir().mkpath(stage));
    QVERIFY(kit::writeFile(stage + QLatin1Char('/') + name, content));
    QVERIFY(key_.publish(stage + QLatin1Char('/') + name, version, www_->path()));
}

// Builds a new station database carrying version in stage/radio.mdb and publishes it the same way
// as publish.
void RenewerProcess::publishDatabase(const QString& version) {
    const QString stage = www_->filePath(QStringLiteral("stage"));
    QVERIFY(QDir().mkpath(stage));
    QVERIFY(kit::makeStationDatabase(stage + QStringLiteral("/radio.mdb"), version));
    QVERIFY(key_.publish(stage + QStringLiteral("/radio.mdb"), version, www_->path()));
}

void RenewerProcess::start(QProcess& process, const QString& answers, const QString& script,
                           const QString& server,
                           const QList<std::pair<QString, QString>>& moreEnvironment) {
    // Starts from the test's own environment and overrides only what the renewer reads, so PATH
    // and similar stay as they are.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // No display is needed: the renewer draws its window offscreen, and its status and labels
    // reach the test through the trace file.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // The renewer looks for the running player's socket here. runningPlayer listens on
    // runtime_/zunoradio-<uid>.sock for this reason.
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime_->path());
    // The player the updater starts again stays off the session bus: a player of another test
    // may hold the media-player name there.
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), kNoSessionBus);
    // An empty server means the running test server. unreachableServer passes an address on a
    // closed port instead.
    env.insert(QStringLiteral("ZUNORADIO_SERVER"), server.isEmpty() ? server_.address() : server);
    // The public half of key_. Releases signed by publish are checked against it.
    env.insert(QStringLiteral("ZUNORADIO_UPDATE_KEY"), QString::fromLatin1(key_.publicBase64));
    env.insert(QStringLiteral("ZUNORADIO_TEST_MESSAGES"), messagesPath_);
    env.insert(QStringLiteral("ZUNORADIO_TEST_ANSWERS"), answers);
    env.insert(QStringLiteral("ZUNORADIO_TEST_TRACE"), tracePath_);
    env.insert(QStringLiteral("ZUNORADIO_TEST_SCRIPT"), script);
    // Inserted after the standard variables, so an entry can also replace one of them.
    for (const auto& [name, value] : moreEnvironment) env.insert(name, value);
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(runtime_->path());
    // Merged channels let runToEnd collect everything the renewer printed into lastOutput_.
    process.setProcessChannelMode(QProcess::MergedChannels);
    // The renewer is started from the program folder, and the tests expect it to update the files
    // beside it there, as the "saved to" log lines with program_ paths show.
    process.start(program_->filePath(QStringLiteral("renewer")), {});
}

bool RenewerProcess::runToEnd(QProcess& process, int boundMs) {
    // The event loop keeps running meanwhile, so local servers of the test can answer.
    (void)QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, boundMs);
    // The output is read before deciding, so both warnings below can print it.
    lastOutput_ = process.readAll();
    // Still running after boundMs: the process is killed and reaped for up to 5 s so no renewer
    // outlives the test, and the run counts as failed.
    if (process.state() != QProcess::NotRunning) {
        qWarning() << "renewer did not end:" << lastOutput_;
        process.kill();
        process.waitForFinished(5000);
        return false;
    }
    // A crash, or any nonzero exit code, fails the run even if every message expected by the test
    // appeared.
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        qWarning() << "renewer failed:" << process.exitCode() << lastOutput_;
        return false;
    }
    return true;
}

bool RenewerProcess::run(const QString& answers, const QString& script, const QString& server) {
    // The QProcess lives only here; runToEnd has always ended or killed it before it is destroyed.
    QProcess process;
    start(process, answers, script, server);
    return runToEnd(process);
}

// After programUpgradeStartsPlayer, for example, the player must answer "new" while the database
// stays at "6.04".
void RenewerProcess::verifyFolderSound(const QString& program, const QString& databaseVersion) {
    const QString player = program_->filePath(QStringLiteral("zunoradio"));
    QVERIFY(QFileInfo(player).isExecutable());
    QCOMPARE(kit::runTool(player, {QStringLiteral("--which")}).trimmed(), program);
    QCOMPARE(kit::stationDatabaseVersion(program_->filePath(QStringLiteral("radio.mdb"))),
             databaseVersion);
    // An empty list is expected: leftovers such as partial downloads or a "started" mark fail this
    // check.
    QCOMPARE(kit::strayFiles(program_->path()), QStringList());
}

void RenewerProcess::versionCheck_data() {
    // An empty verIni means the test removes ver.ini and writes no new one.
    QTest::addColumn<QByteArray>("verIni");
    QTest::addColumn<QString>("programVersion");
    QTest::addColumn<QString>("databaseVersion");
    QTest::addColumn<QString>("message");
    // The installed ver.ini, the same as the one init writes.
    const QByteArray installed = "[Main]\r\nexever=6.04\r\nmdbver=6.04\r\n";
    QTest::newRow("both equal") << installed << "6.04"
                                << "6.04" << kNoNews;
    QTest::newRow("newer program")
        << installed << "6.10"
        << "6.04" << QStringLiteral("检测到主程序新版本：6.10，当前版本是6.04。建议升级主程序！");
    QTest::newRow("newer database only")
        << installed << "6.04"
        << "6.05" << QStringLiteral("检测到数据库序新版本：6.05，当前版本是6.04。建议升级数据库！");
    // With both newer, only the program message is expected; the database news is not shown in a
    // second box.
    QTest::newRow("both newer")
        << installed << "6.10"
        << "6.05" << QStringLiteral("检测到主程序新版本：6.10，当前版本是6.04。建议升级主程序！");
    // The served "6.04\n" is not trimmed, so it differs from the installed 6.04 and counts as
    // news. The message carries the line end as backslash and n, the same escape kRestoreQuestion
    // uses.
    QTest::newRow("version file ends in a line end")
        << installed << "6.04\n"
        << "6.04"
        << QStringLiteral("检测到主程序新版本：6.04\\n，当前版本是6.04。建议升级主程序！");
    // Without ver.ini the installed version is empty: the message ends its sentence right after
    // "当前版本是", and a program message is still given for 6.04.
    QTest::newRow("no ver.ini") << QByteArray() << "6.04"
                                << "6.04"
                                << QStringLiteral(
                                       "检测到主程序新版本：6.04，当前版本是。建议升级主程序！");
}

void RenewerProcess::versionCheck() {
    QFETCH(QByteArray, verIni);
    QFETCH(QString, programVersion);
    QFETCH(QString, databaseVersion);
    QFETCH(QString, message);
    // Removed first so the "no ver.ini" row finds none; the other rows write it again.
    QFile::remove(program_->filePath(QStringLiteral("ver.ini")));
    if (!verIni.isEmpty())
        QVERIFY(kit::writeFile(program_->filePath(QStringLiteral("ver.ini")), verIni));
    // Overwrites the published version files with plain text, so each row announces exactly
    // programVersion and databaseVersion.
    QVERIFY(kit::writeFile(www_->filePath(QStringLiteral("radio/zunoradio.ini")),
                           programVersion.toUtf8()));
    QVERIFY(kit::writeFile(www_->filePath(QStringLiteral("radio/radio.mdb.ini")),
                           databaseVersion.toUtf8()));
    QVERIFY(server_.start(www_->path()));
    // One "ok" answers the single verdict box, and "close" shuts the window after the check.
    QVERIFY(run(QStringLiteral("ok"), QStringLiteral("close")));
    QCOMPARE(messages(), QStringList{box(message)});
    const QStringList shown = trace();
    // Without ver.ini the trace line of Label7 ends right after the colon, for example
    // "Label7\t当前程序版本：".
    const QString installedProgram = verIni.isEmpty() ? QString() : QStringLiteral("6.04");
    QVERIFY(shown.contains(QStringLiteral("Label7\t当前程序版本：") + installedProgram));
    QVERIFY(shown.contains(QStringLiteral("Label10\t最新数据库版本：") + databaseVersion));
    // A version check alone never touches the installed files.
    verifyFolderSound(QStringLiteral("old"), QStringLiteral("6.04"));
}

void RenewerProcess::unreachableServer() {
    QTcpServer closed;  // a port that was free a moment ago and now answers nobody
    QVERIFY(closed.listen(QHostAddress::LocalHost));
    const quint16 port = closed.serverPort();
    closed.close();
    // The closed port goes in as the server address, so the first request is refused instead of
    // timing out.
    QVERIFY(run(QStringLiteral("ok"), QStringLiteral("close"),
                QStringLiteral("http://127.0.0.1:%1").arg(port)));
    QCOMPARE(messages(), QStringList{box(QStringLiteral("无法连接至服务器，请检查网络"))});
    QVERIFY(trace().isEmpty());  // it ended before the window showed anything
    verifyFolderSound(QStringLiteral("old"), QStringLiteral("6.04"));
}

void RenewerProcess::splashCancelWhileFetching() {
    // The version file never comes; "取消" on the splash still ends the updater at once.
    QVERIFY(server_.start(www_->path(), {QStringLiteral("/radio/zunoradio.ini=silent")}));
    QProcess process;
    // The extra variable goes in through moreEnvironment; the renewer reads it as the splash
    // cancel of its test hooks.
    start(process, QStringLiteral("ok"), QStringLiteral("close"), QString(),
          {{QStringLiteral("ZUNORADIO_TEST_SPLASH_CANCEL"), QStringLiteral("1500")}});
    // Cancelling on the splash is a normal end: exit code 0 within the default bound.
    QVERIFY(runToEnd(process));
    // Ended before the fetch could time out and report the server unreachable.
    QVERIFY(messages().isEmpty());
    QVERIFY(trace().isEmpty());
    verifyFolderSound(QStringLiteral("old"), QStringLiteral("6.04"));
}

void RenewerProcess::runningPlayer_data() {
    // answer replies to the question about closing the player, and goesOn says whether the renewer
    // should continue past it.
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QByteArray>("playerReply");  // empty: the player closes
    QTest::addColumn<bool>("goesOn");
    QTest::newRow("player closes") << "ok" << QByteArray() << true;
    // A player that keeps playing answers "kept" and stays connected; the renewer still goes on
    // and traces "player\tkept".
    QTest::newRow("player kept open while it plays") << "ok" << QByteArray("kept\n") << true;
    // Cancel stops before anything is sent to the player.
    QTest::newRow("user cancels") << "cancel" << QByteArray() << false;
}

void RenewerProcess::runningPlayer() {
    QFETCH(QString, answer);
    QFETCH(QByteArray, playerReply);
    QFETCH(bool, goesOn);
    QVERIFY(server_.start(www_->path()));
    // A stand-in for the running player's socket, speaking its protocol.
    QLocalServer player;
    // Only the same user may connect, matching the per-user socket name below.
    player.setSocketOptions(QLocalServer::UserAccessOption);
    // The uid in the name and runtime_ as the folder are where start points the renewer through
    // XDG_RUNTIME_DIR.
    QVERIFY(player.listen(runtime_->filePath(QStringLiteral("zunoradio-%1.sock").arg(::getuid()))));
    // Each full line the renewer sends, in order. The goesOn rows expect exactly one "close\n".
    QByteArrayList requests;
    connect(&player, &QLocalServer::newConnection, this, [&] {
        // Drains all pending connections, so two quick connects are both served.
        while (QLocalSocket* peer = player.nextPendingConnection()) {
            // peer is captured by value for each connection; everything else is captured by
            // reference and stays alive until run returns.
            connect(peer, &QLocalSocket::readyRead, peer, [&, peer] {
                // Waits for a whole line: a request split over several reads is answered only once
                // its line end has arrived.
                if (!peer->canReadLine()) return;
                requests << peer->readLine();
                if (playerReply.isEmpty()) {
                    // Disconnecting without a reply imitates the player process ending, which the
                    // renewer traces as "player\tclosed".
                    peer->disconnectFromServer();  // the player process ended
                } else {
                    peer->write(playerReply);
                    peer->flush();
                }
            });
        }
    });
    // The first answer replies to the close question and "ok" to the verdict that follows. When
    // the cancel row ends at the question, the second answer goes unused.
    QVERIFY(run(answer + QStringLiteral(",ok"), QStringLiteral("close")));
    const QString question = box(QStringLiteral("程序必须关闭Zuno收音机后才能运行。是否关闭？"),
                                 QStringLiteral("OkCancel"));
    if (goesOn) {
        QCOMPARE(messages(), (QStringList{question, box(kNoNews)}));
        QCOMPARE(requests, QByteArrayList{"close\n"});
        QVERIFY(trace().contains(playerReply.isEmpty() ? QStringLiteral("player\tclosed")
                                                       : QStringLiteral("player\tkept")));
    } else {
        // The cancel row stops at the question: no verdict box follows.
        QCOMPARE(messages(), QStringList{question});
        QVERIFY(requests.isEmpty());
    }
}

// The contract against the real player: a player that is missing, does not serve its socket,
// or neither answers "kept" nor closes is a failure here, not a skip.
void RenewerProcess::realPlayerClosed() {
    // The player's start-up check needs the sound and desktop services of ./test.sh.
    if (qEnvironmentVariableIsEmpty("ZUNO_TEST_SERVICES")) QSKIP("needs ./test.sh services");
    const QString built = QStringLiteral(ZUNO_PROGRAM_DIR "/zunoradio");
    QVERIFY2(QFile::exists(built), "build the zunoradio target first");
    QVERIFY(server_.start(www_->path()));
    // The real player in the program folder, with the catalogue it needs.
    QFile::remove(program_->filePath(QStringLiteral("zunoradio")));
    QVERIFY(QFile::copy(built, program_->filePath(QStringLiteral("zunoradio"))));
    QProcess player;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime_->path());
    // The player's configuration goes to the temporary folder, away from the user's own.
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), runtime_->path());
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), kNoSessionBus);
    // The player's own message boxes are recorded apart, so the renewer's messages file holds only
    // the renewer's boxes.
    env.insert(QStringLiteral("ZUNORADIO_TEST_MESSAGES"),
               runtime_->filePath(QStringLiteral("player-messages.txt")));
    player.setProcessEnvironment(env);
    // The player's output goes straight to the test log, which shows why it failed to start.
    player.setProcessChannelMode(QProcess::ForwardedChannels);
    player.start(program_->filePath(QStringLiteral("zunoradio")), {});
    const QString socket = runtime_->filePath(QStringLiteral("zunoradio-%1.sock").arg(::getuid()));
    (void)QTest::qWaitFor(
        [&] { return QFile::exists(socket) || player.state() == QProcess::NotRunning; }, 20000);
    // The two outcomes are told apart and the player is killed before failing, so no player
    // outlives the test.
    if (!QFile::exists(socket)) {
        const bool ended = player.state() == QProcess::NotRunning;
        player.kill();
        player.waitForFinished(5000);
        QFAIL(ended ? "the player ended without serving its socket"
                    : "the player does not serve its socket");
    }
    // "ok" to the close question and "ok" to the verdict. Only the question is compared, since the
    // real player's version answers may differ.
    QVERIFY(run(QStringLiteral("ok,ok"), QStringLiteral("close")));
    QCOMPARE(messages().value(0),
             box(QStringLiteral("程序必须关闭Zuno收音机后才能运行。是否关闭？"),
                 QStringLiteral("OkCancel")));
    QVERIFY(trace().contains(QStringLiteral("player\tclosed")));
    // A player that plays nothing closes without asking.
    QVERIFY(QTest::qWaitFor([&] { return player.state() == QProcess::NotRunning; }, 20000));
}

void RenewerProcess::secondCopy() {
    // The first copy keeps the server busy only for its version check, then sits in its window.
    QVERIFY(server_.start(www_->path()));
    QProcess first;
    // An empty script: the first copy never closes by itself and is killed at the end.
    start(first, QStringLiteral("ok"), QString());
    QVERIFY(QTest::qWaitFor([&] { return trace().size() >= 4; }, 30000));  // its window is up
    // The second copy writes to the same messages and trace files, so its box comes after the
    // first copy's verdict.
    QVERIFY(run(QString(), QStringLiteral("close")));
    QCOMPARE(messages(),
             (QStringList{box(kNoNews), box(QStringLiteral("你已经运行了一个升级程序"))}));
    // Waits for a "raise" entry in the shared trace after the second copy gave up.
    QVERIFY(QTest::qWaitFor([&] { return trace().contains(QStringLiteral("raise\t")); }, 10000));
    // Killed because its empty script never closes the window.
    first.kill();
    first.waitForFinished(5000);
}

void RenewerProcess::programUpgradeStartsPlayer() {
    // Announces and serves a 6.10 program, newer than the installed 6.04.
    publish(QStringLiteral("zunoradio"), newProgram_, QStringLiteral("6.10"));
    QVERIFY(server_.start(www_->path()));
    QVERIFY(kit::writeFile(program_->filePath(QStringLiteral("zunoradio.bak")), "an older backup"));
    // No "close" in the script: the updater ends by itself once it has started the player.
    QVERIFY(run(QStringLiteral("ok,ok"), QStringLiteral("option1,check1,begin")));
    QCOMPARE(messages(),
             (QStringList{
                 box(QStringLiteral("检测到主程序新版本：6.10，当前版本是6.04。建议升级主程序！")),
                 box(QStringLiteral("升级完成！"))}));
    QVERIFY(QTest::qWaitFor(
        [&] { return QFile::exists(program_->filePath(QStringLiteral("started"))); }, 10000));
    // The mark is removed before verifyFolderSound, whose stray-file check runs over the whole
    // folder.
    QVERIFY(QFile::remove(program_->filePath(QStringLiteral("started"))));
    QCOMPARE(kit::readFile(program_->filePath(QStringLiteral("zunoradio.bak"))), oldProgram_);
    const QStringList shown = trace();
    QVERIFY(shown.contains(QStringLiteral("status\t旧程序已经备份为zunoradio.bak")));
    // The download log names the full address, that is the server address followed by
    // /radio/zunoradio.
    QVERIFY(shown.contains(QStringLiteral("log\t") + server_.address() +
                           QStringLiteral("/radio/zunoradio请求下载")));
    QVERIFY(shown.contains(QStringLiteral("log\t连接到 127.0.0.1")));
    verifyFolderSound(QStringLiteral("new"), QStringLiteral("6.04"));
}

void RenewerProcess::databaseUpgrade_data() {
    QTest::addColumn<bool>("check1");
    QTest::addColumn<bool>("playerThere");
    // Without check1 the renewer stays open after the upgrade until the script closes it.
    QTest::newRow("updater stays") << false << true;
    QTest::newRow("Check1 starts the player") << true << true;
    // With check1 but no player, the renewer reports "找不到主程序！" and stays open.
    QTest::newRow("Check1 without a player") << true << false;
}

// check1 decides whether the player is started after the database upgrade; playerThere decides
// whether there is one to start.
void RenewerProcess::databaseUpgrade() {
    QFETCH(bool, check1);
    QFETCH(bool, playerThere);
    const QString player = program_->filePath(QStringLiteral("zunoradio"));
    if (!playerThere) QVERIFY(QFile::remove(player));
    // Announces and serves a 6.05 database; the program stays at 6.04.
    publishDatabase(QStringLiteral("6.05"));
    QVERIFY(server_.start(www_->path()));
    QString script =
        check1 ? QStringLiteral("option2,check1,begin") : QStringLiteral("option2,begin");
    // Only when the player is there and check1 is set does the renewer end by itself; every other
    // row waits for the end and closes the window.
    if (!(check1 && playerThere))
        script += QStringLiteral(",waitdone,close");  // else it ends itself
    // Three answers cover the most boxes any row shows: news, done and player missing.
    QVERIFY(run(QStringLiteral("ok,ok,ok"), script));
    QStringList expected{
        box(QStringLiteral("检测到数据库序新版本：6.05，当前版本是6.04。建议升级数据库！"))};
    if (check1) expected << box(QStringLiteral("升级完成！"));
    if (check1 && !playerThere) expected << box(QStringLiteral("找不到主程序！"));
    QCOMPARE(messages(), expected);
    const QString started = program_->filePath(QStringLiteral("started"));
    // Only this row leaves a "started" mark; the other rows check the trace instead.
    if (check1 && playerThere) {
        QVERIFY(QTest::qWaitFor([&] { return QFile::exists(started); }, 10000));
        QVERIFY(QFile::remove(started));
    } else {
        const QStringList shown = trace();
        QCOMPARE(shown.filter(QStringLiteral("status\t")).last(),
                 QStringLiteral("status\t升级结束"));
        // The byte count comes from the served file, while the "28k" text in the expected log line
        // is fixed.
        const QString size =
            QString::number(QFileInfo(www_->filePath(QStringLiteral("radio/radio.mdb"))).size());
        QVERIFY(shown.contains(QStringLiteral("log\t文件大小为28k (%1 bytes)").arg(size)));
        QCOMPARE(shown.last(), QStringLiteral("log\t完成28k下载并保存到") +
                                   program_->filePath(QStringLiteral("radio.mdb")));
        QVERIFY(!QFile::exists(started));
    }
    // The backup holds the database as installed before the upgrade.
    QCOMPARE(kit::stationDatabaseVersion(program_->filePath(QStringLiteral("radio.mdb.bak"))),
             QStringLiteral("6.04"));
    if (!playerThere) QVERIFY(kit::writeFile(player, oldProgram_, true));
    verifyFolderSound(QStringLiteral("old"), QStringLiteral("6.05"));
}

void RenewerProcess::databaseUpgradeKeepsUserWork() {
    // Runs statements with sqlite3 and counts success as a non-null result from runTool; -bail
    // stops at the first failing statement.
    const auto sql = [](const QString& path, const QStringList& statements) {
        return !kit::runTool(QStringLiteral("sqlite3"),
                             QStringList{QStringLiteral("-batch"), QStringLiteral("-bail"), path} +
                                 statements)
                    .isNull();
    };
    // One output line per row, empty lines dropped.
    const auto column = [](const QString& path, const QString& query) {
        return kit::runTool(QStringLiteral("sqlite3"), {QStringLiteral("-readonly"), path, query})
            .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    };
    // Vendor rows shared by the installed 6.04 and the served 6.05, so they count as vendor data
    // in both.
    const QStringList vendorRows{
        QStringLiteral("INSERT INTO address VALUES('中文电台'), ('爵士')"),
        QStringLiteral("INSERT INTO radio VALUES('中国之声', 'http://127.0.0.1/zgzs', "
                       "'Windows Media Play', '中文电台'), ('Jazz24', 'http://127.0.0.1/jazz', "
                       "'Windows Media Play', '爵士')")};
    // The vendor's 6.04 as installed, and what the user made of it.
    const QString installed = program_->filePath(QStringLiteral("radio.mdb"));
    QVERIFY(sql(installed, vendorRows));
    // radio.vendor.mdb records the vendor's state before the user's edits; the renewer compares
    // the user's file against it to find the user's own rows.
    QVERIFY(QFile::copy(installed, program_->filePath(QStringLiteral("radio.vendor.mdb"))));
    // The user's own work: a list, a station, a daily timer, and the deletion of the vendor's
    // Jazz24.
    QVERIFY(
        sql(installed, {QStringLiteral("INSERT INTO address VALUES('我的列表')"),
                        QStringLiteral("INSERT INTO radio VALUES('我的电台', "
                                       "'http://127.0.0.1/mine', 'Windows Media Play', "
                                       "'我的列表')"),
                        QStringLiteral("INSERT INTO time VALUES('07:00:00', '我的电台', '起床')"),
                        QStringLiteral("DELETE FROM radio WHERE name = 'Jazz24'")}));
    // The vendor's 6.05 adds a station.
    const QString stage = www_->filePath(QStringLiteral("stage/radio.mdb"));
    QVERIFY(kit::makeStationDatabase(stage, QStringLiteral("6.05")));
    // The vendor's 6.05 keeps both vendor stations and adds 新电台.
    QVERIFY(
        sql(stage, vendorRows + QStringList{QStringLiteral(
                                    "INSERT INTO radio VALUES('新电台', "
                                    "'http://127.0.0.1/new', 'Windows Media Play', '中文电台')")}));
    QVERIFY(key_.publish(stage, QStringLiteral("6.05"), www_->path()));
    QVERIFY(server_.start(www_->path()));

    // One answer for the news box; no further box is expected.
    QVERIFY(run(QStringLiteral("ok"), QStringLiteral("option2,begin,waitdone,close")));
    const QStringList log = trace().filter(QStringLiteral("log\t"));
    // The second-to-last log line counts one station, one list and one timer kept.
    QCOMPARE(
        log.mid(log.size() - 2),
        (QStringList{QStringLiteral("log\t已保留你自己的电台1个、列表1个、每日定时收听项目1个"),
                     QStringLiteral("log\t完成28k下载并保存到") + installed}));
    // Vendor 6.04 had 中国之声 and Jazz24, the user kept 中国之声 and added 我的电台, and vendor 6.05 has
    // 中国之声, Jazz24 and 新电台. The merge gives 中国之声, 新电台, 我的电台: the user's deletion of Jazz24
    // survives.
    QCOMPARE(column(installed, QStringLiteral("SELECT name FROM radio")),
             (QStringList{QStringLiteral("中国之声"), QStringLiteral("新电台"),
                          QStringLiteral("我的电台")}));
    QCOMPARE(column(installed, QStringLiteral("SELECT address FROM address")),
             (QStringList{QStringLiteral("中文电台"), QStringLiteral("爵士"),
                          QStringLiteral("我的列表")}));
    QCOMPARE(column(installed, QStringLiteral("SELECT starttm || '|' || radioname || '|' || name "
                                              "FROM time")),
             QStringList{QStringLiteral("07:00:00|我的电台|起床")});
    // The download is the base of the next merge; the user's old file is the backup.
    QCOMPARE(kit::readFile(program_->filePath(QStringLiteral("radio.vendor.mdb"))),
             kit::readFile(www_->filePath(QStringLiteral("radio/radio.mdb"))));
    // The backup is the user's file as it was, with Jazz24 already deleted.
    QCOMPARE(column(program_->filePath(QStringLiteral("radio.mdb.bak")),
                    QStringLiteral("SELECT name FROM radio")),
             (QStringList{QStringLiteral("中国之声"), QStringLiteral("我的电台")}));
    verifyFolderSound(QStringLiteral("old"), QStringLiteral("6.05"));
}

void RenewerProcess::databaseUpgradeSettlesLeftovers_data() {
    QTest::addColumn<QString>("leftover");
    QTest::addColumn<QString>("logLine");
    QTest::addColumn<QStringList>("stations");
    // A committed row that exists only in the WAL file must reach both the new database and the
    // backup.
    QTest::newRow("WAL of a writer that died")
        << "wal" << QStringLiteral("log\t已将radio.mdb-wal中的数据写回电台数据库")
        << QStringList{QStringLiteral("我的电台"), QStringLiteral("WAL里的电台")};
    // The rows of the uncommitted transaction are rolled back, leaving only the user's committed
    // station.
    QTest::newRow("hot rollback journal")
        << "journal" << QStringLiteral("log\t已撤销电台数据库上次中断的写入（radio.mdb-journal）")
        << QStringList{QStringLiteral("我的电台")};
}

// radio.mdb as a writer that died left it: the update backs up and merges everything that was
// committed, and the player's next start finds one file in rollback-journal mode with nothing
// beside it (a leftover WAL would be applied to the new file).
void RenewerProcess::databaseUpgradeSettlesLeftovers() {
    QFETCH(QString, leftover);
    QFETCH(QString, logLine);
    QFETCH(QStringList, stations);
    // The database is built in a separate folder and only its final state is put in place as
    // installed.
    const QString installed = program_->filePath(QStringLiteral("radio.mdb"));
    const QString backup = program_->filePath(QStringLiteral("radio.mdb.bak"));
    QTemporaryDir work;
    QVERIFY(work.isValid());
    const QString scratch = work.filePath(QStringLiteral("radio.mdb"));
    QVERIFY(QFile::copy(installed, scratch));
    // The user's list and station are committed normally, so every row expects 我的电台.
    QVERIFY(
        !kit::runTool(QStringLiteral("sqlite3"),
                      {scratch, QStringLiteral("INSERT INTO address VALUES ('我的列表'); "
                                               "INSERT INTO radio VALUES ('我的电台', "
                                               "'http://127.0.0.1/mine', 'Realplay', '我的列表')")})
             .isNull());
    QStringList statements;
    if (leftover == QLatin1String("wal"))
        statements = {QStringLiteral("PRAGMA journal_mode = WAL"),
                      QStringLiteral("PRAGMA wal_autocheckpoint = 0"),
                      QStringLiteral("INSERT INTO radio VALUES ('WAL里的电台', "
                                     "'http://127.0.0.1/wal', 'Realplay', '我的列表')")};
    else  // larger than the page cache: written into the file before it commits
        statements = {QStringLiteral("PRAGMA cache_size = 10"), QStringLiteral("BEGIN"),
                      QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 "
                                     "FROM n WHERE i < 3000) INSERT INTO radio SELECT '未提交' || "
                                     "i, hex(randomblob(200)), 'Realplay', '我的列表' FROM n")};
    // Removed so the writer's result takes its place.
    QVERIFY(QFile::remove(installed));
    QVERIFY(kit::crashedWriter(scratch, statements, installed));
    // The leftover file must exist with content; otherwise the row would test nothing.
    QVERIFY(QFileInfo(installed + (leftover == QLatin1String("wal") ? QStringLiteral("-wal")
                                                                    : QStringLiteral("-journal")))
                .size() > 0);
    publishDatabase(QStringLiteral("6.05"));
    QVERIFY(server_.start(www_->path()));

    QVERIFY(run(QStringLiteral("ok"), QStringLiteral("option2,begin,waitdone,close")));
    QCOMPARE(messages(), QStringList{box(QStringLiteral(
                             "检测到数据库序新版本：6.05，当前版本是6.04。建议升级数据库！"))});
    QVERIFY2(trace().contains(logLine), qPrintable(trace().join(u'|')));
    // Both files must pass the integrity check, be in delete journal mode, and list exactly the
    // row's stations.
    for (const QString& file : {installed, backup}) {
        QCOMPARE(kit::runTool(QStringLiteral("sqlite3"),
                              {QStringLiteral("-readonly"), file,
                               QStringLiteral("PRAGMA integrity_check; PRAGMA journal_mode; "
                                              "SELECT name FROM radio")})
                     .split(QLatin1Char('\n'), Qt::SkipEmptyParts),
                 QStringList({QStringLiteral("ok"), QStringLiteral("delete")}) + stations);
    }
    QCOMPARE(kit::stationDatabaseVersion(backup), QStringLiteral("6.04"));
    // The hidden-file flag makes sure no -wal, -shm or -journal file is left beside the three
    // expected files.
    QCOMPARE(QDir(program_->path())
                 .entryList({QStringLiteral("radio*")}, QDir::Files | QDir::Hidden, QDir::Name),
             (QStringList{QStringLiteral("radio.mdb"), QStringLiteral("radio.mdb.bak"),
                          QStringLiteral("radio.vendor.mdb")}));
    verifyFolderSound(QStringLiteral("old"), QStringLiteral("6.05"));
}

void RenewerProcess::diskTrouble_data() {
    QTest::addColumn<QString>("trouble");
    QTest::addColumn<QString>("option");
    QTest::addColumn<QString>("text");
    // Both texts promise the original files are unchanged, which verifyFolderSound checks at the
    // end.
    const QString full =
        QStringLiteral("磁盘空间不足，无法完成更新，原来的文件没有改动。请腾出一些磁盘空间后再试");
    const QString noInodes = QStringLiteral(
        "磁盘上已不能再建立新文件（文件数目已达上限），无法完成更新，原来的文件没有改动。"
        "请删除一些不用的文件后再试");
    // Added after the text column, so each row gives trouble, option, text and then backedUp.
    QTest::addColumn<bool>("backedUp");
    QTest::newRow("database, full disk") << "bytes"
                                         << "option2" << full << true;
    // tmpfs counts a second name of a file (the backup's hard link) as an inode.
    QTest::newRow("database, no inode left") << "inodes"
                                             << "option2" << noInodes << false;
    QTest::newRow("program, full disk") << "bytes"
                                        << "option1" << full << true;
}

// The program folder on a small real file system with no byte or no inode left: the updater
// says which, instead of an unknown error, and the installed files stay as they were.
void RenewerProcess::diskTrouble() {
    QFETCH(QString, trouble);
    QFETCH(QString, option);
    QFETCH(QString, text);
    QFETCH(bool, backedUp);
    // Both newer versions are published, so either option has something to download.
    publish(QStringLiteral("zunoradio"), newProgram_, QStringLiteral("6.10"));
    publishDatabase(QStringLiteral("6.05"));
    // The program folder made by init is dropped, and a new one is made to mount over.
    program_ = std::make_unique<QTemporaryDir>();
    QVERIFY(program_->isValid());
    const QByteArray target = QFile::encodeName(program_->path());
    // Room for the renewer and the old player plus 2 MiB for the database and the other files; the
    // filling below then takes whatever is left.
    const qint64 room = QFileInfo(renewer_).size() + oldProgram_.size() + 2 * 1024 * 1024;
    // 64 inodes leave few new names once the installed files exist; mode 0700 keeps the folder
    // private.
    const QByteArray options = "size=" + QByteArray::number(room) + ",nr_inodes=64,mode=0700";
    if (::mount("tmpfs", target.constData(), "tmpfs", 0, options.constData()) != 0)
        QSKIP("cannot mount a small tmpfs here (needs root)");
    // Detaches the mount when the function returns, even when a QVERIFY returns early, before the
    // next init removes the folder.
    const auto unmount = qScopeGuard([&] { ::umount2(target.constData(), MNT_DETACH); });
    QVERIFY(QFile::copy(renewer_, program_->filePath(QStringLiteral("renewer"))));
    QVERIFY(kit::writeFile(program_->filePath(QStringLiteral("zunoradio")), oldProgram_, true));
    QVERIFY(kit::makeStationDatabase(program_->filePath(QStringLiteral("radio.mdb")),
                                     QStringLiteral("6.04")));
    QVERIFY(kit::writeFile(program_->filePath(QStringLiteral("ver.ini")),
                           "[Main]\r\nexever=6.04\r\nmdbver=6.04\r\n"));
    // What is left goes to files in a folder of their own.
    QVERIFY(QDir(program_->path()).mkdir(QStringLiteral("fill")));
    // Empty files are created until an open fails. Each one takes an inode, and more than 100
    // successes fail the test, since 64 inodes cannot allow that.
    if (trouble == QLatin1String("inodes")) {
        for (int i = 0;
             QFile(program_->filePath(QStringLiteral("fill/%1").arg(i))).open(QIODevice::WriteOnly);
             ++i)
            QVERIFY(i < 100);
    } else {
        // Unbuffered writes report at once how much the file system accepted.
        QFile filler(program_->filePath(QStringLiteral("fill/bytes")));
        QVERIFY(filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
        const QByteArray page(4096, 'f');
        // Whole pages first, then single bytes, until not even one more byte fits.
        while (filler.write(page) == page.size()) {
        }
        while (filler.write("f", 1) == 1) {
        }
    }
    QVERIFY(server_.start(www_->path()));

    // "ok" to the news box and "no" to the restore offer, so only the failure path is tested here.
    QVERIFY(run(QStringLiteral("ok,no"), option + QStringLiteral(",begin,waitdone,close")));
    const QStringList shown = messages();
    QCOMPARE(shown.size(), 2);
    // A backup was made, so the error comes with the restore question and Yes/No buttons.
    if (backedUp) {
        QCOMPARE(shown.at(1),
                 box(QStringLiteral("错误： ") + text + kRestoreQuestion, QStringLiteral("YesNo")));
        QCOMPARE(trace().last(), QStringLiteral("log\t下载失败"));
    } else {  // nothing was downloaded
        QCOMPARE(shown.at(1), box(QStringLiteral("错误： ") + text));
        QVERIFY(trace().last().startsWith(QStringLiteral("log\t备份失败：")));
    }
    verifyFolderSound(QStringLiteral("old"), QStringLiteral("6.04"));
}

void RenewerProcess::failureThenRestore_data() {
    QTest::addColumn<QString>("option");
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("error");
    // The shared text for failures that leave nothing usable to install.
    const QString cannot = QStringLiteral("下载错误，不可下载文件");
    // The first fault entries are server faults of the form path=code; "wrongsig" and "baddb" are
    // prepared by the test itself.
    QTest::newRow("404") << "option1"
                         << "/radio/zunoradio=404" << QStringLiteral("文件不存在，没有字节返回");
    QTest::newRow("500") << "option1"
                         << "/radio/zunoradio=500" << cannot;
    QTest::newRow("body cut short")
        << "option1"
        << "/radio/zunoradio=cut" << QStringLiteral("不明错误，请联系QQ：800604604");
    QTest::newRow("missing signature") << "option1"
                                       << "/radio/zunoradio.sig=404" << cannot;
    QTest::newRow("wrong signature") << "option1"
                                     << "wrongsig" << cannot;
    QTest::newRow("database not a database") << "option2"
                                             << "baddb" << cannot;
}

void RenewerProcess::failureThenRestore() {
    QFETCH(QString, option);
    QFETCH(QString, fault);
    QFETCH(QString, error);
    QStringList faults;
    // The served program is changed by one byte after signing, while its .sig stays the one made
    // for the original.
    if (fault == QLatin1String("wrongsig")) {
        // The file changed after it was signed.
        publish(QStringLiteral("zunoradio"), newProgram_, QStringLiteral("6.10"));
        QVERIFY(
            kit::writeFile(www_->filePath(QStringLiteral("radio/zunoradio")), newProgram_ + "#"));
    } else if (fault == QLatin1String("baddb")) {
        // A properly signed 6.05 release whose content is plain text, not a station database.
        publish(QStringLiteral("radio.mdb"), "6.05 is not a station database\n",
                QStringLiteral("6.05"));
    } else {
        faults << fault;
    }
    QVERIFY(server_.start(www_->path(), faults));
    // "ok" to the news box and "yes" to the restore offer.
    QVERIFY(run(QStringLiteral("ok,yes"), option + QStringLiteral(",begin,waitdone,close")));
    const QStringList shown_messages = messages();
    QCOMPARE(shown_messages.size(), 2);
    QCOMPARE(shown_messages.at(1),
             box(QStringLiteral("错误： ") + error + kRestoreQuestion, QStringLiteral("YesNo")));
    const bool program = option == QLatin1String("option1");
    const QStringList statuses = trace().filter(QStringLiteral("status\t"));
    // The last three statuses show the restore of the chosen file and the end of the upgrade.
    QCOMPARE(statuses.mid(statuses.size() - 3),
             (QStringList{program ? QStringLiteral("status\t正在恢复旧程序，请稍候")
                                  : QStringLiteral("status\t正在恢复旧数据库，请稍候"),
                          program ? QStringLiteral("status\t旧程序已经恢复")
                                  : QStringLiteral("status\t旧数据已经恢复"),
                          QStringLiteral("status\t升级结束")}));
    QCOMPARE(trace().last(), QStringLiteral("log\t下载失败"));
    // After the restore no backup file is left in the folder.
    QVERIFY(!QFile::exists(program_->filePath(program ? QStringLiteral("zunoradio.bak")
                                                      : QStringLiteral("radio.mdb.bak"))));
    verifyFolderSound(QStringLiteral("old"), QStringLiteral("6.04"));
}

void RenewerProcess::redirectedDownload() {
    publish(QStringLiteral("zunoradio"), newProgram_, QStringLiteral("6.10"));
    // Only the program body is copied to /moved; its .sig stays under /radio.
    QVERIFY(QDir().mkpath(www_->filePath(QStringLiteral("moved"))));
    QVERIFY(QFile::copy(www_->filePath(QStringLiteral("radio/zunoradio")),
                        www_->filePath(QStringLiteral("moved/zunoradio"))));
    // Requests for /radio/zunoradio are redirected to the moved copy.
    QVERIFY(server_.start(www_->path(),
                          {QStringLiteral("/radio/zunoradio=redirect:/moved/zunoradio")}));
    QVERIFY(run(QStringLiteral("ok"), QStringLiteral("option1,begin,waitdone,close")));
    const QStringList shown = trace();
    // The redirect is logged with its full target.
    QVERIFY(shown.contains(QStringLiteral("log\t重定向到") + server_.address() +
                           QStringLiteral("/moved/zunoradio")));
    QVERIFY(shown.last().startsWith(QStringLiteral("log\t完成")));
    verifyFolderSound(QStringLiteral("new"), QStringLiteral("6.04"));
}

void RenewerProcess::endedWithoutRestore_data() {
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("script");
    QTest::addColumn<QStringList>("lastLog");
    // waitprogress waits until the download has made progress, so the cancel hits a running
    // transfer.
    QTest::newRow("cancel") << "/radio/zunoradio=slow"
                            << "option1,begin,waitprogress,cancel,waitdone,close"
                            << QStringList{QStringLiteral("log\t取消下载"),
                                           QStringLiteral("log\t下载失败")};
    // Error 2 brings no message and no log line of its own.
    QTest::newRow("redirect loop")
        << "/radio/zunoradio=redirect:/radio/zunoradio"
        << "option1,begin,waitdone,close"
        << QStringList{QStringLiteral("log\t重定向到"), QStringLiteral("log\t下载失败")};
    // Closing the window mid-download requires no particular log lines at the end.
    QTest::newRow("window closed while downloading")
        << "/radio/zunoradio=slow"
        << "option1,begin,waitprogress,close" << QStringList();
}

void RenewerProcess::endedWithoutRestore() {
    QFETCH(QString, fault);
    QFETCH(QString, script);
    QFETCH(QStringList, lastLog);
    publish(QStringLiteral("zunoradio"), kit::standInProgram("new", 300 * 1024),
            QStringLiteral("6.10"));
    QVERIFY(server_.start(www_->path(), {fault}));
    QVERIFY(run(QStringLiteral("ok"), script));
    QCOMPARE(messages().size(), 1);  // only the verdict: no restore offer
    const QStringList log = trace().filter(QStringLiteral("log\t"));
    // Only the tail of the log is compared, one prefix per expected line.
    QVERIFY(log.size() >= lastLog.size());
    for (qsizetype i = 0; i < lastLog.size(); ++i)  // each line begins as given
        QVERIFY2(log.at(log.size() - lastLog.size() + i).startsWith(lastLog.at(i)),
                 qPrintable(log.join(u'|')));
    // The backup was made, and the installed program never left its place.
    QCOMPARE(kit::readFile(program_->filePath(QStringLiteral("zunoradio.bak"))), oldProgram_);
    verifyFolderSound(QStringLiteral("old"), QStringLiteral("6.04"));
}

void RenewerProcess::backupFails() {
    // A folder where the old backup should go cannot be deleted: nothing is downloaded.
    QVERIFY(QDir().mkpath(program_->filePath(QStringLiteral("zunoradio.bak/in-the-way"))));
    // The server is up but must not be asked for the program.
    QVERIFY(server_.start(www_->path()));
    QVERIFY(run(QStringLiteral("ok"), QStringLiteral("option1,begin,waitdone,close")));
    const QStringList shown = trace();
    QCOMPARE(shown.filter(QStringLiteral("status\t")).last(),
             QStringLiteral("status\t旧程序备份失败，未开始下载"));
    QVERIFY(shown.last().startsWith(QStringLiteral("log\t备份失败：")));
    // No download was requested at all.
    QVERIFY(shown.filter(QStringLiteral("请求下载")).isEmpty());
    verifyFolderSound(QStringLiteral("old"), QStringLiteral("6.04"));
}

void RenewerProcess::refusedRelease_data() {
    QTest::addColumn<QString>("option");
    // Each row names a way the served release does not match what is announced or allowed.
    QTest::addColumn<QString>("attack");
    QTest::newRow("database served as the program") << "option1"
                                                    << "db-as-program";
    QTest::newRow("program served as the database") << "option2"
                                                    << "program-as-db";
    QTest::newRow("older release announced as newer") << "option1"
                                                      << "older";
    QTest::newRow("statement edited to the announced version") << "option1"
                                                               << "tampered";
    QTest::newRow("signed program that is not executable") << "option1"
                                                           << "script";
}

void RenewerProcess::refusedRelease() {
    QFETCH(QString, option);
    QFETCH(QString, attack);
    const QString radio = www_->filePath(QStringLiteral("radio/"));
    // Serves one published file and its .sig under another name. The target is removed first
    // because QFile::copy does not overwrite.
    const auto serveAs = [&](const QString& from, const QString& to) {
        for (const QString& suffix : {QString(), QStringLiteral(".sig")}) {
            QFile::remove(radio + to + suffix);
            QVERIFY(QFile::copy(radio + from + suffix, radio + to + suffix));
        }
    };
    if (attack == QLatin1String("db-as-program")) {
        publishDatabase(QStringLiteral("6.10"));
        serveAs(QStringLiteral("radio.mdb"), QStringLiteral("zunoradio"));
    } else if (attack == QLatin1String("program-as-db")) {
        publish(QStringLiteral("zunoradio"), newProgram_, QStringLiteral("6.10"));
        serveAs(QStringLiteral("zunoradio"), QStringLiteral("radio.mdb"));
    } else if (attack == QLatin1String("tampered")) {
        // The statement's version line is changed without signing it again; the QVERIFY makes sure
        // the line was there to change.
        QByteArray statement = kit::readFile(radio + QStringLiteral("zunoradio.sig"));
        QVERIFY(statement.contains("\nversion=6.04\n"));
        statement.replace("\nversion=6.04\n", "\nversion=6.10\n");
        QVERIFY(kit::writeFile(radio + QStringLiteral("zunoradio.sig"), statement));
    } else if (attack == QLatin1String("script")) {
        // Signed and announced as the program, but the content is a shell script.
        publish(QStringLiteral("zunoradio"), "#!/bin/sh\necho new\n", QStringLiteral("6.10"));
    }
    // Every attack announces versions newer than the installed 6.04.
    QVERIFY(kit::writeFile(radio + QStringLiteral("zunoradio.ini"), "6.10"));
    QVERIFY(kit::writeFile(radio + QStringLiteral("radio.mdb.ini"), "6.10"));
    QVERIFY(server_.start(www_->path()));

    // Two tries, the restore declined each time: the second backs up what the first left.
    const QString script = option + QStringLiteral(",begin,waitdone,close");
    // Messages accumulate across the two runs, so the check below finds two refusals.
    QVERIFY(run(QStringLiteral("ok,no"), script));
    QVERIFY(run(QStringLiteral("ok,no"), script));
    const QString refused = box(QStringLiteral("错误： 下载错误，不可下载文件") + kRestoreQuestion,
                                QStringLiteral("YesNo"));
    QCOMPARE(messages().filter(refused).size(), 2);
    QCOMPARE(trace().last(), QStringLiteral("log\t下载失败"));
    const bool program = option == QLatin1String("option1");
    const QString backup =
        program ? QStringLiteral("zunoradio.bak") : QStringLiteral("radio.mdb.bak");
    // The second run backs up the installed file the first run left in place, so the backup must
    // still be the old program or the 6.04 database.
    if (program)
        QCOMPARE(kit::readFile(program_->filePath(backup)), oldProgram_);
    else
        QCOMPARE(kit::stationDatabaseVersion(program_->filePath(backup)), QStringLiteral("6.04"));
    // Nothing else came into the folder.
    QStringList present =
        QDir(program_->path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    QStringList expected{QStringLiteral("radio.mdb"), backup, QStringLiteral("renewer"),
                         QStringLiteral("ver.ini"), QStringLiteral("zunoradio")};
    present.sort();
    expected.sort();
    QCOMPARE(present, expected);
    verifyFolderSound(QStringLiteral("old"), QStringLiteral("6.04"));
}

void RenewerProcess::trickledVersionCheck() {
    // Each version file would take 40 s at 10 bytes a second; the check as a whole gives up
    // after its 10 s, so the splash goes and the updater says it cannot reach the server.
    QVERIFY(kit::writeFile(www_->filePath(QStringLiteral("radio/zunoradio.ini")),
                           QByteArray(400, '6')));
    QVERIFY(kit::writeFile(www_->filePath(QStringLiteral("radio/radio.mdb.ini")),
                           QByteArray(400, '6')));
    QVERIFY(server_.start(www_->path(), {QStringLiteral("/radio/zunoradio.ini=trickle"),
                                         QStringLiteral("/radio/radio.mdb.ini=trickle")}));
    QElapsedTimer elapsed;
    elapsed.start();
    QVERIFY(run(QStringLiteral("ok"), QStringLiteral("close")));
    qInfo() << "the updater ended after" << elapsed.elapsed() << "ms";
    // Passes only if the renewer gave up on its own well before the slow transfers could finish.
    QVERIFY(elapsed.elapsed() < 20000);
    QCOMPARE(messages(), QStringList{box(QStringLiteral("无法连接至服务器，请检查网络"))});
    verifyFolderSound(QStringLiteral("old"), QStringLiteral("6.04"));
}

void RenewerProcess::leftoversGoAtStart() {
    // An updater killed in the middle of a download.
    publish(QStringLiteral("zunoradio"), kit::standInProgram("new", 300 * 1024),
            QStringLiteral("6.10"));
    // The slow fault keeps the download running until the renewer is killed.
    QVERIFY(server_.start(www_->path(), {QStringLiteral("/radio/zunoradio=slow")}));
    QProcess killed;
    // No "close" in the script: this renewer never ends by itself.
    start(killed, QStringLiteral("ok"), QStringLiteral("option1,begin"));
    // The file-size log line shows the transfer has begun; the extra half second lets data arrive.
    QVERIFY(QTest::qWaitFor(
        [&] { return !trace().filter(QStringLiteral("log\t文件大小为")).isEmpty(); }, 30000));
    QTest::qWait(500);
    killed.kill();
    QVERIFY(killed.waitForFinished(5000));
    // A transfer writes to a file without a name until it is checked: nothing is left.
    QCOMPARE(kit::strayFiles(program_->path()), QStringList());
    // What a kill in the install step leaves, a full download under its partial name, beside
    // files that only look alike.
    const QByteArray download = kit::readFile(www_->filePath(QStringLiteral("radio/zunoradio")));
    // Names of the form dot, target name, six characters and .part, plus the -wal and -shm files
    // of a partial database, are expected to be removed.
    const QStringList leftovers{
        QStringLiteral(".zunoradio.Ab3xYz.part"), QStringLiteral(".radio.mdb.q1W2e3.part"),
        QStringLiteral(".radio.mdb.q1W2e3.part-wal"), QStringLiteral(".radio.mdb.q1W2e3.part-shm"),
        QStringLiteral(".zunoradio.bak.ABCDEF.part")};
    // Each look-alike differs in one way: another suffix, no leading dot, or a name other than the
    // files being updated.
    const QStringList lookAlikes{QStringLiteral(".zunoradio.Ab3xYz.partial"),
                                 QStringLiteral("zunoradio.Ab3xYz.part"),
                                 QStringLiteral(".ver.ini.Ab3xYz.part")};
    for (const QString& name : leftovers + lookAlikes)
        QVERIFY(kit::writeFile(program_->filePath(name), download));

    // A plain version check is enough: the leftovers must be removed when the renewer starts.
    QVERIFY(run(QStringLiteral("ok"), QStringLiteral("close")));
    for (const QString& name : leftovers)
        QVERIFY2(!QFile::exists(program_->filePath(name)), qPrintable(name));
    // Look-alikes keep their content and are removed only so verifyFolderSound finds a clean
    // folder.
    for (const QString& name : lookAlikes) {
        QCOMPARE(kit::readFile(program_->filePath(name)), download);
        QVERIFY(QFile::remove(program_->filePath(name)));
    }
    verifyFolderSound(QStringLiteral("old"), QStringLiteral("6.04"));
}

// A core application is enough: the renewer runs offscreen in its own process, and the local and
// TCP servers here need only an event loop.
QTEST_GUILESS_MAIN(RenewerProcess)
#include "tst_renewer_process.moc"
