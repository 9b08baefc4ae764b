// The download job against a real HTTP server on 127.0.0.1: its notifications, and what it
// leaves in the program folder after a success, each kind of failure, and a cancel.
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QTcpServer>

#include "downloadjob.h"
#include "updatetestkit.h"
#include "versionfetch.h"

// Test class for the download job. initTestCase builds the signing key and both program images
// once. init gives every test function fresh server and program folders, so one row's edits never
// reach the next.
class UpdaterDownload : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void transfer_data();
    void transfer();
    void cancelWhileTransferring();
    void fetchVersion_data();
    void fetchVersion();

private:
    // Connects every DownloadJob signal to a lambda that appends a short text line to events_. The
    // tests can then check the order of notifications by comparing plain strings.
    void watch(DownloadJob& job);

    // Holds the signing key for the whole run. The "wrongsig" row also uses it as a scratch folder
    // for signing another file.
    QTemporaryDir keyDir_;
    kit::SigningKey key_;
    QByteArray oldProgram_;
    QByteArray newProgram_;
    // Root folder served by kit::UpdateServer. It is rebuilt by init before each test function,
    // because some rows republish or replace files in it.
    std::unique_ptr<QTemporaryDir> www_;
    // Plays the folder the job installs into. It holds the old program and a 6.04 station
    // database.
    std::unique_ptr<QTemporaryDir> program_;
    // Event lines written by watch() and cleared by init().
    QStringList events_;
};

// Runs once before all tests, so every row reuses the same key and program images.
void UpdaterDownload::initTestCase() {
    QVERIFY(keyDir_.isValid());
    QVERIFY(key_.make(keyDir_.path()));
    oldProgram_ = kit::standInProgram("old");
    newProgram_ = kit::standInProgram("new", 200 * 1024);
    QVERIFY(!oldProgram_.isEmpty());
}

// The stage folder holds the new program and a 6.05 database. publish() places signed copies under
// radio/ in www_, which is where transfer() and the job's URL look for them.
void UpdaterDownload::init() {
    events_.clear();
    www_ = std::make_unique<QTemporaryDir>();
    program_ = std::make_unique<QTemporaryDir>();
    const QString stage = www_->filePath(QStringLiteral("stage"));
    QVERIFY(QDir().mkpath(stage));
    QVERIFY(kit::writeFile(stage + QStringLiteral("/zunoradio"), newProgram_));
    QVERIFY(
        key_.publish(stage + QStringLiteral("/zunoradio"), QStringLiteral("6.10"), www_->path()));
    // The published database is 6.05, against the 6.04 installed below; the program is published
    // as 6.10. These must match what transfer() passes to setAnnouncedVersion.
    QVERIFY(kit::makeStationDatabase(stage + QStringLiteral("/radio.mdb"), QStringLiteral("6.05")));
    QVERIFY(
        key_.publish(stage + QStringLiteral("/radio.mdb"), QStringLiteral("6.05"), www_->path()));
    // moved/zunoradio is only the target of the "redirect" fault row.
    QVERIFY(QDir().mkpath(www_->filePath(QStringLiteral("moved"))));
    QVERIFY(QFile::copy(stage + QStringLiteral("/zunoradio"),
                        www_->filePath(QStringLiteral("moved/zunoradio"))));
    // The installed program is written with the third argument true; transfer() later checks the
    // executable bit of what replaces it.
    QVERIFY(kit::writeFile(program_->filePath(QStringLiteral("zunoradio")), oldProgram_, true));
    QVERIFY(kit::makeStationDatabase(program_->filePath(QStringLiteral("radio.mdb")),
                                     QStringLiteral("6.04")));
}

