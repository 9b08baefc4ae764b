#include "catalogmerge.h"

#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QTemporaryFile>
#include <algorithm>

#include "catalogplan.h"
#include "catalogrows.h"
#include "catalogsettle.h"
#include "catalogwrite.h"
#include "mergecheck.h"
#include "partialdownload.h"
#include "updatefolder.h"
#include "updatepaths.h"

Q_LOGGING_CATEGORY(lcMerge, "zunoradio.updater.catalogmerge")

namespace updater {
using namespace merge;

namespace {

MergeResult failed(const QString& why, bool downloadAtFault = false,
                   UpdateProblem problem = UpdateProblem::None) {
    qCWarning(lcMerge).noquote() << why;
    MergeResult result;
    result.downloadAtFault = downloadAtFault;
    result.problem = problem;
    result.why = why;
    return result;
}

}  // namespace

QString vendorCatalogueName() {
    return QStringLiteral("radio.vendor.mdb");
}

MergeResult mergeCatalogue(const QString& basePath, const QString& minePath,
                           const QString& theirsPath, const QString& outputPath) {
    QString why;
    Affinities affinities;
    Catalogue theirs;
    if (!readCatalogue(theirsPath, true, &affinities, &theirs, &why)) return failed(why, true);

    QList<std::pair<const TableSpec*, TablePlan>> plans;
    QList<UserTable> userTables;
    MergeResult result;
    if (QFile::exists(minePath)) {
        Catalogue mine;
        if (!readCatalogue(minePath, false, &affinities, &mine, &why))
            return failed(QStringLiteral("the installed catalogue: ") + why);
        Catalogue base;
        if (QFile::exists(basePath) && !readCatalogue(basePath, false, &affinities, &base, &why)) {
            // Without a base every row of the user's that differs from the vendor's is kept.
            qCWarning(lcMerge).noquote() << "merging without a base:" << why;
            base = Catalogue();
        }
        plans.append({&radioTable(), planByName(base.radio, mine.radio, theirs.radio)});
        plans.append({&addressTable(), planByName(base.address, mine.address, theirs.address)});
        plans.append({&timeTable(), planWhole(mine.time, theirs.time)});
        result.kept.stations = static_cast<int>(plans.at(0).second.appendIds.size());
        result.kept.lists = static_cast<int>(plans.at(1).second.appendIds.size());
        result.kept.items = static_cast<int>(mine.time.rows.size());
        if (!readUserTables(minePath, &userTables, &why))
            return failed(QStringLiteral("the installed catalogue: ") + why);
        // Only what the download does not hold already: an update that changes nothing of the
        // user's leaves the download's rows as they came.
        QList<UserTable> theirTables;
        if (!readUserTables(theirsPath, &theirTables, &why)) return failed(why, true);
        userTables.removeIf([&](const UserTable& mineTable) {
            const auto same = [&](const UserTable& t) {
                return t.name.compare(mineTable.name, Qt::CaseInsensitive) == 0;
            };
            const auto theirs = std::find_if(theirTables.cbegin(), theirTables.cend(), same);
            return theirs == theirTables.cend() ? mineTable.rows.isEmpty()
                                                : theirs->rows == mineTable.rows;
        });
        for (const UserTable& table : userTables)
            result.kept.otherRows += static_cast<int>(table.rows.size());
    } else {
        // Nobody's work to keep: the download's rows go in as they came.
        plans.append({&radioTable(), TablePlan{{}, {}, theirs.radio.rows}});
        plans.append({&addressTable(), TablePlan{{}, {}, theirs.address.rows}});
        plans.append({&timeTable(), TablePlan{{}, {}, theirs.time.rows}});
    }

    if (!copyFile(theirsPath, outputPath, &why)) return failed(why);
    const bool written = writeMerged(outputPath, minePath, plans, userTables, &why);
    // Whatever SQLite left beside the copy is ours, the connection is closed.
    QString notRemoved;
    if (!removeSideFiles(outputPath, &notRemoved)) qCWarning(lcMerge).noquote() << notRemoved;
    if (!written) return failed(why);

    QList<Expected> expected;
    expected.append({&radioTable(), affinities.radio, plans.at(0).second.expected});
    expected.append({&addressTable(), affinities.address, plans.at(1).second.expected});
    expected.append({&timeTable(), affinities.time, plans.at(2).second.expected});
    expected.append({&verTable(), affinities.ver, theirs.ver.rows});
    if (!verify(outputPath, expected, userTables, &why)) return failed(why);

    result.ok = true;
    qCInfo(lcMerge).noquote() << "merged" << minePath << "into" << theirsPath << "keeping"
                              << result.kept.stations << "stations," << result.kept.lists
                              << "lists," << result.kept.items << "items and"
                              << result.kept.otherRows << "rows of the user's own tables";
    return result;
}

MergeResult installCatalogue(const QString& folder, const QString& downloadPath) {
    const QString installedName = databaseItem().installedName;
    const QString installed = folder + QLatin1Char('/') + installedName;
    // What a merge writes at most: the download and the user's rows.
    const qint64 needed = QFileInfo(downloadPath).size() + QFileInfo(installed).size();
    const auto withProblem = [&](MergeResult result) {
        if (!result.ok && !result.downloadAtFault && result.problem == UpdateProblem::None)
            result.problem = spaceProblem(folder, needed);
        return result;
    };
    const SettleResult settled = settleCatalogue(installed);
    if (!settled.ok) return failed(settled.why, false, settled.problem);
    // A download in WAL mode is read through read-only connections, which leave its WAL and
    // index beside it: it goes to rollback-journal mode first, as the next base copy.
    const SettleResult download = settleCatalogue(downloadPath);
    if (!download.ok) return failed(download.why, false, download.problem);

    // The same naming and lock as a download in progress: a crash leaves nothing a later start
    // does not sweep, and a start meanwhile leaves this file alone. The file stays open (and
    // locked) until it is renamed into place; SQLite writes it through a descriptor of its own.
    QTemporaryFile merged(zuno::partialFileTemplate(folder, installedName));
    if (!merged.open())
        return withProblem(
            failed(QStringLiteral("cannot write in %1: %2").arg(folder, merged.errorString())));
    if (!zuno::lockPartialFile(merged.handle()))
        qCWarning(lcMerge) << "cannot lock the merged catalogue";
    const QString mergedPath = merged.fileName();

    MergeResult result = mergeCatalogue(folder + QLatin1Char('/') + vendorCatalogueName(),
                                        installed, downloadPath, mergedPath);
    if (!result.ok) return withProblem(result);
    if (QFile::exists(installed)) QFile::setPermissions(mergedPath, QFile::permissions(installed));

    // Nothing may lie beside the installed name when the merged file takes it: a program that
    // opened the old file meanwhile left its WAL there, so settle again.
    if (anySideFile(installed)) {
        const SettleResult again = settleCatalogue(installed);
        if (!again.ok) return failed(again.why, false, again.problem);
    }
    const UpdateFolder updateFolder(folder);
    QString why;
    if (!updateFolder.install(mergedPath, installedName, false, &why))
        return withProblem(failed(why));
    merged.setAutoRemove(false);
    // The download is now the vendor catalogue as last installed: the next merge's base. Should
    // that fail, the old base stays and the next merge keeps a little more as the user's.
    if (!updateFolder.install(downloadPath, vendorCatalogueName(), false, &why)) {
        qCWarning(lcMerge).noquote() << "the base copy was not refreshed:" << why;
        QFile::remove(downloadPath);
    }
    return result;
}

}  // namespace updater
