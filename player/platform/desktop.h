#pragma once

#include <QString>
#include <QUrl>
#include <functional>

class QWidget;

// What the player asks of the desktop: open an address in the default browser, start a program
// of the program folder, and end the program at once. Each has a seam for tests. (The vendor's
// server, which the updater shares, is in contract.h.)
namespace platform {

// Opens in the default browser. ZUNORADIO_TEST_OPENED (a file) records the address instead.
void openAddress(QWidget* parent, const QUrl& address);
void setBrowserForTesting(std::function<void(const QUrl&)> open);

// Starts a program detached from this one; false when it could not be started.
bool startProgram(const QString& path);

// Ends the process at once: no window gets its close event, nothing else runs. Tests replace it
// with a recorder; callers return right after the call.
void endProgramNow(int exitCode = 0);
void setProgramEndForTesting(std::function<void(int)> end);

}  // namespace platform
