// The updater's logic units on temporary folders: size texts, version comparison, profile
// reading, the signature check, the station database check and the backup/replace/restore steps.
#include <sys/stat.h>
#include <QTemporaryDir>
#include <QTest>

#include "modcommon.h"
#include "signature.h"
#include "sizetext.h"
#include "stationcheck.h"
#include "updatefolder.h"
#include "updatetestkit.h"
#include "versiontext.h"

class UpdaterUnits : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void sizeText_data();
    void sizeText();
    void versionComparison_data();
    void versionComparison();
    void readIni_data();
    void readIni();
    void cutAtNull_data();
    void cutAtNull();
    void fileExists();
    void signature_data();
    void signature();
    void stationDatabase_data();
    void stationDatabase();
    void backupKeepsInstalledFile();
    void installThenRestore();
    void restoreWithoutInstall();
    void failedStepsKeepInstalledFile();

private:
    QTemporaryDir keyDir_;
    kit::SigningKey key_;
};

void UpdaterUnits::initTestCase() {
    QVERIFY(keyDir_.isValid());
    QVERIFY(key_.make(keyDir_.path()));
}

void UpdaterUnits::sizeText_data() {
    QTest::addColumn<qint32>("bytes");
    QTest::addColumn<QString>("text");
    QTest::newRow("0") << 0 << "0b";
    QTest::newRow("1023") << 1023 << "1023b";
    QTest::newRow("1024") << 1024 << "1k";
    QTest::newRow("1048575") << 1048575 << "1023k";
    QTest::newRow("1048576") << 1048576 << "1M";
    QTest::newRow("1.5M") << 1572864 << "1.5M";
    QTest::newRow("1.25M rounds up") << 1310720 << "1.3M";
    QTest::newRow("10M") << 10485760 << "10M";
    QTest::newRow("just under 0.5G") << 536870911 << "512M";
    QTest::newRow("0.5G") << 536870912 << "0.5G";
    QTest::newRow("largest") << 2147483647 << "2G";
}

void UpdaterUnits::sizeText() {
    QFETCH(qint32, bytes);
    QFETCH(QString, text);
    QCOMPARE(sizetext(bytes), text);
}

void UpdaterUnits::versionComparison_data() {
    QTest::addColumn<QString>("published");
    QTest::addColumn<QString>("installed");
    QTest::addColumn<bool>("newer");
    QTest::newRow("equal") << "6.04"
                           << "6.04" << false;
    QTest::newRow("6.10 after 6.04") << "6.10"
                                     << "6.04" << true;
    QTest::newRow("older") << "6.03"
                           << "6.04" << false;
    QTest::newRow("10.0 before 9.0") << "10.0"
                                     << "9.0" << false;
    QTest::newRow("anything after empty") << "6.04"
                                          << "" << true;
    QTest::newRow("empty after nothing") << ""
                                         << "" << false;
    QTest::newRow("trailing line end is newer") << "6.04\n"
                                                << "6.04" << true;
    QTest::newRow("prefix is smaller") << "6.04"
                                       << "6.04a" << false;
    QTest::newRow("case counts") << "A"
                                 << "a" << false;
}

void UpdaterUnits::versionComparison() {
    QFETCH(QString, published);
    QFETCH(QString, installed);
    QFETCH(bool, newer);
    QCOMPARE(isNewerVersion(published, installed), newer);
}

void UpdaterUnits::readIni_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("fallback");
    QTest::addColumn<QString>("value");
    const QByteArray usual = "[Main]\nexever=6.04\nmdbver=2008.1\n";
    QTest::newRow("value") << usual << "exever"
                           << ""
                           << "6.04";
    QTest::newRow("second key") << usual << "mdbver"
                                << ""
                                << "2008.1";
    QTest::newRow("names ignore case") << QByteArray("[MAIN]\nExeVer=6.04\n") << "exever"
                                       << ""
                                       << "6.04";
    QTest::newRow("blanks and quotes")
        << QByteArray("[Main]\n  exever =  \"6.04\"  \r\n") << "exever"
        << ""
        << "6.04";
    QTest::newRow("missing key gives default") << usual << "other"
                                               << "x"
                                               << "x";
    QTest::newRow("missing key, empty default") << usual << "other"
                                                << ""
                                                << "";
    QTest::newRow("other section ignored")
        << QByteArray("[Old]\nexever=1\n[Main]\nmdbver=2\n") << "exever"
        << "d"
        << "d";
    QTest::newRow("empty value") << QByteArray("[Main]\nexever=\n") << "exever"
                                 << "d"
                                 << "";
    QTest::newRow("cut to 254") << QByteArray("[Main]\nexever=" + QByteArray(300, 'v') + "\n")
                                << "exever"
                                << "" << QString(254, QLatin1Char('v'));
    QTest::newRow("cut at NUL") << QByteArray(
                                       "[Main]\nexever=6.0\0"
                                       "4\n",
                                       20)
                                << "exever"
                                << ""
                                << "6.0";
    QTest::newRow("no file") << QByteArray() << "exever"
                             << "d"
                             << "d";
}

