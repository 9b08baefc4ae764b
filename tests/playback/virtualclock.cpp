/*
 * Simulated time for tests, in microseconds, starting at one second. Every timer, whether made by
 * timer() or by after(), registers itself in the clock's list for its whole life. advanceUntil
 * repeatedly picks the active timer due soonest within the window, sets the clock to its due time,
 * reschedules or deactivates it, and only then runs the callback. The list is rescanned after each
 * firing, so callbacks may start, stop or destroy timers. Timers from timer() belong to the caller
 * and hold a reference to the clock, so they must be gone before it.
 */
#include "virtualclock.h"

// Adds itself to clock_.timers_ on construction and removes itself on destruction.
class VirtualClock::VirtualTimer : public playback::Clock::Timer {
public:
    VirtualTimer(VirtualClock& clock, bool repeating, std::function<void()> timeout,
                 bool owners = true)
        : clock_(clock), repeating_(repeating), owners_(owners), timeout_(std::move(timeout)) {
        clock_.timers_.append(this);
    }
    ~VirtualTimer() override { clock_.timers_.removeOne(this); }
    // Restarting recomputes the due time from the current clock time and takes a fresh order
    // number, so the timer ranks after timers started earlier that fall due at the same instant.
    void start(int ms) override {
        intervalUs_ = qint64(ms) * 1000;
        dueUs_ = clock_.nowUs_ + intervalUs_;
        order_ = ++clock_.started_;
        active_ = true;
    }
    void stop() override { active_ = false; }
    bool isActive() const override { return active_; }

    VirtualClock& clock_;
    const bool repeating_;
    // False only for after() timers, so their firings are not counted in timerFires_.
    const bool owners_;
    std::function<void()> timeout_;
    bool active_ = false;
    qint64 intervalUs_ = 0;
    qint64 dueUs_ = 0;
    quint64 order_ = 0;
};

VirtualClock::VirtualClock() = default;

// One-off timers are destroyed here, each removing itself from timers_ while that list still
// exists.
VirtualClock::~VirtualClock() {
    oneOffs_.clear();
}

std::unique_ptr<playback::Clock::Timer> VirtualClock::timer(bool repeating,
                                                            std::function<void()> timeout) {
    return std::make_unique<VirtualTimer>(*this, repeating, std::move(timeout));
}

void VirtualClock::after(int ms, std::function<void()> callback) {
    // Fired ones are let go here, never from inside their own callback.
    std::erase_if(oneOffs_, [](const std::unique_ptr<Timer>& t) { return !t->isActive(); });
    auto timer = std::make_unique<VirtualTimer>(*this, false, std::move(callback), false);
    timer->start(ms);
    oneOffs_.push_back(std::move(timer));
}

// Ties on the due time go to the lowest order number; timers due after untilUs are ignored.
VirtualClock::VirtualTimer* VirtualClock::nextDue(qint64 untilUs) const {
    VirtualTimer* next = nullptr;
    for (VirtualTimer* t : timers_)
        if (t->active_ && t->dueUs_ <= untilUs &&
            (!next || t->dueUs_ < next->dueUs_ ||
             (t->dueUs_ == next->dueUs_ && t->order_ < next->order_)))
            next = t;
    return next;
}

bool VirtualClock::advanceUntil(const std::function<bool()>& done, qint64 ms) {
    const qint64 untilUs = nowUs_ + ms * 1000;
    if (done && done()) return true;
    while (VirtualTimer* t = nextDue(untilUs)) {
        nowUs_ = t->dueUs_;
        if (t->repeating_) {
            // Next due time is one interval on, but at least 1 ms, so a repeating start(0) made at
            // 1000000 µs fires again at 1001000 µs instead of looping forever at the same instant.
            t->dueUs_ += std::max<qint64>(t->intervalUs_, 1000);
            t->order_ = ++started_;
        } else {
            t->active_ = false;
        }
        if (t->owners_) ++timerFires_;
        const std::function<void()> timeout = t->timeout_;  // the timer may go in its callback
        timeout();
        if (done && done()) return true;
    }
    // When no timer is left in the window, the clock still ends at the full target.
    nowUs_ = untilUs;
    return false;
}

void VirtualClock::advance(qint64 ms) {
    advanceUntil({}, ms);
}
