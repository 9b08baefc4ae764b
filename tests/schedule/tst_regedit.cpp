// The start-at-log-on entry over an XDG autostart file: what is written reads back exactly, a
// real desktop launcher starts the program it names, and every failure leaves a status.
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include "fullfilesystem.h"
#include "schedule/regedit.h"

using namespace regedit;

namespace {
// kKey and kValue are the header's run-key path and value name as QStrings, the form every
// getregvalue, setregvalue and delregvalue call here takes; failuresLeaveAStatus passes an empty
// key path in their place to get kEmptyKeyPath.
const QString kKey = QString::fromLatin1(kRunKeyPath);
const QString kValue = QString::fromLatin1(kRunValueName);

// Succeeds only when the file opens for writing, which truncates any old content, and every byte
// goes out in one write, so a short write counts as a failure.
bool writeFile(const QString& path, const QByteArray& content) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(content) == content.size();
}

// A file that cannot be opened reads as an empty array, so a missing entry and an empty one
// compare equal here.
QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
}  // namespace

class TestRegedit : public QObject {
    Q_OBJECT
private:
    // A new temporary folder for every test function and data row, made in init(); replacing the
    // pointer deletes the previous folder with its contents.
    std::unique_ptr<QTemporaryDir> dir_;
    // The tests build these paths themselves and do not ask the code under test, so they also
    // check where the entry lands: $XDG_CONFIG_HOME/autostart/zunoradio.desktop.
    QString config() const { return dir_->filePath(QStringLiteral("config")); }
    QString entry() const { return config() + QStringLiteral("/autostart/zunoradio.desktop"); }

private Q_SLOTS:
    // Runs before every test function and every data row, so each starts with no autostart folder
    // at all, and the user's own config is never touched; it also undoes the XDG_CONFIG_HOME that
    // defaultsToTheHomeConfigFolder leaves behind.
    void init() {
        dir_ = std::make_unique<QTemporaryDir>();
        QVERIFY(dir_->isValid());
        qputenv("XDG_CONFIG_HOME", config().toUtf8());
    }

    // The folder is created on the first write; the path reads back character for character.
    void writtenPathReadsBackExactly_data() {
        // Each row holds characters that an Exec line has to quote or escape, and the value read
        // back must equal the row's path exactly.
        QTest::addColumn<QString>("path");
        QTest::newRow("plain") << QStringLiteral("/opt/zuno/zunoradio");
        QTest::newRow("chinese and spaces") << QStringLiteral("/home/用户/我的 收音机/zunoradio");
        QTest::newRow("quote, backtick, dollar, backslash")
            << QStringLiteral("/tmp/a\"b`c$d\\e f/zunoradio");
        QTest::newRow("percent sign") << QStringLiteral("/opt/100%/zunoradio");
        // The doubled separator and the blanks in the next row must survive, so the path is
        // neither normalised nor trimmed.
        QTest::newRow("root folder, doubled separator") << QStringLiteral("//zunoradio");
        QTest::newRow("leading and trailing blanks") << QStringLiteral(" /opt/z /zunoradio ");
        // The C++ literal holds a run of four backslashes, which a single round of unescaping too
        // many or too few would change.
        QTest::newRow("four backslashes") << QStringLiteral("/opt/\\\\\\\\/zunoradio");
    }
    void writtenPathReadsBackExactly() {
        QFETCH(QString, path);
        // The first write to an empty config folder must create the autostart folder, shown by the
        // file existing afterwards.
        setregvalue(kRunRoot, kKey, kValue, path);
        QCOMPARE(regstatus, kSuccess);
        QVERIFY(QFile::exists(entry()));
        QCOMPARE(getregvalue(kRunRoot, kKey, kValue), path);
        QCOMPARE(regstatus, kSuccess);
        // The raw file is checked as well: the group header opens the file, Type=Application is
        // present, and the Exec value begins with a double quote, even for the plain path.
        const QByteArray text = readFile(entry());
        QVERIFY(text.startsWith("[Desktop Entry]\n"));
        QVERIFY(text.contains("\nType=Application\n"));
        QVERIFY(text.contains("\nExec=\""));

        // After a delete the file is gone and a read behaves exactly as if nothing had ever been
        // written: an empty string and kNotFound.
        delregvalue(kRunRoot, kKey, kValue);
        QCOMPARE(regstatus, kSuccess);
        QVERIFY(!QFile::exists(entry()));
        QCOMPARE(getregvalue(kRunRoot, kKey, kValue), QString());
        QCOMPARE(regstatus, kNotFound);
    }

