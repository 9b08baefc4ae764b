#pragma once

#include <QList>
#include <QString>
#include <QWidget>
#include <optional>

#include "library/stationstore.h"
#include "stationcheck/checkresult.h"
#include "stationcheck/stationchecker.h"

class QComboBox;
class QLabel;
class QProgressBar;
class QTableWidget;
class XPButton;

// "检查电台": checks which stations of one list, or of the whole catalogue, still answer, and
// offers to move the ones that give no answer to the list "失效电台" (asking first; it never
// deletes). The check runs in the background and the window stays usable; "取消" stops it.
// After a move it reports catalogueChanged, on which the main window reloads every picker.
class frmcheck : public QWidget {
    Q_OBJECT
public:
    // The list the stations without an answer are offered to go to.
    static QString deadListName() { return QStringLiteral("失效电台"); }

    explicit frmcheck(const QString& databasePath, QWidget* parent = nullptr);
    ~frmcheck() override;

    // Only for a test that needs a short time-out per station.
    stationcheck::StationChecker& checker() { return checker_; }

    QLabel* listLabel = nullptr;
    QComboBox* listPicker = nullptr;      // "全部" first, then the lists
    XPButton* startButton = nullptr;      // "开始"
    XPButton* cancelButton = nullptr;     // "取消"
    QTableWidget* resultTable = nullptr;  // name, address, result, codec
    QProgressBar* progressBar = nullptr;
    QLabel* summaryLabel = nullptr;

    // Button handlers (public so tests can drive them like a click).
    void startButton_Click();
    void cancelButton_Click();

    // Fills the list picker again, keeping the chosen list where it still exists.
    void reloadLists();

Q_SIGNALS:
    // Stations were moved to "失效电台" (and the list perhaps added).
    void catalogueChanged();
    void closed();

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void buildControls();
    void onStationStarted(int index);
    void onStationChecked(int index, const stationcheck::CheckResult& result);
    void onFinished(bool cancelled);
    void offerMove();
    void setRunning(bool running);

    StationStore store_;
    stationcheck::StationChecker checker_;
    QList<Station> stations_;  // the rows being checked, as read
    QList<std::optional<stationcheck::CheckResult>> results_;
};
