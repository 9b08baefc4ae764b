#pragma once

#include <QWidget>

class frmmain;

// The volume window: one slider for the speaker volume.
class frmvol : public QWidget {
    Q_OBJECT
public:
    explicit frmvol(frmmain& main, QWidget* parent = nullptr);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    frmmain& main_;
};
