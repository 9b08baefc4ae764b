#pragma once

#include <QWidget>

// The about window.
class about : public QWidget {
    Q_OBJECT
public:
    explicit about(QWidget* parent = nullptr);
};
