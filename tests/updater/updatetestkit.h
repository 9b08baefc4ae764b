#pragma once

// What the updater's tests share: the test HTTP server (update_server.py), a signing key and
// releases published with scripts/sign-release.sh, station databases made with sqlite3, and
// stand-ins for the player.

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#ifdef QT_SQL_LIB
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#endif
#include <QStringList>
#include <QTest>

namespace kit {

inline QString sourceFile(const QString& relative) {
    return QStringLiteral(ZUNO_SOURCE_DIR "/") + relative;
}

// Runs a short command to its end; its standard output, or a null text when it failed.
inline QString runTool(const QString& program, const QStringList& arguments,
                       const QString& workingDir = QString()) {
    QProcess process;
    if (!workingDir.isEmpty()) process.setWorkingDirectory(workingDir);
    process.start(program, arguments);
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        qWarning() << program << arguments << "failed:" << process.readAllStandardError();
        return QString();
    }
    const QString output = QString::fromUtf8(process.readAllStandardOutput());
    return output.isNull() ? QStringLiteral("") : output;  // success is never null
}

inline bool writeFile(const QString& path, const QByteArray& content, bool executable = false) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    file.write(content);
    file.close();
    if (executable)
        file.setPermissions(file.permissions() | QFile::ExeOwner | QFile::ExeGroup |
                            QFile::ExeOther);
    return true;
}

inline QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

#ifdef ZUNO_STANDIN_PLAYER
// A program for this machine that answers "--which" with `which` (see standin_player.cpp),
// `padding` bytes longer than the bare stand-in.
inline QByteArray standInProgram(const QByteArray& which, qsizetype padding = 0) {
    const QByteArray program = readFile(QStringLiteral(ZUNO_STANDIN_PLAYER));
    if (program.isEmpty()) return {};
    return program + QByteArray(padding, '#') + "\n#which=" + which + "\n";
}
#endif

// A signing key made once per test program.
struct SigningKey {
    QString pemPath;
    QByteArray publicBase64;

    bool make(const QString& folder) {
        pemPath = folder + QStringLiteral("/release.pem");
        const QString script = sourceFile(QStringLiteral("scripts/sign-release.sh"));
        if (runTool(script, {QStringLiteral("--new-key"), pemPath}).isNull()) return false;
        publicBase64 =
            runTool(script, {QStringLiteral("--public-key"), pemPath}).trimmed().toLatin1();
        return !publicBase64.isEmpty();
    }

    // Publishes `file` under `root`/radio/ with its signature and version file.
    bool publish(const QString& file, const QString& version, const QString& root) const {
        return !runTool(sourceFile(QStringLiteral("scripts/sign-release.sh")),
                        {pemPath, file, version, root})
                    .isNull();
    }
};

// A station database with the four tables and `version` in table ver.
inline bool makeStationDatabase(const QString& path, const QString& version) {
    QFile::remove(path);
    return !runTool(QStringLiteral("sqlite3"),
                    {QStringLiteral("-batch"), QStringLiteral("-bail"), path,
                     QStringLiteral(".read ") + sourceFile(QStringLiteral("data/schema.sql")),
                     QStringLiteral("INSERT INTO ver VALUES('%1')").arg(version)})
                .isNull();
}

// The version a station database holds, or a null text when it cannot be read.
inline QString stationDatabaseVersion(const QString& path) {
    if (!QFile::exists(path)) return QString();
    return runTool(QStringLiteral("sqlite3"),
                   {QStringLiteral("-readonly"), path, QStringLiteral("SELECT ver FROM ver")})
        .trimmed();
}

// Hidden or partial files the updater may have left behind in a folder.
inline QStringList strayFiles(const QString& folder) {
    QStringList strays;
    const QStringList names =
        QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& name : names)
        if (name.startsWith(QLatin1Char('.')) || name.contains(QLatin1String(".part")))
            strays.append(name);
    return strays;
}

#ifdef QT_SQL_LIB
// Runs `statements` on `path` on a connection that stays open while the files are copied to
// `crashedPath` (with its -wal, -shm and -journal): what a writer that died in that moment
// leaves behind.
inline bool crashedWriter(const QString& path, const QStringList& statements,
                          const QString& crashedPath) {
    static int serial = 0;
    const QString name = QStringLiteral("crashed-writer-%1").arg(++serial);
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        ok = db.open() && [&] {
            QSqlQuery query(db);
            for (const QString& statement : statements)
                if (!query.exec(statement)) {
                    qWarning() << statement << query.lastError().text();
                    return false;
                }
            for (const QString& suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm"),
                                          QStringLiteral("-journal")}) {
                QFile::remove(crashedPath + suffix);
                if (QFile::exists(path + suffix) &&
                    !QFile::copy(path + suffix, crashedPath + suffix))
                    return false;
            }
            return true;
        }();
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return ok;
}

#endif

// update_server.py serving a folder on 127.0.0.1, with fault modes per path.
class UpdateServer {
public:
    ~UpdateServer() { stop(); }

    bool start(const QString& root, const QStringList& faults = {}) {
        QStringList arguments{sourceFile(QStringLiteral("tests/updater/update_server.py")), root};
        for (const QString& fault : faults) arguments << QStringLiteral("--fault") << fault;
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start(QStringLiteral("python3"), arguments);
        const QDeadlineTimer deadline(10000);
        while (!process_.canReadLine() && !deadline.hasExpired())
            process_.waitForReadyRead(static_cast<int>(deadline.remainingTime()));
        const QByteArray line = process_.readLine().trimmed();
        if (!line.startsWith("PORT ")) return false;
        port_ = line.mid(5).toInt();
        return port_ > 0;
    }

    void stop() {
        if (process_.state() == QProcess::NotRunning) return;
        process_.kill();
        process_.waitForFinished(5000);
    }

    QString address() const { return QStringLiteral("http://127.0.0.1:%1").arg(port_); }
    int port() const { return port_; }

private:
    QProcess process_;
    int port_ = 0;
};

}  // namespace kit
