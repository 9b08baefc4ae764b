#pragma once

#include <QList>

#include "catalogrows.h"

// What the merge does to each table, worked out from the rows alone: the three-way match by
// name of stations and lists, and the daily items taken whole.
namespace updater::merge {

// What a table of the new catalogue must become: vendor rows that give way to the user's, the
// user's rows appended after the vendor's in the user's order, and the table as it must read
// afterwards.
struct TablePlan {
    QList<qint64> deleteIds;
    QList<qint64> appendIds;  // rows of the user's file, copied as they are stored
    RowList expected;

    bool changes() const { return !deleteIds.isEmpty() || !appendIds.isEmpty(); }
};

// Per name: the user's rows win when the user changed them since the base (added, edited or
// deleted) and the vendor did not arrive at the same rows; otherwise the vendor's stand.
TablePlan planByName(const Rows& base, const Rows& mine, const Rows& theirs);

// The daily items are the user's alone: the table becomes the user's, row for row.
TablePlan planWhole(const Rows& mine, const Rows& theirs);

}  // namespace updater::merge
