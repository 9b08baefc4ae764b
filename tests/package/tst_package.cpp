// The installable program: the desktop entry and the AppStream metadata pass the freedesktop
// validators, and the CPack archive, unpacked into an empty folder, starts the player.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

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
}  // namespace

class TestPackage : public QObject {
    Q_OBJECT
private Q_SLOTS:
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
        QTemporaryDir packDir, unpackDir, runtime;
        const Run pack =
            run(QStringLiteral("cpack"),
                {QStringLiteral("--config"), QStringLiteral(ZUNO_BINARY_DIR "/CPackConfig.cmake"),
                 QStringLiteral("-B"), packDir.path()},
                packDir.path(), 300000);
        QVERIFY2(pack.code == 0, qPrintable(pack.output));
        const QStringList archives =
            QDir(packDir.path()).entryList({QStringLiteral("*.tar.gz")}, QDir::Files);
        QCOMPARE(archives.size(), 1);
        const Run untar =
            run(QStringLiteral("tar"),
                {QStringLiteral("-xzf"), packDir.filePath(archives.first()), QStringLiteral("-C"),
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
};

QTEST_GUILESS_MAIN(TestPackage)
#include "tst_package.moc"
