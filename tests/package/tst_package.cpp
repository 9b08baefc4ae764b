// The installable program: the desktop entry and the AppStream metadata pass the freedesktop
// validators, the CPack archive, unpacked into an empty folder, starts the player, and the Debian
// package holds the archive's tree under /usr, installs with apt-get, starts from its menu entry
// as an ordinary user and leaves nothing behind when purged. The programs of both are stripped;
// their symbols come in a package of their own.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
struct Run {
    int code = -1;
    QString output;
};
Run run(const QString& program, const QStringList& args, const QString& workdir = {},
        int timeoutMs = 120000) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    if (!workdir.isEmpty()) p.setWorkingDirectory(workdir);
    p.start(program, args);
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished();
        return {};
    }
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
            QString::fromUtf8(p.readAll())};
}

const QString kPackage = QStringLiteral("zunoradio");
const QString kProgramFolder = QStringLiteral("/usr/lib/zunoradio");
const QString kDesktopEntry =
    QStringLiteral("/usr/share/applications/org.zunoradio.ZunoRadio.desktop");
// An account of this test's own, so that the player runs as a user who may not write the
// program folder, and every process of that account is this test's.
const QString kUser = QStringLiteral("zunodeb");

// The files and links of a tree listing ("tar -tv" or "dpkg-deb -c" lines), relative to the
// packaging prefix: `strip` leading path parts are dropped. Folders are left out.
QSet<QString> listedFiles(const QString& listing, int strip) {
    QSet<QString> files;
    for (const QString& line : listing.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        if (line.startsWith(QLatin1Char('d'))) continue;
        QString path = line.section(QLatin1Char(' '), 5, -1, QString::SectionSkipEmpty);
        path = path.section(QStringLiteral(" -> "), 0, 0);
        if (path.startsWith(QLatin1String("./"))) path.remove(0, 2);
        files.insert(path.section(QLatin1Char('/'), strip));
    }
    return files;
}

// The section names of an ELF file, as readelf lists them.
QStringList sectionsOf(const QString& file) {
    static const QRegularExpression header(QStringLiteral("^\\s*\\[\\s*\\d+\\]\\s+(\\S+)"));
    QStringList names;
    const Run r =
        run(QStringLiteral("readelf"), {QStringLiteral("-S"), QStringLiteral("--wide"), file});
    for (const QString& line : r.output.split(QLatin1Char('\n'))) {
        const auto match = header.match(line);
        if (match.hasMatch()) names << match.captured(1);
    }
    return names;
}

// The GNU build ID of an ELF file in hexadecimal, empty when it has none.
QString buildIdOf(const QString& file) {
    static const QRegularExpression id(QStringLiteral("Build ID: ([0-9a-f]+)"));
    const Run r = run(QStringLiteral("readelf"), {QStringLiteral("-n"), file});
    return id.match(r.output).captured(1);
}

bool unpack(const QString& deb, const QString& into) {
    return run(QStringLiteral("dpkg-deb"), {QStringLiteral("-x"), deb, into}).code == 0;
}

QString fieldOf(const QString& deb, const QString& field) {
    return run(QStringLiteral("dpkg-deb"), {QStringLiteral("-f"), deb, field}).output.trimmed();
}

bool packageInstalled() {
    const Run r = run(QStringLiteral("dpkg-query"),
                      {QStringLiteral("-W"), QStringLiteral("-f=${Status}"), kPackage});
    return r.code == 0 && r.output.contains(QLatin1String("install ok installed"));
}

bool purgePackage(QString* output = nullptr) {
    const Run r = run(QStringLiteral("apt-get"),
                      {QStringLiteral("remove"), QStringLiteral("--purge"), QStringLiteral("-y"),
                       QStringLiteral("-o"), QStringLiteral("DPkg::Lock::Timeout=60"), kPackage},
                      {}, 90000);
    if (output) *output = r.output;
    return r.code == 0;
}

// The processes running the installed player's program file as `uid`.
QList<pid_t> installedPlayersOf(uid_t uid) {
    QList<pid_t> pids;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString& entry : entries) {
        bool numeric = false;
        const pid_t pid = entry.toInt(&numeric);
        if (!numeric) continue;
        const QFileInfo proc(QStringLiteral("/proc/") + entry);
        if (proc.ownerId() == uid &&
            QFile::symLinkTarget(proc.filePath() + QStringLiteral("/exe")) ==
                kProgramFolder + QStringLiteral("/zunoradio"))
            pids.append(pid);
    }
    return pids;
}

