#pragma once

#include <QAbstractTableModel>
#include <QList>

#include "directory/directorystation.h"

// The search window's results: one directory answer, most votes first, at most kMaxShown rows.
// A new answer replaces the rows in one reset, so the view lays out once per answer. Text from
// the directory is shown as the characters it is, on one line; tooltips show it literally.
// Lives on the user-interface thread.
class DirectoryResultsModel : public QAbstractTableModel {
    Q_OBJECT
public:
    static constexpr int kMaxShown = 500;
    enum Column { kName, kCountry, kCodec, kBitrate, kVotes, kColumns };

    using QAbstractTableModel::QAbstractTableModel;

    // Replaces the rows: sorted by votes (ties keep the directory's order), cut at kMaxShown.
    void setStations(QList<DirectoryStation> stations);
    // The stations shown, in row order.
    const QList<DirectoryStation>& stations() const { return stations_; }
    // How many the answer held, before the cut.
    int answerSize() const { return answerSize_; }
    bool wasCut() const { return answerSize_ > stations_.size(); }
    // The station of `row`, or null.
    const DirectoryStation* station(int row) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

private:
    QList<DirectoryStation> stations_;
    int answerSize_ = 0;
};
