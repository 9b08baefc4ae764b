/*
 * Turns logind's PrepareForSleep signal on the system bus into a resumed() signal. The single
 * instance subscribes in its constructor and emits only when the signal's argument is false.
 * Without a system bus, or when the subscription fails, it logs one line and never emits.
 */
#include "sleepwatcher.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusError>
#include <QLoggingCategory>
#include <QPointer>

Q_LOGGING_CATEGORY(lcSleep, "zunoradio.playback.sleepwatcher")

SleepWatcher& SleepWatcher::instance() {
    // QPointer becomes null if the application object deletes the watcher, so a later call builds
    // a new one.
    static QPointer<SleepWatcher> watcher;
    if (!watcher) watcher = new SleepWatcher(QCoreApplication::instance());
    return *watcher;
}

SleepWatcher::SleepWatcher(QObject* parent) : QObject(parent) {
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected()) {
        qCInfo(lcSleep) << "no system bus; streams are not reopened after a suspend";
        return;
    }
    // QtDBus delivers the signal on this object's thread, the user-interface thread.
    if (!bus.connect(QStringLiteral("org.freedesktop.login1"),
                     QStringLiteral("/org/freedesktop/login1"),
                     QStringLiteral("org.freedesktop.login1.Manager"),
                     QStringLiteral("PrepareForSleep"), this, SLOT(prepareForSleep(bool))))
        qCInfo(lcSleep) << "cannot listen to logind:" << bus.lastError().message();
}

void SleepWatcher::prepareForSleep(bool start) {
    qCInfo(lcSleep) << (start ? "going to sleep" : "woken from sleep");
    if (!start) Q_EMIT resumed();
}
