/*
 * Provides the pause in a local event loop and the immediate end, which first runs the one stored
 * cleanup.
 */
#include "pause.h"

#include <unistd.h>
#include <QEventLoop>
#include <QTimer>
#include <cstdio>

namespace updater {
namespace {
// A function-local static, so the stored cleanup exists before any call and lives until the
// process ends.
std::function<void()>& beforeEnd() {
    static std::function<void()> cleanup;
    return cleanup;
}
}  // namespace

void pauseKeepingPainted(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

void endNow(int exitCode) {
    if (beforeEnd()) beforeEnd()();
    // _exit skips stdio flushing and destructors, so buffered output is flushed by hand first.
    std::fflush(nullptr);
    ::_exit(exitCode);
}

void setBeforeEnd(std::function<void()> cleanup) {
    beforeEnd() = std::move(cleanup);
}

}  // namespace updater
