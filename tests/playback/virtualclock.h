#pragma once

#include "playback/playbackengine.h"

#include <QList>
#include <functional>
#include <memory>
#include <vector>

// Time that moves only when the test moves it: every timer due on the way fires in the order
// of its time (ties in the order they were started), with the clock showing that time.
class VirtualClock : public playback::Clock {
public:
    VirtualClock();
    ~VirtualClock() override;

    qint64 nowUs() const override { return nowUs_; }
    qint64 nowMs() const { return nowUs_ / 1000; }
    std::unique_ptr<Timer> timer(bool repeating, std::function<void()> timeout) override;

    // Runs `callback` once, `ms` from now (what a fake does later by itself).
    void after(int ms, std::function<void()> callback);
    // Moves `ms` on.
    void advance(qint64 ms);
    // Moves on until `done` holds after a timer fired, at most `ms`; whether it came to hold.
    // The clock stops at the moment it did.
    bool advanceUntil(const std::function<bool()>& done, qint64 ms);
    // How often the timers made by timer() (the owner's, not after()'s) have fired.
    int timerFires() const { return timerFires_; }

    class VirtualTimer;

private:
    friend class VirtualTimer;
    VirtualTimer* nextDue(qint64 untilUs) const;

    qint64 nowUs_ = 1000000;  // never 0: 0 means "never" to the engine's audio time
    quint64 started_ = 0;
    int timerFires_ = 0;
    QList<VirtualTimer*> timers_;
    std::vector<std::unique_ptr<Timer>> oneOffs_;
};