void UpdaterUnits::readIni() {
    QFETCH(QByteArray, content);
    QFETCH(QString, key);
    QFETCH(QString, fallback);
    QFETCH(QString, value);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("ver.ini"));
    if (!content.isEmpty()) QVERIFY(kit::writeFile(path, content));
    QCOMPARE(readini(path, QStringLiteral("Main"), key, fallback), value);
}

void UpdaterUnits::cutAtNull_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("cut");
    QTest::newRow("none") << "abc"
                          << "abc";
    QTest::newRow("middle") << QString::fromUtf16(u"ab\0cd", 5) << "ab";
    QTest::newRow("first") << QString(QChar(u'\0')) << "";
    QTest::newRow("empty") << ""
                           << "";
}

void UpdaterUnits::cutAtNull() {
    QFETCH(QString, text);
    QFETCH(QString, cut);
    QCOMPARE(cutatnull(text), cut);
}

void UpdaterUnits::fileExists() {
    QTemporaryDir dir;
    QVERIFY(kit::writeFile(dir.filePath(QStringLiteral("radio.mdb")), "x"));
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("folder")));
    QVERIFY(fileexists(dir.filePath(QStringLiteral("radio.mdb"))));
    QVERIFY(!fileexists(dir.filePath(QStringLiteral("folder"))));
    QVERIFY(!fileexists(dir.filePath(QStringLiteral("missing"))));
    QVERIFY(!fileexists(QString()));
}

void UpdaterUnits::signature_data() {
    QTest::addColumn<QByteArray>("original");
    QTest::addColumn<QByteArray>("checked");
    QTest::addColumn<QString>("signatureEdit");
    QTest::addColumn<bool>("withKey");
    QTest::addColumn<bool>("valid");
    QTest::newRow("valid") << QByteArray("program") << QByteArray("program") << "" << true << true;
    QTest::newRow("wrapped base64")
        << QByteArray("program") << QByteArray("program") << "wrap" << true << true;
    QTest::newRow("one byte changed")
        << QByteArray("program") << QByteArray("progrbm") << "" << true << false;
    QTest::newRow("cut signature")
        << QByteArray("program") << QByteArray("program") << "cut" << true << false;
    QTest::newRow("not base64") << QByteArray("program") << QByteArray("program") << "garbage"
                                << true << false;
    QTest::newRow("no key") << QByteArray("program") << QByteArray("program") << "" << false
                            << false;
}

void UpdaterUnits::signature() {
    QFETCH(QByteArray, original);
    QFETCH(QByteArray, checked);
    QFETCH(QString, signatureEdit);
    QFETCH(bool, withKey);
    QFETCH(bool, valid);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("zunoradio"));
    QVERIFY(kit::writeFile(file, original));
    QVERIFY(key_.publish(file, QStringLiteral("1"), dir.path()));
    QByteArray signature = kit::readFile(dir.filePath(QStringLiteral("radio/zunoradio.sig")));
    QCOMPARE(signature.size(), 88);
    if (signatureEdit == QLatin1String("wrap")) signature.insert(64, "\n").append("\n");
    if (signatureEdit == QLatin1String("cut")) signature.chop(8);
    if (signatureEdit == QLatin1String("garbage")) signature = "%%%%";
    QVERIFY(kit::writeFile(file, checked));
    const QByteArray key = withKey ? QByteArray::fromBase64(key_.publicBase64) : QByteArray();
    QString why;
    QCOMPARE(updater::verifyFileSignature(file, signature, key, &why), valid);
    QCOMPARE(why.isEmpty(), valid);
}

void UpdaterUnits::stationDatabase_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("catalogue") << "good" << true;
    QTest::newRow("table missing") << "notime" << false;
    QTest::newRow("text file") << "text" << false;
    QTest::newRow("empty file") << "empty" << false;
    QTest::newRow("cut in half") << "truncated" << false;
}

void UpdaterUnits::stationDatabase() {
    QFETCH(QString, kind);
    QFETCH(bool, accepted);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("radio.mdb"));
    if (kind == QLatin1String("text")) {
        QVERIFY(kit::writeFile(path, "6.04 is not a database\n"));
    } else if (kind == QLatin1String("empty")) {
        QVERIFY(kit::writeFile(path, QByteArray()));
    } else {
        QVERIFY(kit::makeStationDatabase(path, QStringLiteral("6.05")));
        QStringList sql;
        if (kind == QLatin1String("notime")) sql << QStringLiteral("DROP TABLE time");
        if (kind == QLatin1String("truncated"))
            sql << QStringLiteral(
                "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
                "WHERE i < 400) INSERT INTO radio SELECT 'station ' || i, "
                "printf('%.300c', 'u'), 'Realplay', '全部' FROM n");
        for (const QString& statement : sql)
            QVERIFY(!kit::runTool(QStringLiteral("sqlite3"), {path, statement}).isNull());
        if (kind == QLatin1String("truncated")) {
            QFile file(path);
            QVERIFY(file.size() > 8 * 4096);
            QVERIFY(file.resize(file.size() / 2));
        }
    }
    QString why;
    QCOMPARE(checkStationDatabase(path, &why), accepted);
    QCOMPARE(why.isEmpty(), accepted);
    // Checking never writes: the file is as it was (no journal, no change of size).
    QVERIFY(!QFile::exists(path + QStringLiteral("-journal")));
}

