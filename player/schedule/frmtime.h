#pragma once

#include <QWidget>

class QComboBox;
class QLineEdit;
class XPButton;
class frmmain;

// The schedule window: the one-off listening and the daily items. Lives for the whole run.
class frmtime : public QWidget {
    Q_OBJECT
public:
    explicit frmtime(frmmain& main, QWidget* parent = nullptr);

    void Load();  // run once, when the main window first touches the window

    QLineEdit* crtime = nullptr;    // time of the one-off listening
    QComboBox* Combo2 = nullptr;    // station of the one-off ("停止播放" first)
    XPButton* XPButton1 = nullptr;  // arms the one-off; disabled while armed
    QLineEdit* Text1 = nullptr;     // daily item time
    QComboBox* Combo1 = nullptr;    // daily item station

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    frmmain& main_;
};
