// The profile writer behind "ver.ini": creates what is missing, replaces a value, keeps the rest.
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include "fullfilesystem.h"
#include "library/profilefile.h"

class TestProfileFile : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void writesOneValueKeepingTheRest_data() {
        QTest::addColumn<QByteArray>("before");  // "<none>": no file
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QByteArray>("after");

        // With no file or a zero-length one, both the section header and the key line are created,
        // each ending in LF.
        QTest::newRow("no file") << QByteArray("<none>") << "exever"
                                 << "6.04" << QByteArray("[Main]\nexever=6.04\n");
        QTest::newRow("empty file") << QByteArray() << "exever"
                                    << "6.04" << QByteArray("[Main]\nexever=6.04\n");
        // A section that is not in the file is appended after everything already there, and the
        // other section's lines are kept unchanged.
        QTest::newRow("other section kept")
            << QByteArray("[Other]\na=1\n") << "mdbver"
            << "2.0" << QByteArray("[Other]\na=1\n[Main]\nmdbver=2.0\n");
        // The section and key match without regard to case: the header keeps its spelling
        // "[main]", the key line is rewritten with the key as passed ("exever"), and the next line
        // is left alone.
        QTest::newRow("value replaced, case-insensitive names")
            << QByteArray("[main]\nEXEVER=5.0\nmdbver=1\n") << "exever"
            << "6.04" << QByteArray("[main]\nexever=6.04\nmdbver=1\n");
        // A new key goes straight after the last line of its own section, before the blank line
        // that leads into [Other], not at the end of the file.
        QTest::newRow("key added to the section, not after the next one")
            << QByteArray("[Main]\nexever=6.04\n\n[Other]\nb=2\n") << "mdbver"
            << "1.0" << QByteArray("[Main]\nexever=6.04\nmdbver=1.0\n\n[Other]\nb=2\n");
        // With CRLF lines, the rewritten line also ends in CRLF, the comment before the section
        // survives, and an empty value still writes "mdbver=".
        QTest::newRow("CRLF file stays CRLF, comments kept")
            << QByteArray("; note\r\n[Main]\r\nmdbver=1\r\n") << "mdbver"
            << "" << QByteArray("; note\r\n[Main]\r\nmdbver=\r\n");
        // The non-ASCII value must come out as the same UTF-8 bytes as the literal in the expected
        // bytes.
        QTest::newRow("Chinese value") << QByteArray("[Main]\n") << "mdbver"
                                       << "二〇二六" << QByteArray("[Main]\nmdbver=二〇二六\n");
    }
    void writesOneValueKeepingTheRest() {
        QFETCH(QByteArray, before);
        QFETCH(QString, key);
        QFETCH(QString, value);
        QFETCH(QByteArray, after);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("ver.ini"));
        // The file is created only when the row asks for one; f closes at the end of this block,
        // so its bytes are on disk before writeProfileString reads them.
        if (before != "<none>") {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(before);
        }
        QVERIFY(writeProfileString(path, QStringLiteral("Main"), key, value));
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), after);
    }

    // A folder that cannot hold the file (here: a plain file in its place, which stops root
    // too) makes the write fail quietly and creates nothing.
    void unwritablePlaceFailsQuietly() {
        QTemporaryDir dir;
        const QString notAFolder = dir.filePath(QStringLiteral("program"));
        QFile blocker(notAFolder);
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        // The parent "program" is a regular file, so nothing can be opened or created under it,
        // and the write must return false.
        QVERIFY(!writeProfileString(notAFolder + QStringLiteral("/ver.ini"), QStringLiteral("Main"),
                                    QStringLiteral("exever"), QStringLiteral("6.04")));
        // A size of 0 shows the blocking file was neither overwritten nor appended to.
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
        // A non-empty refusal means no filesystem that can be filled is available here, so the
        // test is skipped with that text as the reason.
        if (!disk.refusal().isEmpty()) QSKIP(qPrintable(disk.refusal()));
        const QString path = disk.filePath(QStringLiteral("ver.ini"));
        if (before != "<none>") {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            // Checking that every byte was written gives a known baseline for the comparison after
            // the failed write.
            QCOMPARE(f.write(before), before.size());
        }
        // The disk is filled only after ver.ini exists, so only the write under test meets the
        // full disk.
        QVERIFY(disk.fill());

        QVERIFY(!writeProfileString(path, QStringLiteral("Main"), QStringLiteral("exever"),
                                    QStringLiteral("6.04")));
        if (before == "<none>") {
            QVERIFY(!QFile::exists(path));
        } else {
            QFile f(path);
            QVERIFY(f.open(QIODevice::ReadOnly));
            QCOMPARE(f.readAll(), before);
        }
        // Hidden entries are listed too, so any temporary or backup file the failed write leaves
        // behind makes the comparison fail; only "filler", plus ver.ini when it existed before,
        // may remain.
        QStringList expected{QStringLiteral("filler")};
        if (before != "<none>") expected << QStringLiteral("ver.ini");
        QCOMPARE(QDir(disk.path())
                     .entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden, QDir::Name),
                 expected);
    }
};

QTEST_GUILESS_MAIN(TestProfileFile)
#include "tst_profilefile.moc"
