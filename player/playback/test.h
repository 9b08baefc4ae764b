#pragma once

#include <QWidget>

class QLabel;

// The start-up check window: are the GStreamer elements of both player components there, and
// the station database? It is never seen; the program ends here when something is missing.
class test : public QWidget {
    Q_OBJECT
public:
    explicit test(QWidget* parent = nullptr);

    // Runs the checks in order and returns true when the main window may load. On the first
    // failure it asks its question, opens the help or download page on Yes, ends the program
    // at once and returns false.
    bool Load();

private:
    bool offer(const QString& question, const QString& page);

    QLabel* Label1;
};
