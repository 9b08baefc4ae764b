#include "startuptrace.h"

#include <QEvent>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <ctime>

namespace platform {

namespace {
bool tracing() {
    static const bool on = qEnvironmentVariableIsSet("ZUNO_STARTUP_TRACE");
    return on;
}

// Sees the window's first paint event; the paint and the flush finish within that event, so
// the mark comes from the next turn of the event loop.
class FirstPaintWatch : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            watched->removeEventFilter(this);
            QTimer::singleShot(0, this, [this] {
                startupMark("painted");
                deleteLater();
            });
        }
        return false;
    }
};
}  // namespace

void startupMark(const char* step) {
    if (!tracing()) return;
    const auto us = [](clockid_t clock) {
        timespec t{};
        clock_gettime(clock, &t);
        return static_cast<long long>(t.tv_sec) * 1000000 + t.tv_nsec / 1000;
    };
    std::printf("startup %s %lld %lld\n", step, us(CLOCK_MONOTONIC), us(CLOCK_PROCESS_CPUTIME_ID));
    std::fflush(stdout);
}

void markFirstPaint(QWidget* window) {
    if (!tracing()) return;
    window->installEventFilter(new FirstPaintWatch(window));
}

}  // namespace platform
