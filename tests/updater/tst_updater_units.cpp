// The updater's logic units on temporary folders: size texts, version comparison, profile
// reading, the signed release check, the program and station database checks, the
// backup/replace/restore steps, and the sweep of partial downloads.
#include <sys/stat.h>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTest>

#include "modcommon.h"
#include "partialdownload.h"
#include "programcheck.h"
#include "releasestatement.h"
#include "sizetext.h"
#include "stationcheck.h"
#include "updatefolder.h"
#include "updatetestkit.h"
#include "versiontext.h"

// Calls the updater's units directly on files in a fresh QTemporaryDir per test. Only the signing
// key is shared between tests.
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
    void release_data();
    void release();
    void programForThisMachine_data();
    void programForThisMachine();
    void stationDatabase_data();
    void stationDatabase();
    void backupKeepsInstalledFile();
    void installThenRestore();
    void restoreWithoutInstall();
    void failedStepsKeepInstalledFile();
    void partialFileNames_data();
    void partialFileNames();
    void removePartialFiles();

private:
    // Made once in initTestCase; only the release rows use it.
    QTemporaryDir keyDir_;
    kit::SigningKey key_;
};

void UpdaterUnits::initTestCase() {
    QVERIFY(keyDir_.isValid());
    QVERIFY(key_.make(keyDir_.path()));
}

// The rows set the size text rules. Below 1024 the count is printed with "b". Kilobytes are cut
// down, not rounded: 1048575 / 1024 = 1023.999 gives "1023k". Megabytes show one rounded decimal:
// 1310720 is 1.25M, printed "1.3M". One byte under 512M prints "512M", and 536870912 switches to
// "0.5G". The qint32 maximum prints "2G".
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

// The rows show that comparison is by text, character by character, not by number. "10.0" is not
// newer than "9.0" because '1' sorts before '9'. A longer text with the same start is newer, so
// "6.04\n" beats "6.04". Case counts: "A" is below "a". Any non-empty version is newer than an
// empty one.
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

// The rows set the rules of readini. Section and key names ignore case. Spaces, quotes and the CR
// are trimmed from values, and a value is cut at 254 characters or at a NUL. A missing file or key
// gives the fallback, but a key present with an empty value gives an empty string.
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
    // The literal is split at the NUL so that "4" is not read into the octal escape. The explicit
    // length keeps the bytes after it: 7 for "[Main]\n", 7 for "exever=", 3 for "6.0", 1 for the
    // NUL and 2 for "4\n" make 20.
    QTest::newRow("cut at NUL") << QByteArray(
                                       "[Main]\nexever=6.0\0"
                                       "4\n",
                                       20)
                                << "exever"
                                << ""
                                << "6.0";
    // Empty content means no file is written at all.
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

// Rows: the result is the text before the first NUL, or the whole text if it has none.
void UpdaterUnits::cutAtNull_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("cut");
    QTest::newRow("none") << "abc"
                          << "abc";
    // The explicit length 5 keeps the NUL and "cd" in the QString.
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

// Only an existing regular file counts. A folder, a missing path and an empty path all give false.
void UpdaterUnits::fileExists() {
    QTemporaryDir dir;
    QVERIFY(kit::writeFile(dir.filePath(QStringLiteral("radio.mdb")), "x"));
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("folder")));
    QVERIFY(fileexists(dir.filePath(QStringLiteral("radio.mdb"))));
    QVERIFY(!fileexists(dir.filePath(QStringLiteral("folder"))));
    QVERIFY(!fileexists(dir.filePath(QStringLiteral("missing"))));
    QVERIFY(!fileexists(QString()));
}