// A visible top-level window of `pid` with the given title, as the X server reports it.
bool hasWindow(pid_t pid, const QString& title) {
    const Run search = run(QStringLiteral("xdotool"),
                           {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                            QStringLiteral("--pid"), QString::number(pid)},
                           {}, 10000);
    const QStringList windows = search.output.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    return std::any_of(windows.cbegin(), windows.cend(), [&](const QString& id) {
        return run(QStringLiteral("xdotool"), {QStringLiteral("getwindowname"), id.trimmed()}, {},
                   10000)
                   .output.trimmed() == title;
    });
}

const char kLockFile[] = "/var/lock/zunoradio-package-test.lock";

// While the test holds the package on this machine: one run at a time across every worktree.
class MachineLock {
public:
    explicit MachineLock(int boundMs) {
        fd_ = ::open(kLockFile, O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd_ < 0) return;
        QDeadlineTimer deadline(boundMs);
        while (!(held_ = ::flock(fd_, LOCK_EX | LOCK_NB) == 0) && !deadline.hasExpired())
            QThread::msleep(200);
    }
    ~MachineLock() {
        if (fd_ >= 0) ::close(fd_);
    }
    bool held() const { return held_; }

private:
    int fd_ = -1;
    bool held_ = false;
};

// Whatever happens in the test, the player it started ends and the package and the account go
// again: here when the test function returns, and by a watcher in a session of its own when the
// test process is killed (a ctest timeout); the watcher takes the machine lock first.
struct InstallGuard {
    pid_t sessionGroup = 0;
    uid_t uid = 0;
    ~InstallGuard() {
        if (sessionGroup > 0) ::kill(-sessionGroup, SIGKILL);
        if (uid != 0)
            for (pid_t pid : installedPlayersOf(uid)) ::kill(pid, SIGKILL);
        if (packageInstalled()) purgePackage();
        if (::getpwnam(kUser.toUtf8().constData()))
            QProcess::execute(QStringLiteral("userdel"), {kUser});
    }
    static bool watchFromOutside() {
        const QString cleanUp =
            QStringLiteral(
                "pkill -KILL -U %1; "
                "if dpkg-query -W -f='\\${Status}' %2 | grep -q 'install ok installed'; "
                "then apt-get remove --purge -y -o DPkg::Lock::Timeout=60 %2; fi; "
                "userdel %1; true")
                .arg(kUser, kPackage);
        const QString watcher =
            QStringLiteral(
                "while kill -0 %1; do sleep 0.5; done; exec flock -w 300 %2 sh -c \"%3\"")
                .arg(::getpid())
                .arg(QLatin1String(kLockFile), cleanUp);
        QProcess process;
        process.setProgram(QStringLiteral("setsid"));
        process.setArguments({QStringLiteral("sh"), QStringLiteral("-c"), watcher});
        process.setStandardOutputFile(QProcess::nullDevice());
        process.setStandardErrorFile(QProcess::nullDevice());
        return process.startDetached();
    }
};
}  // namespace