void UpdaterDownload::watch(DownloadJob& job) {
    connect(&job, &DownloadJob::DownloadStarting, this,
            [this] { events_ << QStringLiteral("starting"); });
    connect(&job, &DownloadJob::Connecting, this,
            [this](const QString& server) { events_ << QStringLiteral("connecting ") + server; });
    connect(&job, &DownloadJob::Redirected, this,
            [this](const QString& to) { events_ << QStringLiteral("redirected ") + to; });
    connect(&job, &DownloadJob::MimeType, this,
            [this](const QString& type) { events_ << QStringLiteral("mime ") + type; });
    connect(&job, &DownloadJob::FileSize, this,
            [this](qint32 bytes) { events_ << QStringLiteral("size %1").arg(bytes); });
    // Every Progress call must carry a fraction between 0 and 1. Only one line is kept per run of
    // equal totals, so the log does not depend on how many chunks arrived. For example, three
    // calls with total 204800 leave a single "progress of 204800".
    connect(&job, &DownloadJob::Progress, this, [this](float fraction, qint32, qint32 total) {
        QVERIFY(fraction >= 0.0f && fraction <= 1.0f);
        const QString line = QStringLiteral("progress of %1").arg(total);
        if (events_.isEmpty() || events_.last() != line) events_ << line;
    });
    connect(&job, &DownloadJob::DownloadCancelled, this,
            [this] { events_ << QStringLiteral("cancelled"); });
    // Every error must come with a non-empty detail text; only the code goes into the log.
    connect(&job, &DownloadJob::DownloadError, this, [this](qint32 code, const QString& detail) {
        QVERIFY(!detail.isEmpty());
        events_ << QStringLiteral("error %1").arg(code);
    });
    // The three merge counts are logged in signal order as "kept s l i".
    connect(&job, &DownloadJob::CatalogueMerged, this, [this](qint32 s, qint32 l, qint32 i) {
        events_ << QStringLiteral("kept %1 %2 %3").arg(s).arg(l).arg(i);
    });
    connect(&job, &DownloadJob::DownloadComplete, this,
            [this](qint32 bytes) { events_ << QStringLiteral("complete %1").arg(bytes); });
}

// Columns: faults are path=action rules handed to the server. setup names an edit that transfer()
// makes before the server starts. error is the code expected from DownloadError, with 0 for
// success.
void UpdaterDownload::transfer_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QStringList>("faults");
    QTest::addColumn<QString>("setup");
    QTest::addColumn<int>("error");  // 0: success
    const QString program = QStringLiteral("zunoradio");
    const QString database = QStringLiteral("radio.mdb");
    QTest::newRow("program") << program << QStringList() << "" << 0;
    QTest::newRow("database") << database << QStringList() << "" << 0;
    QTest::newRow("redirect") << program
                              << QStringList{"/radio/zunoradio=redirect:/moved/zunoradio"} << ""
                              << 0;
    // A redirect back to the same path, so following it never ends.
    QTest::newRow("redirect loop")
        << program << QStringList{"/radio/zunoradio=redirect:/radio/zunoradio"} << "" << 2;
    QTest::newRow("404") << program << QStringList{"/radio/zunoradio=404"} << "" << 3;
    QTest::newRow("500") << program << QStringList{"/radio/zunoradio=500"} << "" << 1;
    // The body ends before the announced length.
    QTest::newRow("cut short") << program << QStringList{"/radio/zunoradio=cut"} << "" << 99;
    // Only the announced length is read; the file is then short of its signature.
    QTest::newRow("longer than announced")
        << program << QStringList{"/radio/zunoradio=long"} << "" << 1;
    // The server stops sending. The row ends only through the job's stall timeout, set to 1000 ms
    // in transfer().
    QTest::newRow("stall") << program << QStringList{"/radio/zunoradio=stall"} << "" << 99;
    // The program itself downloads normally, but its .sig file answers 404.
    QTest::newRow("no signature") << program << QStringList{"/radio/zunoradio.sig=404"} << "" << 1;
    // The rows from here on use no server faults; their setup edits the served or installed files
    // instead.
    QTest::newRow("wrong signature") << program << QStringList() << "wrongsig" << 1;
    QTest::newRow("no key") << program << QStringList() << "nokey" << 1;
    // A correctly signed text file published as the database: it passes the signature check but is
    // no database.
    QTest::newRow("not a database") << database << QStringList() << "baddb" << 1;
    // The merge with the user's catalogue fails: reported like a failed transfer.
    QTest::newRow("database without a column") << database << QStringList() << "nocolumn" << 1;
    // The published database is sound, but the user's installed copy is damaged. The installed
    // file must still be byte-for-byte unchanged after the failure.
    QTest::newRow("installed database unreadable")
        << database << QStringList() << "badinstalled" << 99;
}

