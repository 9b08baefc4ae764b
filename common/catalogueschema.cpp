#include "catalogueschema.h"

#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>

#include "catalogueschema.sql.h"

namespace zuno::schema {
namespace {

// One step up: the version it brings a file to and the schema's tables it adds (created with
// the schema's own statement, so the definition lives in data/schema.sql alone).
struct Migration {
    int version;
    QStringList addsTables;
};

// In order. A file of version 0 may already hold the player's tables (an older player created
// them on every connection): their statements say IF NOT EXISTS.
const QList<Migration>& migrations() {
    static const QList<Migration> list{
        {1, {QStringLiteral("recordtime"), QStringLiteral("fadein")}},
    };
    return list;
}

QString tableOf(const QString& statement) {
    static const QRegularExpression create(
        QStringLiteral(R"(^CREATE\s+TABLE\s+(?:IF\s+NOT\s+EXISTS\s+)?(\w+))"),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = create.match(statement);
    return m.hasMatch() ? m.captured(1).toLower() : QString();
}

QString createStatement(const QString& table) {
    for (const QString& s : statements())
        if (tableOf(s) == table) return s;
    return QString();
}

}  // namespace

int currentVersion() {
    return migrations().last().version;
}

const QStringList& statements() {
    static const QStringList list = [] {
        QStringList kept;
        for (const QString& line : QString::fromUtf8(kCatalogueSchemaSql).split(QLatin1Char('\n')))
            if (!line.trimmed().startsWith(QLatin1String("--"))) kept << line;
        QStringList out;
        for (const QString& s : kept.join(QLatin1Char('\n')).split(QLatin1Char(';')))
            if (!s.trimmed().isEmpty()) out << s.trimmed();
        return out;
    }();
    return list;
}

const QStringList& tables() {
    static const QStringList list = [] {
        QStringList out;
        for (const QString& s : statements())
            if (!tableOf(s).isEmpty()) out << tableOf(s);
        return out;
    }();
    return list;
}

const QStringList& catalogueTables() {
    static const QStringList list = [] {
        QStringList out = tables();
        for (const Migration& m : migrations())
            for (const QString& t : m.addsTables) out.removeAll(t);
        return out;
    }();
    return list;
}

QStringList columns(const QString& table) {
    const QString statement = createStatement(table.toLower());
    const qsizetype open = statement.indexOf(QLatin1Char('('));
    const qsizetype close = statement.lastIndexOf(QLatin1Char(')'));
    if (open < 0 || close < open) return {};
    QStringList out;
    for (const QString& column : statement.mid(open + 1, close - open - 1).split(QLatin1Char(',')))
        out << column.trimmed().section(QRegularExpression(QStringLiteral("\\s+")), 0, 0).toLower();
    return out;
}

Outcome migrate(QSqlDatabase& db, QString* why, QSqlError* error) {
    const auto fail = [&](const QSqlError& e) {
        if (why) *why = e.text();
        if (error) *error = e;
        return Outcome::Failed;
    };
    QSqlQuery query(db);
    if (!query.exec(QStringLiteral("PRAGMA user_version")) || !query.next())
        return fail(query.lastError());
    const int version = query.value(0).toInt();
    query.finish();
    if (version == currentVersion()) return Outcome::Current;
    if (version > currentVersion()) return Outcome::Newer;
    // The write lock first, so that two programs opening an old file at once do not both read
    // version 0 and then deadlock on the upgrade; read again under it.
    const auto rollback = [&] { QSqlQuery(db).exec(QStringLiteral("ROLLBACK")); };
    if (!query.exec(QStringLiteral("BEGIN IMMEDIATE"))) return fail(query.lastError());
    if (!query.exec(QStringLiteral("PRAGMA user_version")) || !query.next()) {
        const QSqlError e = query.lastError();
        rollback();
        return fail(e);
    }
    int at = query.value(0).toInt();
    query.finish();
    for (const Migration& m : migrations()) {
        if (m.version <= at) continue;
        for (const QString& table : m.addsTables) {
            if (!query.exec(createStatement(table))) {
                const QSqlError e = query.lastError();
                rollback();
                return fail(e);
            }
        }
        at = m.version;
    }
    if (!query.exec(QStringLiteral("PRAGMA user_version = %1").arg(at)) ||
        !query.exec(QStringLiteral("COMMIT"))) {
        const QSqlError e = query.lastError();
        rollback();
        return fail(e);
    }
    return Outcome::Migrated;
}

}  // namespace zuno::schema
