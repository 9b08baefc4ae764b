#pragma once

#include <QWidget>

class QComboBox;
class frmmain;

// The station editor: add a station, delete stations by name.
class frmaddordel : public QWidget {
    Q_OBJECT
public:
    explicit frmaddordel(frmmain& main, QWidget* parent = nullptr);

    QComboBox* Combo2 = nullptr;  // station to delete
    QComboBox* Combo3 = nullptr;  // the new station's list

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    frmmain& main_;
};