// Columns: the name and version the file is signed under, an edit made afterwards, the version the
// check is told to expect, and whether checkRelease must accept.
void UpdaterUnits::release_data() {
    QTest::addColumn<QString>("publishedName");
    QTest::addColumn<QString>("publishedVersion");
    QTest::addColumn<QString>("edit");
    QTest::addColumn<QString>("announced");
    QTest::addColumn<bool>("valid");
    const QString program = QStringLiteral("zunoradio");
    QTest::newRow("valid") << program << "6.10"
                           << ""
                           << "6.10" << true;
    // A line break and space inside the base64 are still accepted.
    QTest::newRow("wrapped signature") << program << "6.10"
                                       << "wrap"
                                       << "6.10" << true;
    // The version is compared exactly as signed: line end, CJK characters and percent signs
    // included.
    QTest::newRow("version with a line end") << program << "6.10\n"
                                             << ""
                                             << "6.10\n"
                                             << true;
    QTest::newRow("CJK and percent in the version") << program << "6.10 测试%版"
                                                    << ""
                                                    << "6.10 测试%版" << true;
    // A signed version without the line end does not match an announced one that has it.
    QTest::newRow("line end announced, none signed") << program << "6.10"
                                                     << ""
                                                     << "6.10\n"
                                                     << false;
    // The statement names radio.mdb, but the check expects zunoradio.
    QTest::newRow("signed as the database") << "radio.mdb"
                                            << "6.10"
                                            << ""
                                            << "6.10" << false;
    // A genuine signature of 6.04 cannot pass as the announced 6.10.
    QTest::newRow("older release announced as newer") << program << "6.04"
                                                      << ""
                                                      << "6.10" << false;
    QTest::newRow("one byte of the file changed") << program << "6.10"
                                                  << "flip"
                                                  << "6.10" << false;
    QTest::newRow("file longer") << program << "6.10"
                                 << "append"
                                 << "6.10" << false;
    // The version line is changed to the announced one, so the signature no longer covers the
    // statement.
    QTest::newRow("statement edited to the announced version") << program << "6.04"
                                                               << "tamper"
                                                               << "6.10" << false;
    QTest::newRow("statement without its signature") << program << "6.10"
                                                     << "unsigned"
                                                     << "6.10" << false;
    QTest::newRow("signature cut") << program << "6.10"
                                   << "cut"
                                   << "6.10" << false;
    QTest::newRow("signature not base64") << program << "6.10"
                                          << "garbage"
                                          << "6.10" << false;
    // A raw signature of the file bytes alone, without a statement, must be rejected.
    QTest::newRow("bare signature of the file") << program << "6.10"
                                                << "bare"
                                                << "6.10" << false;
    QTest::newRow("no key") << program << "6.10"
                            << "nokey"
                            << "6.10" << false;
}

// Publishes the bytes "program" under the row's name and version, and checks that the statement
// starts "zunoradio-release 1\nname=<name>\n". It applies the row's edit to the file or statement,
// then runs checkRelease against zunoradio and the announced version.
void UpdaterUnits::release() {
    QFETCH(QString, publishedName);
    QFETCH(QString, publishedVersion);
    QFETCH(QString, edit);
    QFETCH(QString, announced);
    QFETCH(bool, valid);
    QTemporaryDir dir;
    const QString original = dir.filePath(publishedName);
    QVERIFY(kit::writeFile(original, "program"));
    QVERIFY(key_.publish(original, publishedVersion, dir.path()));
    const QString file = dir.filePath(QStringLiteral("radio/") + publishedName);
    QByteArray signature = kit::readFile(file + QStringLiteral(".sig"));
    QVERIFY(signature.startsWith("zunoradio-release 1\nname=" + publishedName.toUtf8() + "\n"));
    // Offset of the first base64 character: the index of "signature=" plus its 10 characters.
    const qsizetype base64 = signature.indexOf("signature=") + 10;
    if (edit == QLatin1String("wrap")) signature.insert(base64 + 40, "\n ");
    // Same length as "program", with one byte changed.
    if (edit == QLatin1String("flip")) QVERIFY(kit::writeFile(file, "progrbm"));
    // The original bytes followed by one extra byte.
    if (edit == QLatin1String("append")) QVERIFY(kit::writeFile(file, "program!"));
    if (edit == QLatin1String("tamper"))
        signature.replace("version=" + publishedVersion.toUtf8(), "version=" + announced.toUtf8());
    // Cuts the statement just before "signature=", leaving no signature line.
    if (edit == QLatin1String("unsigned")) signature.truncate(base64 - 10);
    // Removes the last 9 bytes, which shortens the base64 text.
    if (edit == QLatin1String("cut")) signature.chop(9);
    // Keeps "signature=" but follows it with text that is not base64.
    if (edit == QLatin1String("garbage")) signature = signature.left(base64) + "%%%%\n";
    // sh -c binds $0 and $1 to the key path and the file, so the paths are never spliced into the
    // command text. -rawin signs the file bytes directly, and base64 -w0 gives one line.
    if (edit == QLatin1String("bare"))
        signature = kit::runTool(QStringLiteral("sh"),
                                 {QStringLiteral("-c"),
                                  QStringLiteral("openssl pkeyutl -sign -inkey \"$0\" -rawin -in "
                                                 "\"$1\" | base64 -w0"),
                                  key_.pemPath, file})
                        .toLatin1();
    const QByteArray key =
        edit == QLatin1String("nokey") ? QByteArray() : QByteArray::fromBase64(key_.publicBase64);
    QString why;
    QCOMPARE(
        updater::checkRelease(file, signature, key, QStringLiteral("zunoradio"), announced, &why),
        valid);
    // why must be filled exactly when the release is rejected.
    QCOMPARE(why.isEmpty(), valid);
}

