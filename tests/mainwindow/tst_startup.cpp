// The real zunoradio started as a process in a temporary program folder: the version file after
// start, the refused second copy, the missing database, and the updater's leftovers.
#include <unistd.h>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>
#include <vector>

#include "catalogue.h"
#include "playback/medianames.h"

namespace {

// A program folder of its own: a copy of the built player and a small catalogue.
struct ProgramFolder {
    QTemporaryDir dir;
    QTemporaryDir runtime;  // the per-user runtime folder: lock file and socket
    QString messages = dir.filePath(QStringLiteral("messages.log"));
    QString opened = dir.filePath(QStringLiteral("opened.log"));

    bool prepare(bool withDatabase) {
        if (!QFile::copy(QStringLiteral(ZUNO_PROGRAM_DIR "/zunoradio"),
                         dir.filePath(QStringLiteral("zunoradio"))))
            return false;
        if (!withDatabase) return true;
        return fixtures::makeCatalogue(
            dir.filePath(QStringLiteral("radio.mdb")),
            {{QStringLiteral("测试台"), QStringLiteral("http://127.0.0.1:9/x"),
              medianames::windowsMedia(), QString()}},
            {}, {QStringLiteral("7.5")});
    }

    // With realBoxes the message boxes show on the X server's screen instead of going to the
    // log.
    std::unique_ptr<QProcess> start(const QString& answers = {}, bool realBoxes = false) {
        auto p = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        if (!realBoxes) env.insert(QStringLiteral("ZUNORADIO_TEST_MESSAGES"), messages);
        env.insert(QStringLiteral("ZUNORADIO_TEST_OPENED"), opened);
        env.insert(QStringLiteral("ZUNORADIO_TEST_ANSWERS"), answers);
        env.insert(QStringLiteral("ZUNORADIO_SERVER"), QStringLiteral("http://127.0.0.1:9"));
        if (realBoxes)
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        else if (!env.contains(QStringLiteral("QT_QPA_PLATFORM")))
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        p->setProcessEnvironment(env);
        p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p->start(dir.filePath(QStringLiteral("zunoradio")), {});
        return p;
    }