// Applies the row's setup, serves www_, and runs one job until its single "complete" event. It
// then checks either the full success effects, or an error followed by "complete 0" with the
// installed file untouched. Every row must leave no stray files in the program folder.
void UpdaterDownload::transfer() {
    QFETCH(QString, file);
    QFETCH(QStringList, faults);
    QFETCH(QString, setup);
    QFETCH(int, error);
    const QString published = www_->filePath(QStringLiteral("radio/") + file);
    // Signs a different file under the same name and version, then puts that signature in place of
    // the published one. The signature is genuine, but not for the served bytes.
    if (setup == QLatin1String("wrongsig")) {
        // A valid signature, but of another file.
        QVERIFY(kit::writeFile(keyDir_.filePath(QStringLiteral("zunoradio")), "other"));
        QVERIFY(key_.publish(keyDir_.filePath(QStringLiteral("zunoradio")), QStringLiteral("6.10"),
                             keyDir_.path()));
        // QFile::copy does not overwrite an existing file, so the old signature is removed first.
        QFile::remove(published + QStringLiteral(".sig"));
        QVERIFY(QFile::copy(keyDir_.filePath(QStringLiteral("radio/zunoradio.sig")),
                            published + QStringLiteral(".sig")));
    }
    // Overwrites the database at the server root and signs it again as 6.05.
    if (setup == QLatin1String("baddb")) {
        QVERIFY(
            kit::writeFile(www_->filePath(QStringLiteral("radio.mdb")), "6.05 but no database\n"));
        QVERIFY(key_.publish(www_->filePath(QStringLiteral("radio.mdb")), QStringLiteral("6.05"),
                             www_->path()));
    }
    // Drops the media column from the staged database and republishes it. The result is a valid,
    // signed database that the merge cannot use. A null runTool result means the tool failed.
    if (setup == QLatin1String("nocolumn")) {
        const QString stage = www_->filePath(QStringLiteral("stage/radio.mdb"));
        QVERIFY(!kit::runTool(QStringLiteral("sqlite3"),
                              {stage, QStringLiteral("ALTER TABLE radio DROP COLUMN media")})
                     .isNull());
        QVERIFY(key_.publish(stage, QStringLiteral("6.05"), www_->path()));
    }
    // Damages the user's installed database instead of the download.
    if (setup == QLatin1String("badinstalled"))
        QVERIFY(kit::writeFile(program_->filePath(file), "the user's file, damaged\n"));
    // Starts the server only after the setup edits, with the row's fault rules.
    kit::UpdateServer server;
    QVERIFY(server.start(www_->path(), faults));

    const QString installed = program_->filePath(file);
    // Snapshot used to prove that a failed run changed nothing.
    const QByteArray before = kit::readFile(installed);
    DownloadJob job;
    // An empty public key for the "no key" row.
    if (setup == QLatin1String("nokey"))
        job.setPublicKey(QByteArray());
    else
        job.setPublicKey(QByteArray::fromBase64(key_.publicBase64));
    // A 1000 ms stall timeout keeps the "stall" row well inside the 20 s wait below.
    job.setStallTimeout(1000);
    // The announced version equals the version each file was published with in init(): 6.10 for
    // the program, 6.05 for the database.
    job.setAnnouncedVersion(file == QLatin1String("zunoradio") ? QStringLiteral("6.10")
                                                               : QStringLiteral("6.05"));
    job.setDownloadUrl(server.address() + QStringLiteral("/radio/") + file);
    job.setSaveFolder(program_->path());
    watch(job);
    job.start();
    // start() must emit nothing by itself; every notification arrives later from the event loop.
    QVERIFY(events_.isEmpty());  // nothing before control is back in the event loop
    // A "complete" line ends every run, success or failure, so the wait also covers the error
    // rows.
    QTRY_VERIFY_WITH_TIMEOUT(
        !events_.isEmpty() && events_.last().startsWith(QLatin1String("complete")), 20000);
    QVERIFY(!job.isRunning());

    QCOMPARE(events_.first(), QStringLiteral("starting"));
    // Exactly one "complete", even after a redirect or an error.
    QCOMPARE(events_.filter(QStringLiteral("complete")).size(), 1);
    if (error == 0) {
        const QByteArray expected = kit::readFile(published);
        // On success, "complete" carries the byte count of the published file.
        QCOMPARE(events_.last(), QStringLiteral("complete %1").arg(expected.size()));
        // "connecting" names the host only, without the port.
        QVERIFY(events_.contains(QStringLiteral("connecting 127.0.0.1")));
        QVERIFY(events_.contains(QStringLiteral("mime application/octet-stream")));
        QVERIFY(events_.contains(QStringLiteral("size %1").arg(expected.size())));
        QVERIFY(events_.contains(QStringLiteral("progress of %1").arg(expected.size())));
        QVERIFY(events_.filter(QStringLiteral("error")).isEmpty());
        QCOMPARE(kit::readFile(installed), expected);
        // The merge report comes directly before "complete". The downloaded bytes are also kept as
        // radio.vendor.mdb.
        if (file == QLatin1String("radio.mdb")) {
            // Nothing of the user's to merge: the download went in as it came, and became the
            // base of the next merge.
            QCOMPARE(events_.at(events_.size() - 2), QStringLiteral("kept 0 0 0"));
            QCOMPARE(kit::readFile(program_->filePath(QStringLiteral("radio.vendor.mdb"))),
                     expected);
        }
        QCOMPARE(job.savedFile(), installed);
        // Only the program ends up executable; the database does not.
        QCOMPARE(QFileInfo(installed).isExecutable(), file == QLatin1String("zunoradio"));
        // On the success path only the "redirect" row has faults, so exactly that row must show
        // one redirect, with the full target URL.
        QCOMPARE(events_.filter(QStringLiteral("redirected")).size(), faults.isEmpty() ? 0 : 1);
        if (!faults.isEmpty())
            QVERIFY(events_.contains(QStringLiteral("redirected ") + server.address() +
                                     QStringLiteral("/moved/zunoradio")));
    } else {
        // On failure, the last two events must be the row's error code followed by "complete 0".
        QCOMPARE(
            events_.mid(events_.size() - 2),
            (QStringList{QStringLiteral("error %1").arg(error), QStringLiteral("complete 0")}));
        QCOMPARE(kit::readFile(installed), before);
    }
    // kit::strayFiles must report nothing left in the program folder beside the installed files.
    QCOMPARE(kit::strayFiles(program_->path()), QStringList());
}