void UpdaterUnits::programForThisMachine_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("this test program") << "self" << true;
    QTest::newRow("shell script") << "script" << false;
    QTest::newRow("station database") << "database" << false;
    QTest::newRow("empty file") << "empty" << false;
    QTest::newRow("header cut short") << "cut" << false;
    QTest::newRow("other word size") << "class" << false;
    QTest::newRow("other byte order") << "order" << false;
    QTest::newRow("other machine") << "machine" << false;
    QTest::newRow("object file") << "object" << false;
}

// Starts from this test binary's own bytes and edits single bytes of its ELF header. Byte 4 is the
// word-size class (1 or 2), byte 5 the byte order, bytes 16-17 the file type and bytes 18-19 the
// machine.
void UpdaterUnits::programForThisMachine() {
    QFETCH(QString, kind);
    QFETCH(bool, accepted);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("zunoradio"));
    QByteArray program = kit::readFile(QCoreApplication::applicationFilePath());
    // Every offset edited below must exist in the copy.
    QVERIFY(program.size() > 64);
    if (kind == QLatin1String("script")) program = "#!/bin/sh\necho new\n";
    if (kind == QLatin1String("empty")) program.clear();
    // 18 bytes end just before the machine field.
    if (kind == QLatin1String("cut")) program.truncate(18);
    // Swaps class 1 and 2, so the value always differs from the original.
    if (kind == QLatin1String("class")) program[4] = program.at(4) == 2 ? 1 : 2;
    if (kind == QLatin1String("order")) program[5] = program.at(5) == 1 ? 2 : 1;
    // XOR with 0x40 always changes the byte.
    if (kind == QLatin1String("machine")) program[18] = static_cast<char>(program.at(18) ^ 0x40);
    if (kind == QLatin1String("object")) program[16] = 1;  // ET_REL in either byte order
    // The database is also made executable, so it can only be rejected for its content.
    if (kind == QLatin1String("database")) {
        QVERIFY(kit::makeStationDatabase(path, QStringLiteral("6.05")));
        QVERIFY(QFile::setPermissions(path, QFile::permissions(path) | QFile::ExeOwner));
    } else {
        QVERIFY(kit::writeFile(path, program, true));
    }
    QString why;
    QCOMPARE(isProgramForThisMachine(path, &why), accepted);
    QCOMPARE(why.isEmpty(), accepted);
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

// Builds a valid station database, then damages it according to the row: drops a table, or adds
// rows and cuts the file in half. The text and empty rows write no database at all.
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
        // The recursive query inserts 400 stations, each with a field of 300 'u' characters from
        // printf('%.300c', 'u'). That grows the file past eight 4096-byte pages, so halving it
        // cuts into the data.
        if (kind == QLatin1String("truncated"))
            sql << QStringLiteral(
                "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
                "WHERE i < 400) INSERT INTO radio SELECT 'station ' || i, "
                "printf('%.300c', 'u'), 'Realplay', '全部' FROM n");
        // runTool gives a null string when the tool fails.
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

// An existing backup is overwritten with the installed bytes. The installed file keeps its content
// and its executable bit.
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

