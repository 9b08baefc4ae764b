// The real zunoradio started as a process in a temporary program folder: the version file after
// start, the refused second copy, the missing database, and the updater's leftovers.
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include "catalogue.h"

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
              QStringLiteral("Windows Media Play"), QString()}},
            {}, {QStringLiteral("7.5")});
    }

    std::unique_ptr<QProcess> start(const QString& answers = {}) {
        auto p = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        env.insert(QStringLiteral("ZUNORADIO_TEST_MESSAGES"), messages);
        env.insert(QStringLiteral("ZUNORADIO_TEST_OPENED"), opened);
        env.insert(QStringLiteral("ZUNORADIO_TEST_ANSWERS"), answers);
        env.insert(QStringLiteral("ZUNORADIO_SERVER"), QStringLiteral("http://127.0.0.1:9"));
        if (!env.contains(QStringLiteral("QT_QPA_PLATFORM")))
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

// The running copy is ready once its version file holds the database version.
bool waitUntilLoaded(const ProgramFolder& folder) {
    QDeadlineTimer deadline(20000);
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
        QVERIFY(second->waitForFinished(20000));
        QCOMPARE(second->exitCode(), 0);
        QCOMPARE(folder.messageLines(),
                 QStringList{QStringLiteral("Zuno收音机\t你已经打开了一个Zuno收音机\tOk")});
        QCOMPARE(first->state(), QProcess::Running);  // the first copy runs on

        first->kill();
        first->waitForFinished(5000);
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
        QVERIFY(p->waitForFinished(20000));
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
        QVERIFY(p->waitForFinished(20000));
        for (const QString& name : leftovers)
            QVERIFY2(!QFile::exists(folder.dir.filePath(name)), qPrintable(name));
        for (const QString& name : lookAlikes)
            QCOMPARE(QFileInfo(folder.dir.filePath(name)).size(), 4096);
    }
};

QTEST_GUILESS_MAIN(TestStartup)
#include "tst_startup.moc"