    // The quoting as a desktop launcher reads it: GLib's `gio launch` starts the program of a
    // folder whose name holds Chinese characters, blanks and the characters that need escapes.
    void desktopLauncherStartsTheProgram() {
        const QString gio = QStandardPaths::findExecutable(QStringLiteral("gio"));
        if (gio.isEmpty()) QSKIP("gio is not installed");
        // The folder name mixes Chinese, blanks, a double quote, a backtick, a dollar sign and a
        // backslash, so the launcher sees the quoting at its hardest.
        const QString folder = dir_->filePath(QStringLiteral("电台 程序 \"引号\" `b` $x \\y"));
        QVERIFY(QDir().mkpath(folder));
        const QString program = folder + QStringLiteral("/zunoradio");
        const QString marker = dir_->filePath(QStringLiteral("started"));
        // The script writes to the file named by ZUNO_MARKER, taken from the launcher's
        // environment, so the marker path never has to appear in the Exec line.
        QVERIFY(writeFile(program, "#!/bin/sh\necho started > \"$ZUNO_MARKER\"\n"));
        QVERIFY(
            QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

        setregvalue(kRunRoot, kKey, kValue, program);
        QCOMPARE(regstatus, kSuccess);
        QProcess launcher;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("ZUNO_MARKER"), marker);
        launcher.setProcessEnvironment(env);
        // An exit code of 0 only shows that the launch went out; the program itself runs on its
        // own, so the marker is polled for up to ten seconds.
        launcher.start(gio, {QStringLiteral("launch"), entry()});
        QVERIFY(launcher.waitForFinished(10000));
        QCOMPARE(launcher.exitCode(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(marker), 10000);
    }

    // Entries written by someone else: only a program path standing alone is a value.
    void readsAnEntryAsTheDesktopDoes_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("value");
        // Each row is written by hand; an empty expected value means the entry counts as absent.
        // With arguments, or with an unclosed quote, the whole Exec text comes back as the value.
        QTest::newRow("unquoted path")
            << QByteArray("[Desktop Entry]\nExec=/opt/z/zunoradio\n") << "/opt/z/zunoradio";
        QTest::newRow("blanks around the equals sign")
            << QByteArray("[Desktop Entry]\nExec = \"/opt/z/zunoradio\"\n") << "/opt/z/zunoradio";
        QTest::newRow("with arguments")
            << QByteArray("[Desktop Entry]\nExec=/opt/z/zunoradio %U\n") << "/opt/z/zunoradio %U";
        QTest::newRow("open quote")
            << QByteArray("[Desktop Entry]\nExec=\"/opt/z/zunoradio\n") << "\"/opt/z/zunoradio";
        QTest::newRow("hidden entry counts as deleted")
            << QByteArray("[Desktop Entry]\nExec=/opt/z/zunoradio\nHidden=true\n") << QString();
        QTest::newRow("Exec of another group")
            << QByteArray("[Desktop Action x]\nExec=/opt/z/zunoradio\n") << QString();
        QTest::newRow("empty Exec") << QByteArray("[Desktop Entry]\nExec=\n") << QString();
    }
    void readsAnEntryAsTheDesktopDoes() {
        QFETCH(QByteArray, content);
        QFETCH(QString, value);
        // init leaves only an empty config folder, so the autostart folder must be made before the
        // file can be planted.
        QVERIFY(QDir().mkpath(config() + QStringLiteral("/autostart")));
        QVERIFY(writeFile(entry(), content));
        QCOMPARE(getregvalue(kRunRoot, kKey, kValue), value);
    }