// Backup, then install, then restore on one UpdateFolder. install moves the partial file onto the
// installed name (true makes it executable) and leaves no partial file. restore puts the backup
// back and removes it.
void UpdaterUnits::installThenRestore() {
    QTemporaryDir dir;
    UpdateFolder folder(dir.path());
    QVERIFY(kit::writeFile(dir.filePath(QStringLiteral("zunoradio")), "old", true));
    QVERIFY(folder.backup(QStringLiteral("zunoradio"), QStringLiteral("zunoradio.bak"), nullptr));
    // The temporary name follows the partial-file pattern tested in partialFileNames.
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

    // The backup name is a folder, so restore fails as well and leaves the installed file
    // unchanged.
    QVERIFY(!folder.restore(QStringLiteral("zunoradio.bak"), QStringLiteral("zunoradio"), &why));
    QCOMPARE(kit::readFile(installed), QByteArray("old"));

    // A non-empty folder now stands at the install target, so install fails and the folder is left
    // in place.
    QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("radio.mdb/in-the-way")));
    const QString temp = dir.filePath(QStringLiteral(".radio.mdb.x.part"));
    QVERIFY(kit::writeFile(temp, "new"));
    QVERIFY(!folder.install(temp, QStringLiteral("radio.mdb"), false, &why));
    QVERIFY(QFileInfo(dir.filePath(QStringLiteral("radio.mdb"))).isDir());
}

// The rows set the pattern. A partial name is a dot, then zunoradio or radio.mdb (either may end
// in .bak), a dot, exactly six letters or digits, and ".part". It may be followed by exactly one
// of -wal, -shm or -journal. Other file names and other endings do not match.
void UpdaterUnits::partialFileNames_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("partial");
    QTest::newRow("program") << ".zunoradio.Ab3xYz.part" << true;
    QTest::newRow("database") << ".radio.mdb.q1W2e3.part" << true;
    QTest::newRow("backup copy") << ".zunoradio.bak.ABCDEF.part" << true;
    QTest::newRow("database backup copy") << ".radio.mdb.bak.abcdef.part" << true;
    QTest::newRow("WAL of a partial database") << ".radio.mdb.q1W2e3.part-wal" << true;
    QTest::newRow("its index") << ".radio.mdb.q1W2e3.part-shm" << true;
    QTest::newRow("its rollback journal") << ".radio.mdb.q1W2e3.part-journal" << true;
    QTest::newRow("another ending after it") << ".radio.mdb.q1W2e3.part-old" << false;
    QTest::newRow("WAL of the installed file") << "radio.mdb-wal" << false;
    QTest::newRow("not hidden") << "zunoradio.Ab3xYz.part" << false;
    QTest::newRow("five letters") << ".zunoradio.Ab3xY.part" << false;
    QTest::newRow("seven letters") << ".zunoradio.Ab3xYz7.part" << false;
    QTest::newRow("not a letter") << ".zunoradio.Ab-xYz.part" << false;
    QTest::newRow("longer ending") << ".zunoradio.Ab3xYz.partial" << false;
    QTest::newRow("more after it") << ".zunoradio.Ab3xYz.part.keep" << false;
    QTest::newRow("another file's name") << ".ver.ini.Ab3xYz.part" << false;
    QTest::newRow("the updater's name") << ".renewer.Ab3xYz.part" << false;
    QTest::newRow("installed file") << "zunoradio" << false;
}

void UpdaterUnits::partialFileNames() {
    QFETCH(QString, name);
    QFETCH(bool, partial);
    QCOMPARE(zuno::isPartialFileName(name), partial);
}

