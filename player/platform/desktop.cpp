/*
 * Opens addresses, starts programs and ends the process. Each call checks a function-local static
 * override first, so tests can replace its effect.
 */
#include "desktop.h"

#include <unistd.h>
#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <cstdio>

namespace platform {
namespace {
std::function<void(const QUrl&)>& browserOverride() {
    static std::function<void(const QUrl&)> open;
    return open;
}
std::function<void(int)>& endOverride() {
    static std::function<void(int)> end;
    return end;
}
}  // namespace

void openAddress(QWidget*, const QUrl& address) {
    if (browserOverride()) {
        browserOverride()(address);
        return;
    }
    // Without an override, a file named by this variable gets the fully encoded address appended
    // as one line, and no browser is opened.
    const QString log = qEnvironmentVariable("ZUNORADIO_TEST_OPENED");
    if (!log.isEmpty()) {
        QFile f(log);
        if (f.open(QIODevice::Append | QIODevice::Text))
            f.write(address.toString(QUrl::FullyEncoded).toUtf8() + '\n');
        return;
    }
    QDesktopServices::openUrl(address);  // failures are not reported, as with the shell
}

void setBrowserForTesting(std::function<void(const QUrl&)> open) {
    browserOverride() = std::move(open);
}

bool startProgram(const QString& path) {
    // The program starts with no arguments, with its own folder as the working directory.
    return QProcess::startDetached(path, {}, QFileInfo(path).absolutePath());
}

void endProgramNow(int exitCode) {
    if (endOverride()) {
        endOverride()(exitCode);
        return;
    }
    // Stdio buffers are flushed by hand because _exit skips the normal exit handlers.
    std::fflush(nullptr);
    ::_exit(exitCode);
}

void setProgramEndForTesting(std::function<void(int)> end) {
    endOverride() = std::move(end);
}

}  // namespace platform
