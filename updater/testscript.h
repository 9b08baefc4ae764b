#pragma once

#include <QObject>
#include <QStringList>
#include <QTimer>

class Form1;
class frmDLTest;

// Seams for process-level tests, active only when their environment variables are set.
//
// ZUNORADIO_TEST_TRACE names a file that records what the updater window shows, one line
// "kind<TAB>text" each: "status" (the status line), "log" (a line of the activity log),
// "Label7".."Label10" (the version lines), "player" (the running player's answer), "raise".
void testTrace(const QString& kind, const QString& text);

// ZUNORADIO_TEST_SCRIPT is a comma list of actions performed once the updater window is shown,
// each after the previous one has run: option1, option2, check1, begin, cancel, close,
// shot:<png path>, and the waits waitprogress (a progress text is shown) and waitdone (no
// transfer runs and "开 始" is enabled).
class TestScript : public QObject {
    Q_OBJECT
public:
    // Starts the script when the variable is set; otherwise does nothing.
    static void startIfAsked(frmDLTest* window);
    // ZUNORADIO_TEST_SPLASH_CANCEL=<ms>: the splash's "取消" is pressed that long after start,
    // while the updater window is still loading.
    static void armSplash(Form1* splash);

private:
    TestScript(frmDLTest* window, const QStringList& steps);
    void step();
    bool perform(const QString& action);

    frmDLTest* window_;
    QStringList steps_;
    QTimer tick_;
    bool busy_ = false;
};
