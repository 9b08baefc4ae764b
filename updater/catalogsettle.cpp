#include "catalogsettle.h"

#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <algorithm>

#include "catalogrows.h"
#include "updatefolder.h"

Q_LOGGING_CATEGORY(lcSettle, "zunoradio.updater.catalogsettle")

namespace updater {
namespace {

// The files SQLite keeps beside a database: a WAL, its index, a rollback journal.
QStringList sideFiles(const QString& path) {
    return {path + QStringLiteral("-wal"), path + QStringLiteral("-shm"),
            path + QStringLiteral("-journal")};
}

// SQLite's primary result code in a Qt error, 0 when there is none.
int sqliteCode(const QSqlError& error) {
    bool ok = false;
    const int code = error.nativeErrorCode().toInt(&ok);
    return ok ? code & 0xff : 0;
}

constexpr int kSqliteBusy = 5;
constexpr int kSqliteLocked = 6;
constexpr int kSqliteFull = 13;

// Byte 18 and 19 of the header: 2 in WAL mode, 1 in rollback-journal mode.
int headerVersion(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return 0;
    const QByteArray header = file.read(20);
    return header.size() == 20 ? static_cast<unsigned char>(header.at(18)) : 0;
}

// A rollback journal SQLite would play back: not empty, its header not zeroed.
bool journalToUndo(const QString& path) {
    QFile journal(path + QStringLiteral("-journal"));
    if (!journal.open(QIODevice::ReadOnly)) return false;
    const QByteArray first = journal.read(1);
    return !first.isEmpty() && first.at(0) != 0;
}

}  // namespace

bool anySideFile(const QString& path) {
    const QStringList files = sideFiles(path);
    return std::any_of(files.cbegin(), files.cend(),
                       [](const QString& file) { return QFileInfo::exists(file); });
}

bool removeSideFiles(const QString& path, QString* why) {
    for (const QString& file : sideFiles(path)) {
        if (QFileInfo::exists(file) && !QFile::remove(file)) {
            *why = QStringLiteral("cannot remove %1").arg(file);
            return false;
        }
    }
    return true;
}

SettleResult settleCatalogue(const QString& path) {
    SettleResult result;
    const QFileInfo info(path);
    const int version = headerVersion(path);
    if (!info.exists() || (!anySideFile(path) && version != 2)) {
        result.ok = true;
        return result;
    }
    const QString folder = info.absolutePath();
    const bool undo = journalToUndo(path);
    const QFileInfo wal(path + QStringLiteral("-wal"));
    const bool walRows = version == 2 && wal.exists() && wal.size() > 0;
    const auto fail = [&](const QString& why, int code) {
        result.why = QStringLiteral("cannot bring %1 to one consistent file: %2").arg(path, why);
        qCWarning(lcSettle).noquote() << result.why;
        // Room for the journal or WAL's pages to be written back, and for a new file.
        result.problem = spaceProblem(folder, wal.exists() ? wal.size() : 0);
        if (result.problem == UpdateProblem::None && code == kSqliteFull)
            result.problem = UpdateProblem::DiskFull;
        if (result.problem == UpdateProblem::None && undo)
            result.problem = UpdateProblem::UnfinishedWrite;
        if (result.problem == UpdateProblem::None && (code == kSqliteBusy || code == kSqliteLocked))
            result.problem = UpdateProblem::InUse;
        return result;
    };
    if (version == 1 && (QFileInfo::exists(path + QStringLiteral("-wal")) ||
                         QFileInfo::exists(path + QStringLiteral("-shm")))) {
        // A file in rollback-journal mode has no WAL of its own: this one was left beside it
        // (or was written into it already), and SQLite would apply it to the file regardless.
        qCWarning(lcSettle).noquote() << "removing a WAL that is not the one of" << path;
        for (const QString& file : {path + QStringLiteral("-wal"), path + QStringLiteral("-shm")})
            if (QFileInfo::exists(file) && !QFile::remove(file))
                return fail(QStringLiteral("cannot remove %1").arg(file), 0);
    }
    {
        const merge::Connection connection(path, false);
        if (!connection.error().isEmpty())
            return fail(connection.error(), sqliteCode(connection.db().lastError()));
        QSqlDatabase db = connection.db();
        QSqlQuery query(db);
        const auto step = [&](const QString& statement) {
            const bool ok = query.exec(statement) && query.next();
            return ok;
        };
        // The first read plays a hot journal back, or reads the WAL in.
        if (!step(QStringLiteral("SELECT count(*) FROM sqlite_master")))
            return fail(query.lastError().text(), sqliteCode(query.lastError()));
        query.finish();
        if (!step(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)")))
            return fail(query.lastError().text(), sqliteCode(query.lastError()));
        if (query.value(0).toInt() != 0)
            return fail(QStringLiteral("another connection keeps the WAL busy"), kSqliteBusy);
        query.finish();
        if (!step(QStringLiteral("PRAGMA journal_mode = DELETE")) ||
            query.value(0).toString() != QLatin1String("delete"))
            return fail(QStringLiteral("journal mode %1 %2")
                            .arg(query.value(0).toString(), query.lastError().text()),
                        sqliteCode(query.lastError()));
        query.finish();
    }
    // The file now holds everything that was committed; what SQLite left beside it is no
    // longer part of it.
    QString why;
    if (!removeSideFiles(path, &why)) return fail(why, 0);
    if (!UpdateFolder::syncPath(path, &why) || !UpdateFolder::syncPath(folder, &why))
        return fail(why, 0);
    result.ok = true;
    result.rolledBack = undo;
    result.checkpointed = walRows;
    qCInfo(lcSettle).noquote() << "settled" << path << (undo ? "after undoing a hot journal" : "")
                               << (walRows ? "after writing its WAL back" : "");
    return result;
}

}  // namespace updater
