#pragma once

#include <QString>

#include "updateproblem.h"

// A new station catalogue from the vendor must not cost the user their own stations, lists and
// daily items. The installed "radio.mdb" (mine) is merged with the download (theirs) against a
// copy of the vendor catalogue as it was last installed (base, "radio.vendor.mdb" beside it):
// - stations and lists are matched by name, letter case ignored as the player's lookups do;
//   a rename is a deletion and an addition. For each name the user's rows win wherever the user
//   changed them since the base (added, edited or deleted) and they differ from the vendor's new
//   rows; otherwise the vendor's new rows stand (added, changed or removed by the vendor);
// - every daily item (table `time`) of the user is kept as it is; the schedule is the user's;
// - so is every other table of the user's file beside the four (the player's scheduled
//   recordings and gentle starts): where its rows differ from the download's, it is carried
//   over whole, its definition and its rows (an empty one the download lacks stays out);
// - table `ver` and everything else come from the vendor.
// Rows are copied by SQLite from file to file, so every value keeps its type and its bytes (an
// empty BLOB stays an empty BLOB, a number stays a number), and the check afterwards compares
// them by type and bytes.
// Without a base copy (installs older than the copy) nothing can tell an edit from the
// vendor's original, so every row of the user that differs from the vendor's is kept.
// Everything runs on the calling thread (the updater's user-interface thread), once, after the
// transfer: a catalogue of a few hundred stations merges in a fraction of a second.
namespace updater {

QString vendorCatalogueName();  // "radio.vendor.mdb"

// The user's own rows the merge carried into the new catalogue: stations and lists the user
// added or changed, and every daily item.
struct KeptRows {
    int stations = 0;
    int lists = 0;
    int items = 0;
    int otherRows = 0;  // rows of the user's own tables beside the four
};

struct MergeResult {
    bool ok = false;
    bool downloadAtFault = false;                 // the new catalogue itself cannot be read as one
    UpdateProblem problem = UpdateProblem::None;  // what the user can do something about
    KeptRows kept;
    QString why;  // untranslated, when it failed
};

// Writes to `outputPath` the new catalogue `theirsPath` with the user's work of `minePath`
// carried in, then checks what it wrote: integrity, rollback-journal mode, the four tables with
// their columns, and every value of every row exactly as planned. A missing `minePath` gives
// the download's rows unchanged; a missing or unreadable `basePath` counts as an empty base.
// Only `outputPath` is written (`minePath` is read through a read-only connection).
MergeResult mergeCatalogue(const QString& basePath, const QString& minePath,
                           const QString& theirsPath, const QString& outputPath);

// Installs a verified catalogue download lying in `folder` at `downloadPath`: "radio.mdb" is
// settled first (settleCatalogue), the merged file is built beside it under a temporary name
// and renamed over it in one step, then the download becomes the new base copy. Whatever fails
// before that rename leaves "radio.mdb" as the settle left it (byte for byte as it was when
// nothing lay beside it) and no file behind. On success the download's path is gone.
MergeResult installCatalogue(const QString& folder, const QString& downloadPath);

}  // namespace updater
