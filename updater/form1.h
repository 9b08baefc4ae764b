#pragma once

#include <QWidget>

class QLabel;
class QPushButton;

// The splash window: borderless, centred, out of the task bar, shown while the updater window
// loads and closed by the last step of that loading. Its "取消" ends the updater at once, and
// works while the version files are fetched, because those waits keep handling events.
class Form1 : public QWidget {
    Q_OBJECT
public:
    explicit Form1(QWidget* parent = nullptr);

    // The splash's Load: show at once, pause 1000 ms; the caller then loads the updater window.
    void showAndPause();

    QPushButton* Command1 = nullptr;
    QLabel* Label1 = nullptr;

protected:
    void paintEvent(QPaintEvent* event) override;
};
