#pragma once

#include <QList>
#include <QObject>
#include <QStringList>

#include "stationcheck/checkresult.h"

class QNetworkAccessManager;

namespace stationcheck {

class StationProbe;

// Checks a set of station addresses in the background, on the thread that owns it (its event
// loop does the work; nothing blocks): at most kMaxConnections stations at a time, one
// connection each, every station within its time-out. Results come as each station is done;
// cancel() closes every connection at once.
class StationChecker : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaxConnections = 4;
    static constexpr int kDefaultTimeoutMs = 10000;

    explicit StationChecker(QObject* parent = nullptr);
    ~StationChecker() override;

    // For the whole check of one station, playlists included. Takes effect at the next start.
    void setTimeoutMs(int ms) { timeoutMs_ = ms; }
    int timeoutMs() const { return timeoutMs_; }

    // Checks these addresses (a check in progress is cancelled first). `finished` comes also
    // for an empty set, from the event loop.
    void start(const QStringList& addresses);
    // Stops at once: every connection is closed, no more results come, finished(true) follows
    // before it returns. Nothing happens when no check runs.
    void cancel();

    bool isRunning() const { return running_; }
    int total() const { return int(addresses_.size()); }
    int checkedCount() const { return checked_; }

Q_SIGNALS:
    void stationStarted(int index);
    void stationChecked(int index, const stationcheck::CheckResult& result);
    void progressChanged(int checked, int total);
    void finished(bool cancelled);

private:
    void startMore();
    void onProbeFinished(StationProbe* probe, int index, const CheckResult& result);

    QNetworkAccessManager* network_;
    QStringList addresses_;
    QList<StationProbe*> probes_;
    int timeoutMs_ = kDefaultTimeoutMs;
    int nextIndex_ = 0;
    int checked_ = 0;
    bool running_ = false;
};

}  // namespace stationcheck