    QStringList messageLines() const {
        QFile f(messages);
        if (!f.open(QIODevice::ReadOnly)) return {};
        return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    QString file(const QString& name) const {
        QFile f(dir.filePath(name));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
};

QString xdotool(const QStringList& arguments) {
    QProcess p;
    p.start(QStringLiteral("xdotool"), arguments);
    if (!p.waitForFinished(10000) || p.exitCode() != 0) return {};
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// The "KEY=value" lines of xdotool's --shell output as numbers.
QMap<QString, int> shellValues(const QString& output) {
    QMap<QString, int> values;
    for (const QString& line : output.split(QLatin1Char('\n'))) {
        const QStringList kv = line.split(QLatin1Char('='));
        if (kv.size() == 2) values.insert(kv.at(0), kv.at(1).toInt());
    }
    return values;
}

// The running copy is ready once its version file holds the database version. The first start
// in a fresh test folder also builds GStreamer's plugin registry: slow on a busy machine.
bool waitUntilLoaded(const ProgramFolder& folder) {
    QDeadlineTimer deadline(90000);
    while (!deadline.hasExpired()) {
        if (folder.file(QStringLiteral("ver.ini")).contains(QStringLiteral("mdbver"))) return true;
        QTest::qWait(50);
    }
    return false;
}

}  // namespace

class TestStartup : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void recordsBothVersionsAndRefusesASecondCopy() {
        ProgramFolder folder;
        QVERIFY(folder.prepare(true));
        auto first = folder.start();
        QVERIFY(first->waitForStarted());
        QVERIFY(waitUntilLoaded(folder));
        QCOMPARE(folder.file(QStringLiteral("ver.ini")),
                 QStringLiteral("[Main]\nexever=6.04\nmdbver=7.5\n"));
        QVERIFY(folder.messageLines().isEmpty());

        auto second = folder.start();
        QVERIFY(second->waitForFinished(90000));
        QCOMPARE(second->exitCode(), 0);
        QCOMPARE(folder.messageLines(),
                 QStringList{QStringLiteral("Zuno收音机\t你已经打开了一个Zuno收音机\tOk")});
        QCOMPARE(first->state(), QProcess::Running);  // the first copy runs on

        first->kill();
        first->waitForFinished(5000);
    }

    // A second copy shows its notice, then asks the running copy to come to the front, then
    // ends: also when that copy answers "busy" first, ends mid-request, or never answers (the
    // request's bound ends it). The running copy is a stand-in holding the lock and the socket.
    void secondCopyEndsWhateverTheFirstAnswers_data() {
        QTest::addColumn<QString>("standIn");
        QTest::addColumn<int>("requests");
        QTest::newRow("busy, then ok") << "busy" << 2;
        QTest::newRow("ends mid-request") << "ends" << 1;
        QTest::newRow("never answers") << "silent" << 1;
    }
    void secondCopyEndsWhateverTheFirstAnswers() {
        QFETCH(QString, standIn);
        QFETCH(int, requests);
        ProgramFolder folder;
        QVERIFY(folder.prepare(true));
        const QString base =
            folder.runtime.filePath(QStringLiteral("zunoradio-%1").arg(::getuid()));
        QLockFile lock(base + QStringLiteral(".lock"));
        QVERIFY(lock.tryLock(0));
        QLocalServer first;
        QVERIFY(first.listen(base + QStringLiteral(".sock")));
        QStringList heard;  // each request line, with the messages shown by then
        std::vector<std::unique_ptr<QLocalSocket>> peers;
        connect(&first, &QLocalServer::newConnection, this, [&] {
            while (QLocalSocket* peer = first.nextPendingConnection()) {
                peers.emplace_back(peer);
                connect(peer, &QLocalSocket::readyRead, this, [&, peer] {
                    if (!peer->canReadLine()) return;
                    heard << QString::fromUtf8(peer->readLine().trimmed()) + QLatin1Char('|') +
                                 folder.messageLines().join(QLatin1Char('|'));
                    if (standIn == QLatin1String("silent")) return;
                    if (standIn == QLatin1String("busy"))
                        peer->write(heard.size() == 1 ? "busy\n" : "ok\n");
                    peer->flush();
                    if (standIn == QLatin1String("ends") || heard.size() == 1)
                        peer->disconnectFromServer();
                });
            }
        });

        auto second = folder.start();
        QVERIFY(QTest::qWaitFor([&] { return second->state() == QProcess::NotRunning; }, 90000));
        QCOMPARE(second->exitStatus(), QProcess::NormalExit);
        QCOMPARE(second->exitCode(), 0);
        const QString notice = QStringLiteral("Zuno收音机\t你已经打开了一个Zuno收音机\tOk");
        QCOMPARE(folder.messageLines(), QStringList{notice});
        QCOMPARE(heard, QStringList(requests, QStringLiteral("raise|") + notice));
    }

    // A lock left by a copy that died does not block the next start.
    void startsAfterACrashedCopy() {
        ProgramFolder folder;
        QVERIFY(folder.prepare(true));
        auto first = folder.start();
        QVERIFY(waitUntilLoaded(folder));
        first->kill();
        first->waitForFinished(5000);
        QFile::remove(folder.dir.filePath(QStringLiteral("ver.ini")));
        auto second = folder.start();
        QVERIFY(waitUntilLoaded(folder));
        QVERIFY(folder.messageLines().isEmpty());
        second->kill();
        second->waitForFinished(5000);
    }

    void missingDatabaseOffersThePackageAndEnds_data() {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("opensPackage");
        QTest::newRow("yes") << "yes" << true;
        QTest::newRow("no") << "no" << false;
    }
    void missingDatabaseOffersThePackageAndEnds() {
        QFETCH(QString, answer);
        QFETCH(bool, opensPackage);
        ProgramFolder folder;
        QVERIFY(folder.prepare(false));
        auto p = folder.start(answer);
        QVERIFY(p->waitForFinished(90000));
        QCOMPARE(p->exitCode(), 0);
        const QStringList lines = folder.messageLines();
        QVERIFY2(!lines.isEmpty(), "no question asked");
        QCOMPARE(lines.last(),
                 QStringLiteral("Zuno收音机\t没有数据库文件，是否下载最新版？\tYesNo"));
        QCOMPARE(
            folder.file(QStringLiteral("opened.log")),
            opensPackage ? QStringLiteral("http://127.0.0.1:9/radio/zunoradio.rar\n") : QString());
        QVERIFY(!QFile::exists(folder.dir.filePath(QStringLiteral("radio.mdb"))));
    }

    // An updater that died while installing left its partial download; the player's start
    // removes exactly those names, however far the start then gets.
    void removesPartialDownloads() {
        ProgramFolder folder;
        QVERIFY(folder.prepare(false));
        const QStringList leftovers{QStringLiteral(".zunoradio.Ab3xYz.part"),
                                    QStringLiteral(".radio.mdb.bak.q1W2e3.part")};
        const QStringList lookAlikes{QStringLiteral(".zunoradio.Ab3xYz.partial"),
                                     QStringLiteral("radio.mdb.q1W2e3.part"),
                                     QStringLiteral(".zunoradio.Ab3.part")};
        for (const QString& name : leftovers + lookAlikes) {
            QFile file(folder.dir.filePath(name));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(QByteArray(4096, 'x'));
        }
        auto p = folder.start(QStringLiteral("no"));
        QVERIFY(p->waitForFinished(90000));
        for (const QString& name : leftovers)
            QVERIFY2(!QFile::exists(folder.dir.filePath(name)), qPrintable(name));
        for (const QString& name : lookAlikes)
            QCOMPARE(QFileInfo(folder.dir.filePath(name)).size(), 4096);
    }

    // The refusal of a second copy is a real box on the screen, centred like every other one,
    // although the second copy's own main window never showed.
    void secondCopysMessageIsCentredOnTheScreen() {
        if (!qEnvironmentVariableIsSet("ZUNO_TEST_SERVICES") ||
            !qEnvironmentVariableIsSet("DISPLAY"))
            QSKIP("needs the X server from scripts/test-services.sh (run ./test.sh)");
        ProgramFolder folder;
        QVERIFY(folder.prepare(true));
        auto first = folder.start();
        QVERIFY(waitUntilLoaded(folder));
        auto second = folder.start({}, true);
        QVERIFY(second->waitForStarted());
        QString box;
        QDeadlineTimer deadline(60000);
        while (box.isEmpty() && !deadline.hasExpired()) {
            QTest::qWait(100);
            box = xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                           QStringLiteral("--pid"), QString::number(second->processId())})
                      .section(QLatin1Char('\n'), 0, 0);
        }
        QVERIFY2(!box.isEmpty(), "the second copy showed no window");
        QCOMPARE(xdotool({QStringLiteral("getwindowname"), box}), QStringLiteral("Zuno收音机"));
        const auto screen = xdotool({QStringLiteral("getdisplaygeometry")}).split(u' ');
        QVERIFY(screen.size() == 2);
        // Qt centres a box's outer frame and, with no window manager to tell it, allows 10 px
        // beside and 40 px above the box for a frame: the box itself sits that much up-left.
        // The box is mapped first and moved to its place a moment later: wait for the place.
        int centreX = 0, centreY = 0, dx = -1, dy = -1;
        const auto centred = [&] {
            const auto at = shellValues(
                xdotool({QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), box}));
            if (!at.contains(QStringLiteral("WIDTH"))) return false;
            centreX = at.value(QStringLiteral("X")) + at.value(QStringLiteral("WIDTH")) / 2;
            centreY = at.value(QStringLiteral("Y")) + at.value(QStringLiteral("HEIGHT")) / 2;
            dx = screen.at(0).toInt() / 2 - centreX;
            dy = screen.at(1).toInt() / 2 - centreY;
            return dx >= 0 && dx <= 12 && dy >= 0 && dy <= 42;
        };
        (void)QTest::qWaitFor(centred, 10000);  // the verdict is the check below
        QVERIFY2(dx >= 0 && dx <= 12 && dy >= 0 && dy <= 42,
                 qPrintable(QStringLiteral("box centre %1,%2 on a screen %3 x %4")
                                .arg(centreX)
                                .arg(centreY)
                                .arg(screen.at(0), screen.at(1))));
        QCOMPARE(first->state(), QProcess::Running);
        second->kill();
        second->waitForFinished(5000);
        first->kill();
        first->waitForFinished(5000);
    }
};

QTEST_GUILESS_MAIN(TestStartup)
#include "tst_startup.moc"
