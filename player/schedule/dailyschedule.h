#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

class StationStore;

// The start times of the daily items, held in memory so that the one-second tick costs one
// look-up instead of a database query. Every item is watched, however many there are; the table
// is read again only after the schedule window changes it.
class DailySchedule {
public:
    // Reads the start time of every row of table time, in the order the database returns them.
    // When the table cannot be read, nothing is watched (daycount 0).
    void reload(const StationStore& store);

    // Rows read by the last reload, and their start times in table order.
    int daycount() const { return static_cast<int>(daytimes_.size()); }
    const QStringList& daytimes() const { return daytimes_; }

    // Whether some item starts at this time text (exact comparison, letter case counts).
    bool isDue(const QString& timeText) const { return watched_.contains(timeText); }

private:
    QStringList daytimes_;
    QSet<QString> watched_;
};
