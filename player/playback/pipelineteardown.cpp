#include "pipelineteardown.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

Q_LOGGING_CATEGORY(lcTeardown, "zunoradio.playback.teardown")

namespace gstreamer::teardown {
namespace {

struct Retired {
    GstElement* pipeline;
    std::function<void()> finish;
    std::function<void()> settle;
};

// Created on first use, never destroyed while its thread may still run: a thread that is still
// stuck in a state change at the end of the program is left behind rather than joined.
struct Worker {
    std::mutex lock;
    std::condition_variable changed;
    std::deque<Retired> queue;
    int pending = 0;  // queued plus the one being torn down
    bool quit = false;
    std::function<void()> gate;
    std::thread thread;

    void run() {
        std::unique_lock locker(lock);
        for (;;) {
            changed.wait(locker, [this] { return quit || !queue.empty(); });
            if (queue.empty()) return;  // quit, and nothing left
            Retired next = std::move(queue.front());
            queue.pop_front();
            const std::function<void()> hold = gate;
            locker.unlock();
            if (hold) hold();
            if (next.settle) next.settle();
            gst_element_set_state(next.pipeline, GST_STATE_NULL);  // joins its streaming threads
            if (next.finish) next.finish();
            gst_object_unref(next.pipeline);
            next = {};
            locker.lock();
            --pending;
            changed.notify_all();
        }
    }
};

std::mutex& workerLock() {
    static std::mutex lock;
    return lock;
}
Worker*& workerSlot() {
    static Worker* worker = nullptr;
    return worker;
}

void drainAtExit() {
    if (!drain(kExitWaitMs))
        qCWarning(lcTeardown) << pending() << "pipelines still stopping at exit; left behind";
}

Worker& worker() {
    std::lock_guard guard(workerLock());
    Worker*& slot = workerSlot();
    if (!slot) {
        slot = new Worker;
        slot->thread = std::thread([w = slot] { w->run(); });
        // The application's end waits for the worker (bounded); registered on the thread that
        // owns the application.
        if (QCoreApplication::instance()) qAddPostRoutine(&drainAtExit);
    }
    return *slot;
}

}  // namespace

void retire(GstElement* pipeline, std::function<void()> finish, std::function<void()> settle) {
    Worker& w = worker();
    std::lock_guard guard(w.lock);
    w.queue.push_back({pipeline, std::move(finish), std::move(settle)});
    ++w.pending;
    w.changed.notify_all();
}

int pending() {
    std::lock_guard guard(workerLock());
    Worker* w = workerSlot();
    if (!w) return 0;
    std::lock_guard inner(w->lock);
    return w->pending;
}

bool drain(int ms) {
    std::lock_guard guard(workerLock());
    Worker* w = workerSlot();
    if (!w) return true;
    std::unique_lock locker(w->lock);
    const bool empty =
        w->changed.wait_for(locker, std::chrono::milliseconds(ms), [w] { return w->pending == 0; });
    if (!empty) return false;
    // Nothing left: the thread ends and is joined; a later retire starts a new one.
    w->quit = true;
    w->changed.notify_all();
    locker.unlock();
    w->thread.join();
    delete w;
    workerSlot() = nullptr;
    return true;
}

void setGateForTesting(std::function<void()> gate) {
    Worker& w = worker();
    std::lock_guard guard(w.lock);
    w.gate = std::move(gate);
}

}  // namespace gstreamer::teardown
