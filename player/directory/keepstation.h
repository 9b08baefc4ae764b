#pragma once

#include <QString>

#include "library/stationstore.h"

// Keeping a directory station in a list of the catalogue, by the station editor's rules: a
// stream address already stored is not stored again, and a name already taken is not taken
// twice: the caller gets a free name to offer the user instead.
namespace directory {

enum class KeepOutcome { Stored, DuplicateAddress, NameTaken, Failed };

struct KeepResult {
    KeepOutcome outcome = KeepOutcome::Failed;
    QString proposedName;  // with NameTaken: a name no station has yet, e.g. "名称 (2)"
};

// Stores `station` (its list created when the catalogue has no list of that name yet).
// `alsoKnownAs`: further addresses of the same station (the address its owner gave beside the
// resolved one); any of them stored already counts as the same station.
KeepResult keepStation(const StationStore& store, const Station& station,
                       const QString& alsoKnownAs = {});

// `name` when no station has it, else "name (2)", "name (3)", ... the first one free.
QString freeStationName(const StationStore& store, const QString& name);

}  // namespace directory
