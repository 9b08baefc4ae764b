#pragma once

#include <QWidget>

#include "schedule/recordingschedule.h"

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QListWidget;
class QRadioButton;
class XPButton;
class StationNamesModel;
class StationNamesFilter;

// The window "定时录音": the scheduled recordings, added and deleted here. It only edits table
// recordtime; the schedule window's timer fires the items, whether this window is shown or not.
class frmrecord : public QWidget {
    Q_OBJECT
public:
    explicit frmrecord(const QString& databasePath, QWidget* parent = nullptr);

    // Fills the list picker and, for the list picked, the station picker from the catalogue, and
    // the item list from the table.
    void refresh();
    // The station picker shows these names (those of the list picked) instead of a copy of its
    // own; set once, by whoever owns the program's names.
    void setStationNames(StationNamesModel* names);

    // Button handlers, public so tests can drive them like a click.
    void addButton_Click();
    void deleteButton_Click();

    QListWidget* itemList = nullptr;
    QComboBox* listBox = nullptr;  // "全部" or one list: which stations stationBox offers
    QComboBox* stationBox = nullptr;
    QLineEdit* startBox = nullptr;  // "HH:mm"
    QRadioButton* dailyOption = nullptr;
    QRadioButton* onceOption = nullptr;
    QDateEdit* dateBox = nullptr;
    QLineEdit* minutesBox = nullptr;
    QCheckBox* soundBox = nullptr;
    XPButton* addButton = nullptr;
    XPButton* deleteButton = nullptr;

Q_SIGNALS:
    // The table changed: the timer must watch the new items.
    void itemsChanged();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void buildControls();
    void notice(const QString& text);
    void fillStations();
    void showItems();

    const QString databasePath_;
    StationNamesFilter* stationNames_ = nullptr;  // null: the picker holds its own copy
    QList<RecordingItem> shown_;                  // the items of itemList, row for row
};
