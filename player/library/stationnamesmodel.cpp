/*
 * A list model holding the catalogue's station names beside their rowids in two parallel lists,
 * and a filter proxy over it that shows every row or only a set of rowids. showList queries the
 * catalogue and resets the shared model only when holds or holdsExactly finds it out of date, so
 * pickers are not emptied needlessly. The filter accepts each source row by looking up that row's
 * rowid in its set.
 */
#include "library/stationnamesmodel.h"

StationNamesModel::StationNamesModel(QObject* parent) : QAbstractListModel(parent) {}

void StationNamesModel::refresh(const StationStore& store) {
    // A catalogue that cannot be read empties the model, just as an empty catalogue would.
    reset(store.namedStationRows().value_or(QList<StationStore::NamedRow>()));
}

// Both lists are rebuilt together inside the reset, staying the same length and matching index for
// index, which stationRow relies on.
void StationNamesModel::reset(const QList<StationStore::NamedRow>& rows) {
    beginResetModel();
    names_.clear();
    rows_.clear();
    names_.reserve(rows.size());
    rows_.reserve(rows.size());
    for (const StationStore::NamedRow& row : rows) {
        names_.append(row.name);
        rows_.append(row.row);
    }
    endResetModel();
}

// Each query row is searched for only past the previous match, so the query must come in the order
// the model holds. Example: held rowids 1, 3, 5 and query 3, 5 match at indices 1 and 2; query 5,
// 3 finds 5 at index 2, then runs off the end for 3 and fails. Held entries in between, such as
// the -1 of a name a picker added, are stepped over.
bool StationNamesModel::holds(const QList<StationStore::NamedRow>& rows) const {
    // Both in stored order: one walk.
    qsizetype i = 0;
    for (const StationStore::NamedRow& row : rows) {
        while (i < rows_.size() && rows_.at(i) != row.row) ++i;
        if (i == rows_.size() || names_.at(i) != row.name) return false;
        ++i;
    }
    return true;
}

// Equal sizes plus every query row found in order leaves no held entry unmatched, a picker-added
// one included.
bool StationNamesModel::holdsExactly(const QList<StationStore::NamedRow>& rows) const {
    return rows.size() == rows_.size() && holds(rows);
}

int StationNamesModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(names_.size());
}

QVariant StationNamesModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= names_.size()) return {};
    if (role == Qt::DisplayRole || role == Qt::EditRole) return names_.at(index.row());
    return {};
}

// New rows get an empty name and rowid -1; rows_ must grow with names_ because stationRow reads it
// at the same index. row may equal the size, which appends.
bool StationNamesModel::insertRows(int row, int count, const QModelIndex& parent) {
    if (parent.isValid() || row < 0 || row > names_.size() || count < 1) return false;
    beginInsertRows(parent, row, row + count - 1);
    for (int i = 0; i < count; ++i) {
        names_.insert(row, QString());
        rows_.insert(row, -1);
    }
    endInsertRows();
    return true;
}

bool StationNamesModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!index.isValid() || index.row() >= names_.size() ||
        (role != Qt::DisplayRole && role != Qt::EditRole))
        return false;
    // Only the name changes; the rowid stays, so a catalogue row renamed here fails holds on the
    // next showList, which then reads the names again.
    names_[index.row()] = value.toString();
    Q_EMIT dataChanged(index, index, {Qt::DisplayRole, Qt::EditRole});
    return true;
}

StationNamesFilter::StationNamesFilter(StationNamesModel* names, QObject* parent)
    : QSortFilterProxyModel(parent), names_(names) {
    setSourceModel(names);
}

void StationNamesFilter::showAll() {
    // Already showing all: nothing to re-filter.
    if (all_) return;
    all_ = true;
    shown_.clear();
    invalidateRowsFilter();
}

void StationNamesFilter::showRows(const QList<StationStore::NamedRow>& rows) {
    QSet<qint64> shown;
    shown.reserve(rows.size());
    for (const StationStore::NamedRow& row : rows) shown.insert(row.row);
    all_ = false;
    shown_ = std::move(shown);
    // Re-runs filterAcceptsRow for every source row against the new set.
    invalidateRowsFilter();
}

void StationNamesFilter::showList(const StationStore& store, const QString& list,
                                  const QString& allLists) {
    // The whole catalogue: the model is reset only when it no longer holds exactly those rows.
    if (list.isEmpty() || list == allLists) {
        const auto rows = store.namedStationRows().value_or(QList<StationStore::NamedRow>());
        if (!names_->holdsExactly(rows)) names_->reset(rows);
        showAll();
        return;
    }
    auto rows = store.namedStationRowsInList(list).value_or(QList<StationStore::NamedRow>());
    // A list row missing or renamed in the model means the catalogue changed; the model is reread
    // and the list queried again so its rowids match. A failed list query gives an empty list,
    // which holds trivially and shows nothing.
    if (!names_->holds(rows)) {
        names_->refresh(store);
        rows = store.namedStationRowsInList(list).value_or(QList<StationStore::NamedRow>());
    }
    showRows(rows);
}

bool StationNamesFilter::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const {
    if (all_ || sourceParent.isValid()) return true;
    return shown_.contains(names_->stationRow(sourceRow));
}