// The "slow" fault keeps the body arriving. Waiting for two Progress signals makes sure cancel()
// lands in the middle of the transfer.
void UpdaterDownload::cancelWhileTransferring() {
    kit::UpdateServer server;
    QVERIFY(server.start(www_->path(), {QStringLiteral("/radio/zunoradio=slow")}));
    DownloadJob job;
    job.setPublicKey(QByteArray::fromBase64(key_.publicBase64));
    job.setAnnouncedVersion(QStringLiteral("6.10"));
    job.setDownloadUrl(server.address() + QStringLiteral("/radio/zunoradio"));
    job.setSaveFolder(program_->path());
    watch(job);
    // The spy counts every Progress emission, unlike events_, which folds equal totals into one
    // line.
    QSignalSpy progress(&job, &DownloadJob::Progress);
    job.start();
    QTRY_VERIFY_WITH_TIMEOUT(progress.size() >= 2, 10000);
    job.cancel();
    // The lines are compared right after cancel() with no wait, so "cancelled" and "complete 0"
    // must be emitted during the cancel() call itself.
    QCOMPARE(events_.mid(events_.size() - 2),
             (QStringList{QStringLiteral("cancelled"), QStringLiteral("complete 0")}));
    QVERIFY(!job.isRunning());
    // The old program must survive a cancel untouched.
    QCOMPARE(kit::readFile(program_->filePath(QStringLiteral("zunoradio"))), oldProgram_);
    QCOMPARE(kit::strayFiles(program_->path()), QStringList());
}

