#pragma once

#include <QString>

#include "library/catalogueeditor.h"

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class XPButton;

// The station editor: adds one station (name, stream address, player type, optional list) and
// deletes every station of a name. It owns no data: its pickers are filled by the main window's
// catalogue loading, and after each change that went through it reports catalogueChanged, on
// which the main window reloads every picker of the program. Closing it destroys it; the main
// window creates it anew, empty.
class frmaddordel : public CatalogueEditor {
    Q_OBJECT
public:
    // `databasePath`: the station database the window changes.
    explicit frmaddordel(const QString& databasePath, QWidget* parent = nullptr);

    QGroupBox* Frame1 = nullptr;  // "添加电台"
    QLabel* Label1 = nullptr;
    QLineEdit* Text1 = nullptr;  // the new station's name
    QLabel* Label2 = nullptr;
    QComboBox* Combo1 = nullptr;  // player type: "Windows Media Play" or "Realplay"
    QLabel* Label3 = nullptr;
    QLineEdit* Text2 = nullptr;  // stream address; on the window, on Frame1's address row
    XPButton* XPButton1 = nullptr;
    QLabel* Label5 = nullptr;
    QComboBox* Combo3 = nullptr;  // the new station's list (editable, optional)
    QGroupBox* Frame2 = nullptr;  // "删除电台"
    QLabel* Label4 = nullptr;
    QComboBox* Combo2 = nullptr;  // station to delete (editable)
    XPButton* XPButton2 = nullptr;
    // "搜索电台": below the designed controls, in a row the window grew by; opens the directory.
    XPButton* searchButton = nullptr;

    // Button handlers (public so tests can drive them like a click).
    void XPButton1_Click();  // add
    void XPButton2_Click();  // delete

Q_SIGNALS:
    // The user wants the station directory's search window.
    void searchRequested();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void buildControls();
};
