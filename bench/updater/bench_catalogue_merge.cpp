// How long the updater's catalogue merge takes on a large install: 50,000 stations the user
// added beside 50,000 of the vendor's, of which the vendor's new catalogue changes one in ten.
// Once the merge alone, once the whole install (settling the installed file, the merge, the
// rename). Prints figures; asserts nothing.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <cstdio>
#include <ctime>

#include "catalogmerge.h"
#include "catalogueschema.h"

namespace {

// The vendor's stations in each catalogue, and the user's added to the installed one.
constexpr int kStations = 50000;

// Every tenth vendor station (i % 10 == 0) has vendorChanged appended to its URL and every other
// one 0: with vendorChanged 1, station 10 is ".../vendor/101" where the base has ".../vendor/100".
bool makeCatalogue(const QString& path, int vendorFrom, int vendorChanged, int userStations,
                   const QString& version) {
    // Any earlier file at the path is removed, so a catalogue is always built from empty.
    QFile::remove(path);
    bool ok = false;
    {
        // The connection is named after the path so the three catalogues keep apart; the inner
        // scope ends the handles before removeDatabase.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), path);
        db.setDatabaseName(path);
        ok = db.open();
        QSqlQuery q(db);
        // The catalogue as the program ships it, from the one schema.
        QStringList schema = zuno::schema::statements();
        schema << QStringLiteral("INSERT INTO address VALUES ('音乐'), ('新闻')");
        // Once a statement fails, ok stays false and no later statement runs; the insert loops
        // stop the same way.
        for (const QString& statement : schema) ok = ok && q.exec(statement);
        ok = ok && q.exec(QStringLiteral("INSERT INTO ver VALUES ('%1')").arg(version));
        ok = ok && db.transaction();
        ok = ok && q.prepare(QStringLiteral("INSERT INTO radio VALUES (?, ?, ?, ?)"));
        for (int i = 0; ok && i < kStations; ++i) {
            const int n = vendorFrom + i;
            q.addBindValue(QStringLiteral("厂商电台 %1").arg(n));
            q.addBindValue(QStringLiteral("http://127.0.0.1/vendor/%1%2")
                               .arg(n)
                               .arg(i % 10 == 0 ? vendorChanged : 0));
            q.addBindValue(QStringLiteral("Windows Media Play"));
            q.addBindValue(QStringLiteral("音乐"));
            ok = q.exec();
        }
        for (int i = 0; ok && i < userStations; ++i) {
            q.addBindValue(QStringLiteral("我的电台 %1").arg(i));
            q.addBindValue(QStringLiteral("http://127.0.0.1/mine/%1").arg(i));
            q.addBindValue(QStringLiteral("Realplay"));
            q.addBindValue(QStringLiteral("新闻"));
            ok = q.exec();
        }
        ok = ok && db.commit();
        db.close();
    }
    QSqlDatabase::removeDatabase(path);
    return ok;
}

// The processor time of this thread: the machine may be busy with other work.
double cpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const QString base = dir.filePath(QStringLiteral("radio.vendor.mdb"));
    const QString installed = dir.filePath(QStringLiteral("radio.mdb"));
    const QString theirs = dir.filePath(QStringLiteral("theirs.mdb"));
    // The install reads the new catalogue from this file in the same directory; it is copied from
    // theirs before the timed install.
    const QString download = dir.filePath(QStringLiteral(".radio.mdb.Bench0.part"));
    // The base is the vendor's 6.04 alone, the installed file the same plus the user's stations,
    // and theirs the 6.05 catalogue with one vendor station in ten changed.
    if (!makeCatalogue(base, 0, 0, 0, QStringLiteral("6.04")) ||
        !makeCatalogue(installed, 0, 0, kStations, QStringLiteral("6.04")) ||
        !makeCatalogue(theirs, 0, 1, 0, QStringLiteral("6.05"))) {
        std::fprintf(stderr, "cannot make the catalogues\n");
        return 1;
    }
    QElapsedTimer clock;
    clock.start();
    double cpu = cpuSeconds();
    const updater::MergeResult merged = updater::mergeCatalogue(
        base, installed, theirs, dir.filePath(QStringLiteral("merged.mdb")));
    const double mergeSeconds = clock.nsecsElapsed() / 1e9;
    const double mergeCpu = cpuSeconds() - cpu;
    // Copied outside the timed span, so the copy counts in neither figure.
    QFile::copy(theirs, download);
    clock.restart();
    cpu = cpuSeconds();
    const updater::MergeResult installedResult = updater::installCatalogue(dir.path(), download);
    const double installSeconds = clock.nsecsElapsed() / 1e9;
    const double installCpu = cpuSeconds() - cpu;
    std::printf(
        "catalogue merge, %d user + %d vendor stations: merge %.3f s (processor %.3f s; %s, kept "
        "%d), install %.3f s (processor %.3f s; %s)\n",
        kStations, kStations, mergeSeconds, mergeCpu, merged.ok ? "ok" : "FAILED",
        merged.kept.stations, installSeconds, installCpu, installedResult.ok ? "ok" : "FAILED");
    // The reason is printed only for a step that failed.
    if (!merged.ok) std::printf("  %s\n", qPrintable(merged.why));
    if (!installedResult.ok) std::printf("  %s\n", qPrintable(installedResult.why));
    return 0;
}
