/*
 * Drives the updater window from environment variables for process-level tests. A trace file gets
 * appended lines, and a script object owned by the window steps through its action list on a 50 ms
 * timer. A wait is retried until it holds, and every other action is followed by the next.
 */
#include "testscript.h"

#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QLoggingCategory>
#include <QPushButton>
#include <QRadioButton>

#include "downloadcontrol.h"
#include "form1.h"
#include "frmdltest.h"

Q_LOGGING_CATEGORY(lcScript, "zunoradio.updater.testscript")

void testTrace(const QString& kind, const QString& text) {
    const QString path = qEnvironmentVariable("ZUNORADIO_TEST_TRACE");
    if (path.isEmpty()) return;
    QFile trace(path);
    // The file is opened for appending on each call and closed on return; a file that cannot be
    // opened is passed over silently.
    if (trace.open(QIODevice::Append | QIODevice::Text))
        trace.write((kind + QLatin1Char('\t') + text + QLatin1Char('\n')).toUtf8());
}

void TestScript::startIfAsked(frmDLTest* window) {
    const QString script = qEnvironmentVariable("ZUNORADIO_TEST_SCRIPT");
    if (script.isEmpty()) return;
    new TestScript(window, script.split(QLatin1Char(','), Qt::SkipEmptyParts));
}

void TestScript::armSplash(Form1* splash) {
    bool ok = false;
    // ok stays false when the variable is unset or not a number, and then no press is scheduled;
    // with the button as context, the press is dropped if the button is destroyed first.
    const int ms = qEnvironmentVariableIntValue("ZUNORADIO_TEST_SPLASH_CANCEL", &ok);
    if (ok) QTimer::singleShot(ms, splash->Command1, &QPushButton::click);
}

TestScript::TestScript(frmDLTest* window, const QStringList& steps)
    : QObject(window), window_(window), steps_(steps) {
    tick_.setInterval(50);
    connect(&tick_, &QTimer::timeout, this, &TestScript::step);
    tick_.start();
}

void TestScript::step() {
    // An action may wait in a local event loop (a pause, a message box); the ticks that arrive
    // meanwhile must not start the next one.
    if (busy_) return;
    if (steps_.isEmpty()) {
        tick_.stop();
        return;
    }
    busy_ = true;
    const QString action = steps_.first().trimmed();
    // A step leaves the list only when perform reports it done, so a wait that does not yet hold
    // is tried again on the next tick.
    if (perform(action)) steps_.removeFirst();
    busy_ = false;
}

bool TestScript::perform(const QString& action) {
    if (action == QLatin1String("waitprogress")) return !window_->lblProg->text().isEmpty();
    if (action == QLatin1String("waitdone"))
        return !window_->DL->job().isRunning() && window_->cmdBegin->isEnabled();
    qCInfo(lcScript).noquote() << "test action" << action;
    if (action == QLatin1String("option1")) {
        window_->Option1->click();
    } else if (action == QLatin1String("option2")) {
        window_->Option2->click();
    } else if (action == QLatin1String("check1")) {
        window_->Check1->setChecked(true);
    } else if (action == QLatin1String("begin")) {
        window_->cmdBegin->click();
    } else if (action == QLatin1String("cancel")) {
        window_->cmdCancel->click();
    } else if (action == QLatin1String("close")) {
        window_->close();
    } else if (action.startsWith(QLatin1String("shot:"))) {
        window_->grab().save(action.mid(5));
    } else {
        qCWarning(lcScript).noquote() << "unknown test action" << action;
    }
    // Every action other than the waits counts as done, an unknown one included after its warning.
    return true;
}
