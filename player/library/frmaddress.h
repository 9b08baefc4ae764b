#pragma once

#include <QWidget>

class QComboBox;
class frmmain;

// The list editor: add and delete lists.
class frmaddress : public QWidget {
    Q_OBJECT
public:
    explicit frmaddress(frmmain& main, QWidget* parent = nullptr);

    QComboBox* Combo1 = nullptr;  // list to delete

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    frmmain& main_;
};