class TestPackage : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() {
        const Run pack =
            run(QStringLiteral("cpack"),
                {QStringLiteral("--config"), QStringLiteral(ZUNO_BINARY_DIR "/CPackConfig.cmake"),
                 QStringLiteral("-G"), QStringLiteral("TGZ;DEB"), QStringLiteral("-B"),
                 packDir_.path()},
                packDir_.path(), 300000);
        QVERIFY2(pack.code == 0, qPrintable(pack.output));
        const QStringList archives =
            QDir(packDir_.path()).entryList({QStringLiteral("*.tar.gz")}, QDir::Files);
        QCOMPARE(archives.size(), 1);
        archive_ = packDir_.filePath(archives.first());
        const QStringList debs =
            QDir(packDir_.path()).entryList({QStringLiteral("zunoradio_*.deb")}, QDir::Files);
        QCOMPARE(debs.size(), 1);
        deb_ = packDir_.filePath(debs.first());
        const QStringList symbols =
            QDir(packDir_.path())
                .entryList({QStringLiteral("zunoradio-dbgsym_*.ddeb")}, QDir::Files);
        QCOMPARE(symbols.size(), 1);
        dbgsym_ = packDir_.filePath(symbols.first());
    }

    void desktopFilesValidate_data() {
        QTest::addColumn<QString>("validator");
        QTest::addColumn<QStringList>("args");
        QTest::newRow("desktop entry")
            << "desktop-file-validate"
            << QStringList{
                   QStringLiteral(ZUNO_SOURCE_DIR "/assets/org.zunoradio.ZunoRadio.desktop")};
        QTest::newRow("appstream")
            << "appstreamcli"
            << QStringList{
                   QStringLiteral("validate"), QStringLiteral("--no-net"),
                   QStringLiteral(ZUNO_SOURCE_DIR "/assets/org.zunoradio.ZunoRadio.metainfo.xml")};
    }
    void desktopFilesValidate() {
        QFETCH(QString, validator);
        QFETCH(QStringList, args);
        if (QStandardPaths::findExecutable(validator).isEmpty()) QSKIP("validator not installed");
        const Run r = run(validator, args);
        QVERIFY2(r.code == 0, qPrintable(r.output));
    }

    void unpackedArchiveStartsThePlayer() {
        QTemporaryDir unpackDir, runtime;
        const Run untar =
            run(QStringLiteral("tar"), {QStringLiteral("-xzf"), archive_, QStringLiteral("-C"),
                                        unpackDir.path(), QStringLiteral("--strip-components=1")});
        QVERIFY2(untar.code == 0, qPrintable(untar.output));
        const QString programFolder = unpackDir.filePath(QStringLiteral("lib/zunoradio"));
        for (const char* name : {"zunoradio", "renewer", "radio.mdb", "radio.vendor.mdb"})
            QVERIFY2(QFile::exists(programFolder + QLatin1Char('/') + QLatin1String(name)), name);
        QVERIFY(QFile::exists(unpackDir.filePath(
            QStringLiteral("share/icons/hicolor/scalable/apps/org.zunoradio.ZunoRadio.svg"))));

        // Started through the link in bin/, the player finds its program folder in lib/.
        QProcess player;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        player.setProcessEnvironment(env);
        player.start(unpackDir.filePath(QStringLiteral("bin/zunoradio")), {});
        QVERIFY(player.waitForStarted());
        const QString ini = programFolder + QStringLiteral("/ver.ini");
        QTRY_VERIFY_WITH_TIMEOUT(
            QFile::exists(ini) &&
                [&] {
                    QFile f(ini);
                    return f.open(QIODevice::ReadOnly) && f.readAll().contains("mdbver");
                }(),
            20000);
        QCOMPARE(player.state(), QProcess::Running);
        player.kill();
        player.waitForFinished(5000);
    }

    // The package holds exactly the archive's tree, moved under /usr, and names what the player
    // loads: the libraries it links (found by dpkg-shlibdeps) and the plugins it opens by name.
    void debianPackageHoldsTheArchiveTreeUnderUsr() {
        const Run deb = run(QStringLiteral("dpkg-deb"), {QStringLiteral("-c"), deb_});
        QCOMPARE(deb.code, 0);
        const Run tar = run(QStringLiteral("tar"), {QStringLiteral("-tvzf"), archive_});
        QCOMPARE(tar.code, 0);
        QSet<QString> inDeb;
        for (const QString& path : listedFiles(deb.output, 0)) {
            QVERIFY2(path.startsWith(QLatin1String("usr/")), qPrintable(path));
            inDeb.insert(path.mid(4));
        }
        QCOMPARE(inDeb, listedFiles(tar.output, 1));
        QVERIFY(deb.output.contains(
            QStringLiteral("./usr/bin/zunoradio -> ../lib/zunoradio/zunoradio")));

        const QString depends = fieldOf(deb_, QStringLiteral("Depends"));
        const QStringList needed = {
            // linked
            QStringLiteral("libqt6widgets6"), QStringLiteral("libqt6sql6"),
            QStringLiteral("libgstreamer1.0-0"), QStringLiteral("libasound2"),
            QStringLiteral("libssl3"),
            // loaded at run time: playbin and the decoders, autoaudiosink and pulsesink,
            // RealMedia, Cook and AAC, MPEG-TS for HLS, the SQLite driver, the SVG icon
            QStringLiteral("gstreamer1.0-plugins-base"),
            QStringLiteral("gstreamer1.0-plugins-good"),
            QStringLiteral("gstreamer1.0-plugins-ugly"), QStringLiteral("gstreamer1.0-libav"),
            QStringLiteral("gstreamer1.0-plugins-bad"), QStringLiteral("libqt6sql6-sqlite"),
            QStringLiteral("libqt6svg6")};
        for (const QString& name : needed)
            QVERIFY2(depends.contains(QRegularExpression(QStringLiteral("(^|, )") +
                                                         QRegularExpression::escape(name) +
                                                         QStringLiteral("( \\(|,|$)"))),
                     qPrintable(name + QStringLiteral(" missing from: ") + depends));
        QCOMPARE(fieldOf(deb_, QStringLiteral("Package")), kPackage);
        QVERIFY(fieldOf(deb_, QStringLiteral("Version"))
                    .startsWith(QStringLiteral(ZUNO_PROJECT_VERSION "-")));
    }

    // What a user runs carries no debug information and no symbol table, in the archive as in
    // the Debian package; the symbols lie in the dbgsym package under the program's build ID,
    // where gdb looks for them.
    void programsAreStrippedWithTheirSymbolsApart_data() {
        QTest::addColumn<QString>("program");
        QTest::newRow("player") << "zunoradio";
        QTest::newRow("updater") << "renewer";
    }
    void programsAreStrippedWithTheirSymbolsApart() {
        QFETCH(QString, program);
        if (QDir(trees_.path()).isEmpty()) {
            const Run untar =
                run(QStringLiteral("tar"), {QStringLiteral("-xzf"), archive_, QStringLiteral("-C"),
                                            trees_.path(), QStringLiteral("--strip-components=1")});
            QVERIFY2(untar.code == 0, qPrintable(untar.output));
            QVERIFY(unpack(deb_, trees_.filePath(QStringLiteral("deb"))));
            QVERIFY(unpack(dbgsym_, trees_.filePath(QStringLiteral("dbgsym"))));
        }
        const QString inArchive = trees_.filePath(QStringLiteral("lib/zunoradio/") + program);
        const QString inDeb = trees_.filePath(QStringLiteral("deb/usr/lib/zunoradio/") + program);
        for (const QString& file : {inArchive, inDeb}) {
            const QStringList sections = sectionsOf(file);
            QVERIFY2(sections.contains(QStringLiteral(".text")), qPrintable(file));
            for (const QString& section : sections)
                QVERIFY2(!section.startsWith(QLatin1String(".debug_")) &&
                             section != QLatin1String(".symtab"),
                         qPrintable(file + QStringLiteral(" has ") + section));
        }
        const QString id = buildIdOf(inDeb);
        QVERIFY2(id.size() >= 16, qPrintable(id));
        QCOMPARE(buildIdOf(inArchive), id);
        const QString symbols =
            trees_.filePath(QStringLiteral("dbgsym/usr/lib/debug/.build-id/%1/%2.debug")
                                .arg(id.left(2), id.mid(2)));
        const QStringList symbolSections = sectionsOf(symbols);
        QVERIFY2(symbolSections.contains(QStringLiteral(".debug_info")) &&
                     symbolSections.contains(QStringLiteral(".symtab")),
                 qPrintable(symbols));
    }

    // The symbols' package holds nothing but the symbols and goes with this very build.
    void symbolsPackageGoesWithItsProgram() {
        QCOMPARE(fieldOf(dbgsym_, QStringLiteral("Package")), kPackage + QStringLiteral("-dbgsym"));
        QCOMPARE(
            fieldOf(dbgsym_, QStringLiteral("Depends")),
            QStringLiteral("%1 (= %2)").arg(kPackage, fieldOf(deb_, QStringLiteral("Version"))));
        const Run listing = run(QStringLiteral("dpkg-deb"), {QStringLiteral("-c"), dbgsym_});
        QCOMPARE(listing.code, 0);
        const QSet<QString> files = listedFiles(listing.output, 0);
        QCOMPARE(files.size(), 2);  // the player's and the updater's
        for (const QString& path : files)
            QVERIFY2(path.startsWith(QLatin1String("usr/lib/debug/.build-id/")) &&
                         path.endsWith(QLatin1String(".debug")),
                     qPrintable(path));
    }

    // apt-get installs the package on this very machine, the menu entry starts the player for an
    // ordinary user (who may not write the program folder, so ver.ini stays unwritten and the
    // player runs on), and a purge removes every file of the package and what root's runs of the
    // programs left in the program folder.
    void installedPackageStartsFromItsMenuEntryAndPurgesClean() {
        if (::geteuid() != 0) QSKIP("installing the package for real needs root (CI runs as root)");
        if (qEnvironmentVariableIsEmpty("ZUNO_TEST_SERVICES") ||
            qEnvironmentVariableIsEmpty("DISPLAY"))
            QSKIP("needs the test services' X server (run through ./test.sh)");
        const MachineLock lock(60000);
        if (!lock.held()) QSKIP("another run of this test holds the package on this machine");
        if (packageInstalled())
            QSKIP(
                "zunoradio is installed on this machine already; this test leaves it alone "
                "(apt-get remove --purge zunoradio, then run again)");

        // Everything it needs must be here already: the test fetches nothing from outside.
        const Run simulate =
            run(QStringLiteral("apt-get"), {QStringLiteral("install"), QStringLiteral("-s"),
                                            QStringLiteral("--no-install-recommends"), deb_});
        QVERIFY2(simulate.code == 0, qPrintable(simulate.output));
        const QStringList toInstall = simulate.output.split(QLatin1Char('\n'))
                                          .filter(QRegularExpression(QStringLiteral("^Inst ")));
        if (toInstall.size() != 1 ||
            !toInstall.first().startsWith(QStringLiteral("Inst zunoradio ")))
            QSKIP(qPrintable(QStringLiteral("dependencies of the package are missing here and "
                                            "would be downloaded: ") +
                             toInstall.join(QLatin1String("; "))));

        InstallGuard guard;
        QVERIFY(InstallGuard::watchFromOutside());
        const passwd* account = userAccount();
        QVERIFY2(account, "the test's user account could not be created (useradd failed)");
        const uid_t uid = account->pw_uid;
        const gid_t gid = account->pw_gid;
        guard.uid = uid;
        const Run install = run(QStringLiteral("apt-get"),
                                {QStringLiteral("install"), QStringLiteral("-y"),
                                 QStringLiteral("--no-install-recommends"), QStringLiteral("-o"),
                                 QStringLiteral("DPkg::Lock::Timeout=60"), deb_},
                                {}, 90000);
        QVERIFY2(install.code == 0, qPrintable(install.output));
        QVERIFY(packageInstalled());

        // The menu entry as installed: valid, and its command resolves on the usual PATH to
        // the program in the program folder.
        const Run validate = run(QStringLiteral("desktop-file-validate"), {kDesktopEntry});
        QVERIFY2(validate.code == 0, qPrintable(validate.output));
        QFile entry(kDesktopEntry);
        QVERIFY(entry.open(QIODevice::ReadOnly));
        const QStringList execLines = QString::fromUtf8(entry.readAll())
                                          .split(QLatin1Char('\n'))
                                          .filter(QRegularExpression(QStringLiteral("^Exec=")));
        QCOMPARE(execLines.size(), 1);
        const QStringList exec =
            execLines.first().mid(5).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        QVERIFY(!exec.isEmpty());
        const QString searchPath = QStringLiteral("/usr/local/bin:/usr/bin:/bin");
        const QString resolved =
            QStandardPaths::findExecutable(exec.first(), searchPath.split(QLatin1Char(':')));
        QCOMPARE(QFileInfo(resolved).canonicalFilePath(),
                 kProgramFolder + QStringLiteral("/zunoradio"));

        // The user's session: own home, own runtime folder, own session bus, the test's display.
        QTemporaryDir home;
        QVERIFY(home.isValid());
        const QString runtime = home.filePath(QStringLiteral("run"));
        QVERIFY(QDir().mkdir(runtime));
        for (const QString& path : {home.path(), runtime}) {
            const QByteArray native = QFile::encodeName(path);
            QVERIFY(::chown(native.constData(), uid, gid) == 0);
            QVERIFY(::chmod(native.constData(), 0700) == 0);
        }
        const QString messages = home.filePath(QStringLiteral("messages.txt"));
        QProcessEnvironment env;
        env.insert(QStringLiteral("PATH"), searchPath);
        env.insert(QStringLiteral("HOME"), home.path());
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        env.insert(QStringLiteral("DISPLAY"), qEnvironmentVariable("DISPLAY"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
        env.insert(QStringLiteral("ZUNORADIO_TEST_MESSAGES"), messages);
        for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS"})
            if (qEnvironmentVariableIsSet(name))
                env.insert(QLatin1String(name), qEnvironmentVariable(name));

        QProcess session;
        session.setProcessEnvironment(env);
        session.setWorkingDirectory(home.path());
        session.setProcessChannelMode(QProcess::MergedChannels);
        // Its own process group, so that the player and its bus end together.
        session.setChildProcessModifier([] { ::setsid(); });
        session.start(
            QStringLiteral("setpriv"),
            QStringList{QStringLiteral("--reuid=%1").arg(uid),
                        QStringLiteral("--regid=%1").arg(gid), QStringLiteral("--clear-groups"),
                        QStringLiteral("dbus-run-session"), QStringLiteral("--")} +
                exec);
        QVERIFY(session.waitForStarted());
        guard.sessionGroup = pid_t(session.processId());
        QByteArray log;
        QTRY_VERIFY2_WITH_TIMEOUT(
            [&] {
                log += session.readAll();
                const QList<pid_t> players = installedPlayersOf(uid);
                return players.size() == 1 &&
                       hasWindow(players.first(), QStringLiteral("Zuno收音机"));
            }(),
            log.constData(), 45000);
        // Writing ver.ini fails (the log says so), and the player runs on without a word.
        QTRY_VERIFY2_WITH_TIMEOUT((log += session.readAll()).contains("ver.ini"), log.constData(),
                                  15000);
        QVERIFY(!QFile::exists(kProgramFolder + QStringLiteral("/ver.ini")));
        QCOMPARE(session.state(), QProcess::Running);
        QCOMPARE(installedPlayersOf(uid).size(), 1);
        QVERIFY2(!QFile::exists(messages) || QFileInfo(messages).size() == 0,
                 qPrintable(QStringLiteral("message boxes shown: ") + messages));
        ::kill(-guard.sessionGroup, SIGKILL);
        QVERIFY(session.waitForFinished(10000));
        QTRY_VERIFY_WITH_TIMEOUT(installedPlayersOf(uid).isEmpty(), 10000);

        // What the player and the updater leave when root runs them.
        for (const char* name : {"ver.ini", "zunoradio.bak", "radio.mdb.bak",
                                 ".radio.mdb.a1B2c3.part", "radio.mdb-journal"}) {
            QFile made(kProgramFolder + QLatin1Char('/') + QLatin1String(name));
            QVERIFY2(made.open(QIODevice::WriteOnly), name);
        }

        QString purgeOutput;
        QVERIFY2(purgePackage(&purgeOutput), qPrintable(purgeOutput));
        QVERIFY(!packageInstalled());
        const Run listing = run(QStringLiteral("dpkg-deb"), {QStringLiteral("-c"), deb_});
        for (const QString& path : listedFiles(listing.output, 0))
            QVERIFY2(!QFileInfo::exists(QLatin1Char('/') + path) &&
                         !QFileInfo(QLatin1Char('/') + path).isSymLink(),
                     qPrintable(path + QStringLiteral(" left after the purge")));
        QVERIFY2(!QFileInfo::exists(kProgramFolder), qPrintable(purgeOutput));
    }

private:
    static const passwd* userAccount() {
        // useradd waits for no one: another test creating a user may hold its lock a moment.
        for (int attempt = 0; attempt < 10 && !::getpwnam(kUser.toUtf8().constData()); ++attempt) {
            if (QProcess::execute(
                    QStringLiteral("useradd"),
                    {QStringLiteral("--system"), QStringLiteral("--no-create-home"),
                     QStringLiteral("--shell"), QStringLiteral("/usr/sbin/nologin"), kUser}) != 0)
                QTest::qWait(300);
        }
        return ::getpwnam(kUser.toUtf8().constData());
    }

    QTemporaryDir packDir_;
    QTemporaryDir trees_;  // the archive unpacked, deb/ and dbgsym/ beside it
    QString archive_;
    QString deb_;
    QString dbgsym_;
};

QTEST_GUILESS_MAIN(TestPackage)
#include "tst_package.moc"
