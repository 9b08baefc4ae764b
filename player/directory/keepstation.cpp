#include "keepstation.h"

namespace directory {

QString freeStationName(const StationStore& store, const QString& name) {
    if (!store.findStation(name)) return name;
    for (int n = 2; n < 10000; ++n) {
        const QString candidate = QStringLiteral("%1 (%2)").arg(name).arg(n);
        if (!store.findStation(candidate)) return candidate;
    }
    return name;
}

KeepResult keepStation(const StationStore& store, const Station& station,
                       const QString& alsoKnownAs) {
    KeepResult result;
    if (store.hasStationWithUrl(station.url) ||
        (!alsoKnownAs.isEmpty() && store.hasStationWithUrl(alsoKnownAs))) {
        result.outcome = KeepOutcome::DuplicateAddress;
        return result;
    }
    if (store.findStation(station.name)) {
        result.outcome = KeepOutcome::NameTaken;
        result.proposedName = freeStationName(store, station.name);
        return result;
    }
    if (!station.address.isEmpty() && !store.hasList(station.address) &&
        !store.insertList(station.address))
        return result;
    if (store.insertStation(station)) result.outcome = KeepOutcome::Stored;
    return result;
}

}  // namespace directory