    void failuresLeaveAStatus() {
        for (const auto& call :
             {std::function<void()>([] { getregvalue(kRunRoot, {}, kValue); }),
              std::function<void()>([] { setregvalue(kRunRoot, {}, kValue, "/x"); }),
              std::function<void()>([] { delregvalue(kRunRoot, {}, kValue); })}) {
            // regstatus is cleared before each call, so a status left over from the previous call
            // cannot make the check pass.
            regstatus = 0;
            call();
            QCOMPARE(regstatus, kEmptyKeyPath);
        }
        setregvalue(0x80000002, kKey, kValue, QStringLiteral("/x"));
        QCOMPARE(regstatus, kInvalidRoot);

        // Nothing stored yet.
        QCOMPARE(getregvalue(kRunRoot, kKey, kValue), QString());
        QCOMPARE(regstatus, kNotFound);
        delregvalue(kRunRoot, kKey, kValue);
        QCOMPARE(regstatus, kNotFound);

        // A file where the folder should be: nothing can be written (also as root).
        QVERIFY(QDir().mkpath(config()));
        // A plain file named autostart blocks the folder, so the write fails and the read that
        // follows fails too. Only != kSuccess is checked, because the exact status is not pinned
        // here.
        QVERIFY(writeFile(config() + QStringLiteral("/autostart"), "not a folder"));
        setregvalue(kRunRoot, kKey, kValue, QStringLiteral("/opt/z/zunoradio"));
        QVERIFY(regstatus != kSuccess);
        QCOMPARE(getregvalue(kRunRoot, kKey, kValue), QString());
        QVERIFY(regstatus != kSuccess);
    }

    // Without XDG_CONFIG_HOME, or with a relative one, the folder is ~/.config/autostart.
    void defaultsToTheHomeConfigFolder_data() {
        QTest::addColumn<QByteArray>("xdgConfigHome");
        // An empty array stands for "unset" in the test body below.
        QTest::newRow("unset") << QByteArray();
        QTest::newRow("relative") << QByteArray("relative/config");
    }
    void defaultsToTheHomeConfigFolder() {
        QFETCH(QByteArray, xdgConfigHome);
        // HOME is saved and put back before any QCOMPARE, because a failing comparison returns
        // from the function and would otherwise leave HOME pointing at the temporary folder.
        const QByteArray home = qgetenv("HOME");
        qputenv("HOME", dir_->path().toUtf8());
        if (xdgConfigHome.isEmpty())
            qunsetenv("XDG_CONFIG_HOME");
        else
            qputenv("XDG_CONFIG_HOME", xdgConfigHome);
        setregvalue(kRunRoot, kKey, kValue, QStringLiteral("/opt/z/zunoradio"));
        // Whether the file exists is read while HOME still points at the temporary folder.
        const bool written =
            QFile::exists(dir_->filePath(QStringLiteral(".config/autostart/zunoradio.desktop")));
        qputenv("HOME", home);
        QCOMPARE(regstatus, kSuccess);
        QVERIFY(written);
    }

    // On a full disk the entry that was there stays byte for byte and the failure is reported.
    void fullDiskLeavesTheEntryAsItWas() {
        FullFilesystem disk;
        if (!disk.refusal().isEmpty()) QSKIP(qPrintable(disk.refusal()));
        qputenv("XDG_CONFIG_HOME", disk.path().toUtf8());
        // The first write happens while there is still space, so a known entry exists before the
        // disk is filled.
        setregvalue(kRunRoot, kKey, kValue, QStringLiteral("/opt/old/zunoradio"));
        QCOMPARE(regstatus, kSuccess);
        const QString file = disk.filePath(QStringLiteral("autostart/zunoradio.desktop"));
        const QByteArray before = readFile(file);
        QVERIFY(disk.fill());

        // After fill(), the second write must report kAccessDenied and keep the old bytes and the
        // old value. The listing includes hidden names, so a dot-named temporary file left behind
        // would also fail the check.
        setregvalue(kRunRoot, kKey, kValue, QStringLiteral("/opt/新的/zunoradio"));
        QCOMPARE(regstatus, kAccessDenied);
        QCOMPARE(readFile(file), before);
        QCOMPARE(getregvalue(kRunRoot, kKey, kValue), QStringLiteral("/opt/old/zunoradio"));
        QCOMPARE(QDir(disk.filePath(QStringLiteral("autostart")))
                     .entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden),
                 QStringList{QStringLiteral("zunoradio.desktop")});
    }
};

QTEST_GUILESS_MAIN(TestRegedit)
#include "tst_regedit.moc"
