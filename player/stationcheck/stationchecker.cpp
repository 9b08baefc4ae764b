#include "stationchecker.h"

#include "stationcheck/stationprobe.h"

#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QTimer>
#include <utility>

Q_LOGGING_CATEGORY(lcChecker, "zunoradio.stationcheck.checker")

namespace stationcheck {

StationChecker::StationChecker(QObject* parent)
    : QObject(parent), network_(new QNetworkAccessManager(this)) {
    qRegisterMetaType<stationcheck::CheckResult>();
}

StationChecker::~StationChecker() {
    for (StationProbe* probe : std::as_const(probes_)) probe->cancel();
}

void StationChecker::start(const QStringList& addresses) {
    cancel();
    addresses_ = addresses;
    nextIndex_ = 0;
    checked_ = 0;
    running_ = true;
    qCInfo(lcChecker) << "checking" << addresses_.size() << "stations";
    Q_EMIT progressChanged(0, total());
    if (addresses_.isEmpty()) {
        QTimer::singleShot(0, this, [this] {
            if (!running_ || !addresses_.isEmpty()) return;
            running_ = false;
            Q_EMIT finished(false);
        });
        return;
    }
    startMore();
}

void StationChecker::startMore() {
    while (running_ && probes_.size() < kMaxConnections && nextIndex_ < addresses_.size()) {
        const int index = nextIndex_++;
        auto* probe = new StationProbe(network_, timeoutMs_, this);
        probes_.append(probe);
        // Runs on this thread, from the probe's own network or timer events.
        connect(probe, &StationProbe::finished, this,
                [this, probe, index](const CheckResult& result) {
                    onProbeFinished(probe, index, result);
                });
        Q_EMIT stationStarted(index);
        probe->start(addresses_.at(index));
    }
}

void StationChecker::onProbeFinished(StationProbe* probe, int index, const CheckResult& result) {
    probes_.removeOne(probe);
    probe->deleteLater();
    ++checked_;
    Q_EMIT stationChecked(index, result);
    Q_EMIT progressChanged(checked_, total());
    if (!running_) return;  // cancelled from a slot of the signals above
    startMore();
    if (probes_.isEmpty() && nextIndex_ >= addresses_.size()) {
        running_ = false;
        network_->clearConnectionCache();
        qCInfo(lcChecker) << "check done";
        Q_EMIT finished(false);
    }
}

void StationChecker::cancel() {
    if (!running_) return;
    running_ = false;
    const QList<StationProbe*> probes = std::exchange(probes_, {});
    for (StationProbe* probe : probes) {
        probe->cancel();
        probe->deleteLater();
    }
    network_->clearConnectionCache();
    qCInfo(lcChecker) << "check cancelled after" << checked_ << "of" << addresses_.size();
    Q_EMIT finished(true);
}

}  // namespace stationcheck
