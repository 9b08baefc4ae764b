#pragma once

#include <QObject>

// Tells when the computer has woken from suspend: logind's PrepareForSleep(false) on the system
// bus. Streams whose connections died while the computer slept are opened again then. Without
// a system bus (or without logind) it simply never reports.
class SleepWatcher : public QObject {
    Q_OBJECT
public:
    // One per process, made on first use as a child of the application object.
    static SleepWatcher& instance();

public Q_SLOTS:
    // logind's signal: true before the computer sleeps, false after it has woken.
    void prepareForSleep(bool start);

Q_SIGNALS:
    void resumed();

private:
    explicit SleepWatcher(QObject* parent);
};
