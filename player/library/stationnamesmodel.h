#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QSet>
#include <QSortFilterProxyModel>
#include <QString>
#include <QStringList>

#include "library/stationstore.h"

// The names of the catalogue's stations, in stored order, for every station picker of the
// program: one copy of the names however many pickers show them. Filled from the catalogue by
// refresh (a reset: every picker showing it is emptied and filled in one step); lives on the
// window thread.
class StationNamesModel : public QAbstractListModel {
    Q_OBJECT
public:
    explicit StationNamesModel(QObject* parent = nullptr);

    // Reads every station of the catalogue; empty when the catalogue cannot be read.
    void refresh(const StationStore& store);
    // Holds exactly these rows (every station, as namedStationRows() gives them).
    void reset(const QList<StationStore::NamedRow>& rows);
    // Whether each of these rows is held under the same name: what a query of the catalogue
    // gave is still what the pickers show.
    bool holds(const QList<StationStore::NamedRow>& rows) const;
    // Holds these rows and no other.
    bool holdsExactly(const QList<StationStore::NamedRow>& rows) const;
    // The catalogue row a picker's row stands for; -1 for a name a picker added itself.
    qint64 stationRow(int row) const { return rows_.at(row); }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    // A picker's addItem lands here: a name of no catalogue row, until the next refresh.
    bool insertRows(int row, int count, const QModelIndex& parent = QModelIndex()) override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;

private:
    QStringList names_;
    QList<qint64> rows_;  // the rowid of each name, rising
};

// The stations a list query gave (or all) over the shared names, as a picker that offers one
// list's stations shows them.
class StationNamesFilter : public QSortFilterProxyModel {
    Q_OBJECT
public:
    explicit StationNamesFilter(StationNamesModel* names, QObject* parent = nullptr);

    void showAll();
    void showRows(const QList<StationStore::NamedRow>& rows);

    // The picker of a list (empty or "全部": every station): reads the list's stations from the
    // catalogue, as the design's list picker does on each choice, and shows exactly those. When
    // the catalogue changed meanwhile (another program, or a window that did not say so), the
    // shared names are read again first, so every picker follows.
    void showList(const StationStore& store, const QString& list, const QString& allLists);

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;

private:
    StationNamesModel* names_;
    bool all_ = true;
    QSet<qint64> shown_;
};
