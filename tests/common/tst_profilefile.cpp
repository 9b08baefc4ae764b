// The profile file behind "ver.ini", shared by both programs: the writer creates what is
// missing, replaces a value and keeps the rest; what it writes, the reader finds.
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include "fullfilesystem.h"
#include "profilefile.h"

class TestProfileFile : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void writesOneValueKeepingTheRest_data() {
        QTest::addColumn<QByteArray>("before");  // "<none>": no file
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QByteArray>("after");

        QTest::newRow("no file") << QByteArray("<none>") << "exever"
                                 << "6.04" << QByteArray("[Main]\nexever=6.04\n");
        QTest::newRow("empty file") << QByteArray() << "exever"
                                    << "6.04" << QByteArray("[Main]\nexever=6.04\n");
        QTest::newRow("other section kept")
            << QByteArray("[Other]\na=1\n") << "mdbver"
            << "2.0" << QByteArray("[Other]\na=1\n[Main]\nmdbver=2.0\n");
        QTest::newRow("value replaced, case-insensitive names")
            << QByteArray("[main]\nEXEVER=5.0\nmdbver=1\n") << "exever"
            << "6.04" << QByteArray("[main]\nexever=6.04\nmdbver=1\n");
        QTest::newRow("key added to the section, not after the next one")
            << QByteArray("[Main]\nexever=6.04\n\n[Other]\nb=2\n") << "mdbver"
            << "1.0" << QByteArray("[Main]\nexever=6.04\nmdbver=1.0\n\n[Other]\nb=2\n");
        QTest::newRow("CRLF file stays CRLF, comments kept")
            << QByteArray("; note\r\n[Main]\r\nmdbver=1\r\n") << "mdbver"
            << "" << QByteArray("; note\r\n[Main]\r\nmdbver=\r\n");
        QTest::newRow("Chinese value") << QByteArray("[Main]\n") << "mdbver"
                                       << "二〇二六" << QByteArray("[Main]\nmdbver=二〇二六\n");
        // Text in another 8-bit encoding (GBK here) is not UTF-8: its lines stay byte for byte.
        QTest::newRow("GBK comment and value kept as bytes")
            << QByteArray("; \xD6\xD0\xCE\xC4\n[Main]\nname=\xD6\xD0\nmdbver=1\n") << "mdbver"
            << "2" << QByteArray("; \xD6\xD0\xCE\xC4\n[Main]\nname=\xD6\xD0\nmdbver=2\n");
        // A UTF-8 byte-order mark does not hide the first section; it is not written back.
        QTest::newRow("byte-order mark read over")
            << QByteArray("\xEF\xBB\xBF[Main]\r\nexever=6.03\r\n") << "exever"
            << "6.04" << QByteArray("[Main]\r\nexever=6.04\r\n");
        QTest::newRow("mixed endings become CRLF")
            << QByteArray("[Main]\r\nexever=6.04\n[X]\na=1") << "mdbver"
            << "1" << QByteArray("[Main]\r\nexever=6.04\r\nmdbver=1\r\n[X]\r\na=1\r\n");
        const QByteArray withNul = QByteArray("[X]\na=1") + '\0' + QByteArray("b\n");
        QTest::newRow("NUL byte in another line kept")
            << withNul << "exever"
            << "6.04" << withNul + QByteArray("[Main]\nexever=6.04\n");
    }
    void writesOneValueKeepingTheRest() {
        QFETCH(QByteArray, before);
        QFETCH(QString, key);
        QFETCH(QString, value);
        QFETCH(QByteArray, after);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("ver.ini"));
        if (before != "<none>") {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(before);
        }
        QVERIFY(zuno::writeProfileString(path, QStringLiteral("Main"), key, value));
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), after);
    }

    // Written by the player's side, read by the updater's: the value comes back as the
    // updater's reader gives it, and every other value of the file still reads as before.
    void readsBackWhatItWrote_data() {
        QTest::addColumn<QByteArray>("before");  // "<none>": no file
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("read");
        QTest::addColumn<QStringList>("kept");  // "section|key|value" still read after the write

        const QByteArray none("<none>");
        QTest::newRow("plain") << QByteArray("[Main]\nexever=6.03\n") << "exever"
                               << "6.04"
                               << "6.04" << QStringList();
        QTest::newRow("missing file") << none << "mdbver"
                                      << "2024.1"
                                      << "2024.1" << QStringList();
        QTest::newRow("missing section") << QByteArray("[Other]\nexever=1\n") << "exever"
                                         << "6.04"
                                         << "6.04" << QStringList{QStringLiteral("Other|exever|1")};
        QTest::newRow("other sections and keys kept")
            << QByteArray("[A]\nx=1\n[Main]\nexever=6.03\nmdbver=2024\n[B]\ny=\"q\"\n") << "exever"
            << "6.04"
            << "6.04"
            << QStringList{QStringLiteral("A|x|1"), QStringLiteral("Main|mdbver|2024"),
                           QStringLiteral("B|y|q")};
        QTest::newRow("CRLF file")
            << QByteArray("[Main]\r\nexever=6.03\r\nmdbver=2024\r\n") << "mdbver"
            << "2025"
            << "2025" << QStringList{QStringLiteral("Main|exever|6.03")};
        QTest::newRow("value with spaces") << none << "mdbver"
                                           << "2026 春季 版"
                                           << "2026 春季 版" << QStringList();
        QTest::newRow("value with =") << none << "mdbver"
                                      << "a=b==c"
                                      << "a=b==c" << QStringList();
        QTest::newRow("Chinese value")
            << QByteArray("[main]\r\nEXEVER=6.04\r\n") << "mdbver"
            << "二〇二六年版"
            << "二〇二六年版" << QStringList{QStringLiteral("MAIN|exever|6.04")};
        QTest::newRow("empty value") << QByteArray("[Main]\nmdbver=2024\n") << "mdbver"
                                     << ""
                                     << "" << QStringList();
        // What a Windows profile reader drops comes back without it.
        QTest::newRow("blanks around the value dropped") << none << "mdbver"
                                                         << "  2024  "
                                                         << "2024" << QStringList();
        QTest::newRow("enclosing quotes dropped") << none << "mdbver"
                                                  << "\"2024\""
                                                  << "2024" << QStringList();
    }
    void readsBackWhatItWrote() {
        QFETCH(QByteArray, before);
        QFETCH(QString, key);
        QFETCH(QString, value);
        QFETCH(QString, read);
        QFETCH(QStringList, kept);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("ver.ini"));
        if (before != "<none>") {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(before);
        }
        const QString main = QStringLiteral("Main");
        QVERIFY(zuno::writeProfileString(path, main, key, value));
        QCOMPARE(zuno::readProfileString(path, main, key, QStringLiteral("<default>")), read);
        for (const QString& k : kept) {
            const QStringList part = k.split(QLatin1Char('|'));
            QCOMPARE(zuno::readProfileString(path, part[0], part[1], QStringLiteral("<default>")),
                     part[2]);
        }
        // Writing it again changes nothing: one key, one line.
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray once = f.readAll();
        f.close();
        QVERIFY(zuno::writeProfileString(path, main, key, value));
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), once);
    }

    // A folder that cannot hold the file (here: a plain file in its place, which stops root
    // too) makes the write fail quietly and creates nothing.
    void unwritablePlaceFailsQuietly() {
        QTemporaryDir dir;
        const QString notAFolder = dir.filePath(QStringLiteral("program"));
        QFile blocker(notAFolder);
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        QVERIFY(!zuno::writeProfileString(notAFolder + QStringLiteral("/ver.ini"),
                                          QStringLiteral("Main"), QStringLiteral("exever"),
                                          QStringLiteral("6.04")));
        QCOMPARE(QFileInfo(notAFolder).size(), 0);
    }

    // On a full disk the write fails and the file keeps every byte (a buffered save once
    // reported success and left it empty); nothing else is left in the folder.
    void fullDiskLeavesTheFileAsItWas_data() {
        QTest::addColumn<QByteArray>("before");  // "<none>": no file
        QTest::newRow("ver.ini with other keys and sections")
            << QByteArray("[Main]\r\nexever=6.03\r\nmdbver=2024\r\n[Other]\r\nkept=yes\r\n");
        QTest::newRow("no ver.ini yet") << QByteArray("<none>");
    }
    void fullDiskLeavesTheFileAsItWas() {
        QFETCH(QByteArray, before);
        FullFilesystem disk;
        if (!disk.refusal().isEmpty()) QSKIP(qPrintable(disk.refusal()));
        const QString path = disk.filePath(QStringLiteral("ver.ini"));
        if (before != "<none>") {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            QCOMPARE(f.write(before), before.size());
        }
        QVERIFY(disk.fill());

        QVERIFY(!zuno::writeProfileString(path, QStringLiteral("Main"), QStringLiteral("exever"),
                                          QStringLiteral("6.04")));
        if (before == "<none>") {
            QVERIFY(!QFile::exists(path));
        } else {
            QFile f(path);
            QVERIFY(f.open(QIODevice::ReadOnly));
            QCOMPARE(f.readAll(), before);
        }
        QStringList expected{QStringLiteral("filler")};
        if (before != "<none>") expected << QStringLiteral("ver.ini");
        QCOMPARE(QDir(disk.path())
                     .entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden, QDir::Name),
                 expected);
    }
};

QTEST_GUILESS_MAIN(TestProfileFile)
#include "tst_profilefile.moc"
