#pragma once

#include <QString>

#include "library/catalogueeditor.h"

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class XPButton;

// The list editor: adds a list by name and deletes a chosen one. Deleting a list leaves its
// stations as they are. Like the station editor it owns no data and reports catalogueChanged
// after each change, on which the main window reloads every picker; closing it destroys it.
class frmaddress : public CatalogueEditor {
    Q_OBJECT
public:
    // `databasePath`: the station database the window changes.
    explicit frmaddress(const QString& databasePath, QWidget* parent = nullptr);

    QGroupBox* Frame1 = nullptr;  // "删除列表"
    QLabel* Label1 = nullptr;
    QComboBox* Combo1 = nullptr;  // list to delete (not editable)
    XPButton* XPButton1 = nullptr;
    QGroupBox* Frame2 = nullptr;  // "添加列表"
    QLineEdit* Text1 = nullptr;   // the new list's name
    QLabel* Label2 = nullptr;
    XPButton* XPButton2 = nullptr;

    // Button handlers (public so tests can drive them like a click).
    void XPButton2_Click();  // add
    void XPButton1_Click();  // delete

private:
    void buildControls();
};