void UpdaterUnits::backupKeepsInstalledFile() {
    QTemporaryDir dir;
    QVERIFY(kit::writeFile(dir.filePath(QStringLiteral("zunoradio")), "old", true));
    QVERIFY(kit::writeFile(dir.filePath(QStringLiteral("zunoradio.bak")), "older"));
    QString why;
    QVERIFY2(UpdateFolder(dir.path())
                 .backup(QStringLiteral("zunoradio"), QStringLiteral("zunoradio.bak"), &why),
             qPrintable(why));
    QCOMPARE(kit::readFile(dir.filePath(QStringLiteral("zunoradio"))), QByteArray("old"));
    QCOMPARE(kit::readFile(dir.filePath(QStringLiteral("zunoradio.bak"))), QByteArray("old"));
    QVERIFY(QFileInfo(dir.filePath(QStringLiteral("zunoradio"))).isExecutable());
    QVERIFY(kit::strayFiles(dir.path()).isEmpty());
}

void UpdaterUnits::installThenRestore() {
    QTemporaryDir dir;
    UpdateFolder folder(dir.path());
    QVERIFY(kit::writeFile(dir.filePath(QStringLiteral("zunoradio")), "old", true));
    QVERIFY(folder.backup(QStringLiteral("zunoradio"), QStringLiteral("zunoradio.bak"), nullptr));
    const QString temp = dir.filePath(QStringLiteral(".zunoradio.x.part"));
    QVERIFY(kit::writeFile(temp, "new"));
    QString why;
    QVERIFY2(folder.install(temp, QStringLiteral("zunoradio"), true, &why), qPrintable(why));
    QCOMPARE(kit::readFile(dir.filePath(QStringLiteral("zunoradio"))), QByteArray("new"));
    QVERIFY(QFileInfo(dir.filePath(QStringLiteral("zunoradio"))).isExecutable());
    QCOMPARE(kit::readFile(dir.filePath(QStringLiteral("zunoradio.bak"))), QByteArray("old"));
    QVERIFY(!QFile::exists(temp));

    QVERIFY2(folder.restore(QStringLiteral("zunoradio.bak"), QStringLiteral("zunoradio"), &why),
             qPrintable(why));
    QCOMPARE(kit::readFile(dir.filePath(QStringLiteral("zunoradio"))), QByteArray("old"));
    QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("zunoradio.bak"))));
}

void UpdaterUnits::restoreWithoutInstall() {
    // A download that failed replaced nothing; the restore leaves the old file, and no backup.
    QTemporaryDir dir;
    UpdateFolder folder(dir.path());
    QVERIFY(kit::writeFile(dir.filePath(QStringLiteral("radio.mdb")), "old"));
    QVERIFY(folder.backup(QStringLiteral("radio.mdb"), QStringLiteral("radio.mdb.bak"), nullptr));
    QVERIFY(folder.restore(QStringLiteral("radio.mdb.bak"), QStringLiteral("radio.mdb"), nullptr));
    QCOMPARE(kit::readFile(dir.filePath(QStringLiteral("radio.mdb"))), QByteArray("old"));
    QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("radio.mdb.bak"))));
    // Without a backup the restore fails and keeps the installed file.
    QString why;
    QVERIFY(!folder.restore(QStringLiteral("radio.mdb.bak"), QStringLiteral("radio.mdb"), &why));
    QVERIFY(!why.isEmpty());
    QCOMPARE(kit::readFile(dir.filePath(QStringLiteral("radio.mdb"))), QByteArray("old"));
}

void UpdaterUnits::failedStepsKeepInstalledFile() {
    // Folders standing where files should be make deletes and renames fail even for root.
    QTemporaryDir dir;
    UpdateFolder folder(dir.path());
    const QString installed = dir.filePath(QStringLiteral("zunoradio"));
    QVERIFY(kit::writeFile(installed, "old", true));
    QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("zunoradio.bak/in-the-way")));
    QString why;
    QVERIFY(!folder.backup(QStringLiteral("zunoradio"), QStringLiteral("zunoradio.bak"), &why));
    QVERIFY(!why.isEmpty());
    QCOMPARE(kit::readFile(installed), QByteArray("old"));

    QVERIFY(!folder.restore(QStringLiteral("zunoradio.bak"), QStringLiteral("zunoradio"), &why));
    QCOMPARE(kit::readFile(installed), QByteArray("old"));

    QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("radio.mdb/in-the-way")));
    const QString temp = dir.filePath(QStringLiteral(".radio.mdb.x.part"));
    QVERIFY(kit::writeFile(temp, "new"));
    QVERIFY(!folder.install(temp, QStringLiteral("radio.mdb"), false, &why));
    QVERIFY(QFileInfo(dir.filePath(QStringLiteral("radio.mdb"))).isDir());
}

QTEST_GUILESS_MAIN(UpdaterUnits)
#include "tst_updater_units.moc"
