#include "playbackengine.h"

#include <glib.h>
#include <QTimer>

namespace playback {
namespace {

class SystemTimer : public Clock::Timer {
public:
    SystemTimer(bool repeating, std::function<void()> timeout) {
        timer_.setSingleShot(!repeating);
        QObject::connect(&timer_, &QTimer::timeout, &timer_, std::move(timeout));
    }
    void start(int ms) override { timer_.start(ms); }
    void stop() override { timer_.stop(); }
    bool isActive() const override { return timer_.isActive(); }

private:
    QTimer timer_;
};

class SystemClock : public Clock {
public:
    // The clock the audio sink's probe stamps lastAudioUs with.
    qint64 nowUs() const override { return g_get_monotonic_time(); }
    std::unique_ptr<Timer> timer(bool repeating, std::function<void()> timeout) override {
        return std::make_unique<SystemTimer>(repeating, std::move(timeout));
    }
};

}  // namespace

Clock& Clock::system() {
    static SystemClock clock;
    return clock;
}

}  // namespace playback
