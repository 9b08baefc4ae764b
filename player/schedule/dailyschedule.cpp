/*
 * Keeps the daily start times in memory: reload() reads them once, and isDue() answers each tick
 * from a set.
 */
#include "schedule/dailyschedule.h"

#include <QLoggingCategory>

#include "library/stationstore.h"

Q_LOGGING_CATEGORY(lcDaily, "zunoradio.schedule.daily")

void DailySchedule::reload(const StationStore& store) {
    daytimes_.clear();
    watched_.clear();
    const auto items = store.timeItems();
    if (!items) {
        qCWarning(lcDaily) << "cannot read the daily items from" << store.path();
        return;
    }
    for (const TimeItem& item : *items) daytimes_ << item.starttm;
    // The set drops duplicate times; daytimes_ keeps one per row.
    watched_ = QSet<QString>(daytimes_.cbegin(), daytimes_.cend());
}
