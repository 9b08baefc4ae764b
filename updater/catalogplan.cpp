#include "catalogplan.h"

#include <algorithm>
#include <numeric>

namespace updater::merge {
namespace {

// The rows of a table in name order, the rows of one name side by side and sorted among
// themselves, so that two names' groups compare as sets.
QList<qsizetype> byName(const Rows& rows) {
    QList<qsizetype> order(rows.rows.size());
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(), [&](qsizetype a, qsizetype b) {
        const int names = rows.names.at(a).compare(rows.names.at(b));
        return names != 0 ? names < 0 : rows.rows.at(a) < rows.rows.at(b);
    });
    return order;
}

// A cursor over the groups of one table in name order.
struct GroupWalk {
    const Rows& rows;
    QList<qsizetype> order;
    qsizetype begin = 0;
    qsizetype end = 0;  // the current group is order[begin, end)

    explicit GroupWalk(const Rows& table) : rows(table), order(byName(table)) {}
    bool atEnd() const { return begin >= order.size(); }
    QByteArrayView name() const { return rows.names.at(order.at(begin)); }
    // Takes the group named `name` (empty when there is none); next() moves past it.
    void take(QByteArrayView name) {
        end = begin;
        while (end < order.size() && rows.names.at(order.at(end)) == name) ++end;
    }
    void next() { begin = end; }
    bool sameRows(const GroupWalk& other) const {
        if (end - begin != other.end - other.begin) return false;
        for (qsizetype i = 0; i < end - begin; ++i)
            if (rows.rows.at(order.at(begin + i)) !=
                other.rows.rows.at(other.order.at(other.begin + i)))
                return false;
        return true;
    }
};

}  // namespace

TablePlan planByName(const Rows& base, const Rows& mine, const Rows& theirs) {
    // The user's rows of a name win when the user changed them since the base and the vendor
    // did not arrive at the same rows; a deletion is a change to no rows.
    GroupWalk baseGroups(base);
    GroupWalk mineGroups(mine);
    GroupWalk theirGroups(theirs);
    QList<bool> keepMine(mine.rows.size(), false);
    QList<bool> dropTheirs(theirs.rows.size(), false);
    while (!baseGroups.atEnd() || !mineGroups.atEnd()) {
        // The next name the user's file or the base holds; the vendor's names before it are
        // the vendor's alone.
        const QByteArrayView name = baseGroups.atEnd() ? mineGroups.name()
                                    : mineGroups.atEnd()
                                        ? baseGroups.name()
                                        : std::min(baseGroups.name(), mineGroups.name());
        while (!theirGroups.atEnd() && theirGroups.name() < name) {
            theirGroups.take(theirGroups.name());
            theirGroups.next();
        }
        baseGroups.take(name);
        mineGroups.take(name);
        theirGroups.take(name);
        if (!mineGroups.sameRows(theirGroups) && !mineGroups.sameRows(baseGroups)) {
            for (qsizetype i = mineGroups.begin; i < mineGroups.end; ++i)
                keepMine[mineGroups.order.at(i)] = true;
            for (qsizetype i = theirGroups.begin; i < theirGroups.end; ++i)
                dropTheirs[theirGroups.order.at(i)] = true;
        }
        baseGroups.next();
        mineGroups.next();
        theirGroups.next();
    }

    TablePlan plan;
    plan.expected.reserve(theirs.rows.size() + mine.rows.size(),
                          theirs.rows.bytes() + mine.rows.bytes());
    for (qsizetype i = 0; i < theirs.rows.size(); ++i) {
        if (dropTheirs.at(i))
            plan.deleteIds.append(theirs.ids.at(i));
        else
            plan.expected.append(theirs.rows.at(i));
    }
    for (qsizetype i = 0; i < mine.rows.size(); ++i) {
        if (keepMine.at(i)) {
            plan.appendIds.append(mine.ids.at(i));
            plan.expected.append(mine.rows.at(i));
        }
    }
    return plan;
}

// The daily items are the user's alone: the table becomes the user's, row for row.
TablePlan planWhole(const Rows& mine, const Rows& theirs) {
    TablePlan plan;
    plan.expected = mine.rows;
    if (mine.rows == theirs.rows) return plan;
    plan.deleteIds = theirs.ids;
    plan.appendIds = mine.ids;
    return plan;
}

}  // namespace updater::merge
