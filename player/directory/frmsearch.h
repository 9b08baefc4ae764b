#pragma once

#include <QList>
#include <QString>
#include <QTimer>
#include <QWidget>

#include "directory/directorystation.h"

class DirectoryClient;
class DirectoryResultsModel;
class QComboBox;
class QLabel;
class QLineEdit;
class QTableView;
class XPButton;

// "搜索电台": searches the public station directory by name (as the user types), narrowed by
// country, language and tag; a result can be listened to at once or kept in a list of the
// catalogue, new or existing, by the station editor's rules. It owns no data: it reports by
// signals, and the main window plays and reloads the pickers. The results are a model/view table
// of at most DirectoryResultsModel::kMaxShown rows, replaced in one reset per answer.
class frmsearch : public QWidget {
    Q_OBJECT
public:
    static constexpr int kTypingPauseMs = 400;  // typing pause before a search goes out

    // `databasePath`: the catalogue results are kept in; `client`: the directory, shared for
    // the run (its cache outlives the window).
    frmsearch(const QString& databasePath, DirectoryClient& client, QWidget* parent = nullptr);

    // The lists offered for keeping, as the catalogue loading fills every list picker.
    void setListNames(const QStringList& names);

    // The search as the fields say now; only the answer of the newest search is shown.
    void searchNow();
    void listen();  // "试听"
    void keep();    // "加入列表"
    // The station `name` listened to from here could not be played: the status line says so,
    // as the main window (hidden under this one) does.
    void listenFailed(const QString& name);

    // The results shown, in the table's order.
    QList<DirectoryStation> shownStations() const;
    // Selects the row of the shown result `row`.
    void selectResult(int row);

    QLineEdit* nameEdit = nullptr;
    QLineEdit* countryEdit = nullptr;
    QLineEdit* languageEdit = nullptr;
    QLineEdit* tagEdit = nullptr;
    XPButton* searchButton = nullptr;
    QTableView* results = nullptr;  // over a DirectoryResultsModel
    QLabel* status = nullptr;
    XPButton* listenButton = nullptr;
    QLineEdit* keepNameEdit = nullptr;  // the name the station is kept under
    QComboBox* listCombo = nullptr;     // an existing list, or a new list's name typed in
    XPButton* keepButton = nullptr;

Q_SIGNALS:
    // The user wants to hear `url` now; `stationuuid` is the directory's id for the click.
    void listenRequested(const QString& name, const QString& url, const QString& stationuuid);
    // A station (and maybe its new list) was stored; every picker should show it.
    void catalogueChanged();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void buildControls();
    void fitColumns();
    void showStations(const QList<DirectoryStation>& stations);
    void onSearchFinished(int id, const QList<DirectoryStation>& stations);
    void onSearchFailed(int id, const QString& message);
    void onSelectionChanged();
    const DirectoryStation* selectedStation() const;
    void setStatus(const QString& text);

    const QString databasePath_;
    DirectoryClient& client_;
    QTimer typingPause_;
    int newestSearch_ = 0;  // the id whose answer is shown; older answers are dropped
    DirectoryResultsModel* model_ = nullptr;
};