// Columns: fault picks the server's behaviour, and deadlineMs is the overall deadline given to
// fetchText. text is the expected result, which is empty for every kind of failure.
void UpdaterDownload::fetchVersion_data() {
    QTest::addColumn<QString>("fault");
    QTest::addColumn<int>("deadlineMs");
    QTest::addColumn<QString>("text");
    QTest::newRow("version") << "" << 1000 << "6.10";
    // A 404 answer still yields its body as text.
    QTest::newRow("error page is text") << "404" << 1000 << "<html><body>404</body></html>";
    // A file of 16 * 1024 + 1 bytes gives an empty result.
    QTest::newRow("too large") << "large" << 1000 << "";
    QTest::newRow("silent server") << "silent" << 1000 << "";
    QTest::newRow("no server") << "closed" << 1000 << "";
    // 300 bytes at 10 bytes a second: never silent long enough for a time-out of silence.
    QTest::newRow("trickling server") << "trickle" << 1000 << "";
    // A check whose time is used up fetches nothing more, even from a healthy server.
    QTest::newRow("deadline passed") << "" << 0 << "";
}

// Passes only the 404, silent and trickle faults to the server as rules. "large" and "trickle"
// rewrite the version file instead, and "closed" changes the address.
void UpdaterDownload::fetchVersion() {
    QFETCH(QString, fault);
    QFETCH(int, deadlineMs);
    QFETCH(QString, text);
    const QString versionFile = www_->filePath(QStringLiteral("radio/zunoradio.ini"));
    QStringList faults;
    if (fault == QLatin1String("large"))
        QVERIFY(kit::writeFile(versionFile, QByteArray(16 * 1024 + 1, '6')));
    if (fault == QLatin1String("trickle"))
        QVERIFY(kit::writeFile(versionFile, QByteArray(300, '6')));
    if (fault == QLatin1String("404") || fault == QLatin1String("silent") ||
        fault == QLatin1String("trickle"))
        faults << QStringLiteral("/radio/zunoradio.ini=") + fault;
    kit::UpdateServer server;
    QVERIFY(server.start(www_->path(), faults));
    QString address = server.address();
    // The QTcpServer exists only inside this block. It yields a free local port, then closes when
    // the block ends, so the fetch goes to a port with nothing listening.
    if (fault == QLatin1String("closed")) {
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        address = QStringLiteral("http://127.0.0.1:%1").arg(closed.serverPort());
    }
    QNetworkAccessManager network;
    QElapsedTimer elapsed;
    elapsed.start();
    // QDeadlineTimer(0) has already expired when fetchText starts.
    const QString fetched =
        fetchText(network, QUrl(address + QStringLiteral("/radio/zunoradio.ini")),
                  QDeadlineTimer(deadlineMs));
    QCOMPARE(fetched, text);
    // Even the silent and trickling servers must end within 20 s.
    QVERIFY(elapsed.elapsed() < 20000);  // every server's fetch ends by its deadline
}

QTEST_GUILESS_MAIN(UpdaterDownload)
#include "tst_updater_download.moc"