// removePartialFiles must delete only unlocked partial plain files and SQLite side files matching
// the pattern, and return how many it removed. Locked files, their side files, look-alikes,
// folders and symlinks stay.
void UpdaterUnits::removePartialFiles() {
    QTemporaryDir dir;
    QTemporaryDir outside;
    // Left by a writer that died: the names the updater really makes.
    QStringList leftovers;
    for (const QString& name : {QStringLiteral("zunoradio"), QStringLiteral("radio.mdb.bak")}) {
        // Files made from partialFileTemplate must match isPartialFileName; this is checked
        // further down.
        QTemporaryFile file(zuno::partialFileTemplate(dir.path(), name));
        QVERIFY(file.open());
        file.write("partial");
        // Without this, the QTemporaryFile destructor at the end of the loop would delete the
        // file, and it would no longer stand for a writer that died.
        file.setAutoRemove(false);
        leftovers << QFileInfo(file.fileName()).fileName();
    }
    // A transfer in progress: its writer holds the lock.
    auto running = std::make_unique<QTemporaryFile>(
        zuno::partialFileTemplate(dir.path(), QStringLiteral("radio.mdb")));
    QVERIFY(running->open());
    // The lock on the open handle marks the file as in use, so the sweep skips it and its -wal
    // file.
    QVERIFY(zuno::lockPartialFile(running->handle()));
    running->setAutoRemove(false);
    const QString runningName = QFileInfo(running->fileName()).fileName();
    // SQLite's files beside partial databases: of a dead writer's, and of the one at work.
    const QStringList sideLeftovers{leftovers.at(1) + QStringLiteral("-wal"),
                                    leftovers.at(1) + QStringLiteral("-shm"),
                                    QStringLiteral(".radio.mdb.Gone00.part-journal")};
    for (const QString& name : sideLeftovers) QVERIFY(kit::writeFile(dir.filePath(name), "side"));
    const QString runningWal = runningName + QStringLiteral("-wal");
    QVERIFY(kit::writeFile(dir.filePath(runningWal), "side"));
    // The installed database's own WAL must survive.
    QVERIFY(kit::writeFile(dir.filePath(QStringLiteral("radio.mdb-wal")), "keep"));
    // Look-alikes, and the pattern on things that are not plain files.
    const QStringList kept{QStringLiteral("zunoradio.Ab3xYz.part"),
                           QStringLiteral(".zunoradio.Ab3xY.part"),
                           QStringLiteral(".zunoradio.Ab3xYz.partial"),
                           QStringLiteral(".ver.ini.Ab3xYz.part"), QStringLiteral("zunoradio")};
    for (const QString& name : kept) QVERIFY(kit::writeFile(dir.filePath(name), "keep"));
    // Folders and a symlink that match the pattern are not plain files. They are kept, and the
    // link's target outside the folder stays untouched.
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral(".zunoradio.folder.part")));
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral(".radio.mdb.Folder.part")));
    const QString target = outside.filePath(QStringLiteral("target"));
    QVERIFY(kit::writeFile(target, "outside"));
    QVERIFY(QFile::link(target, dir.filePath(QStringLiteral(".zunoradio.Linked.part"))));

    for (const QString& name : leftovers) QVERIFY2(zuno::isPartialFileName(name), qPrintable(name));
    // 2 dead partial files plus 3 side files: 5 removals.
    QCOMPARE(zuno::removePartialFiles(dir.path()), 2 + sideLeftovers.size());
    for (const QString& name : leftovers + sideLeftovers)
        QVERIFY2(!QFile::exists(dir.filePath(name)), qPrintable(name));
    QVERIFY(QFile::exists(dir.filePath(runningName)));
    QVERIFY(QFile::exists(dir.filePath(runningWal)));
    QCOMPARE(kit::readFile(dir.filePath(QStringLiteral("radio.mdb-wal"))), "keep");
    for (const QString& name : kept) QCOMPARE(kit::readFile(dir.filePath(name)), "keep");
    QVERIFY(QFileInfo(dir.filePath(QStringLiteral(".zunoradio.folder.part"))).isDir());
    QVERIFY(QFileInfo(dir.filePath(QStringLiteral(".radio.mdb.Folder.part"))).isDir());
    QVERIFY(QFileInfo(dir.filePath(QStringLiteral(".zunoradio.Linked.part"))).isSymLink());
    QCOMPARE(kit::readFile(target), "outside");

    // Once its writer lets go, it is a leftover like the others.
    running.reset();
    // The second sweep removes exactly the formerly running file and its -wal.
    QCOMPARE(zuno::removePartialFiles(dir.path()), 2);
    QVERIFY(!QFile::exists(dir.filePath(runningName)));
    QVERIFY(!QFile::exists(dir.filePath(runningWal)));
}

QTEST_GUILESS_MAIN(UpdaterUnits)
#include "tst_updater_units.moc"
