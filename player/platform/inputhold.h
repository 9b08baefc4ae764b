#pragma once

#include <QObject>

class QWidget;

namespace platform {

// Holds back the user's input to one window while its start-up runs on: nothing acts on a
// half-loaded window. Installed on the application, on the window thread; deleting it lets the
// input through again.
class InputHold : public QObject {
public:
    explicit InputHold(QWidget* window);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* window_;
};

}  // namespace platform
