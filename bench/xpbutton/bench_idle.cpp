// What many live buttons cost while nobody touches them: xpbutton_idle [buttons] [seconds]
// Prints the CPU time (user + system, getrusage) of each phase and its share of one core,
// beside the cost of polling every button every 50 ms, which the hover check avoids.
#include <sys/resource.h>

#include <QApplication>
#include <QCursor>
#include <QEventLoop>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "xpbutton/xpbutton.h"

namespace {

double cpuSeconds() {
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return ru.ru_utime.tv_sec + ru.ru_stime.tv_sec +
           (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

void runFor(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

void measure(const char* phase, int seconds) {
    const double before = cpuSeconds();
    runFor(seconds * 1000);
    const double used = cpuSeconds() - before;
    std::printf("%-48s %8.3f s CPU  %6.2f %% of one core\n", phase, used, 100.0 * used / seconds);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int count = argc > 1 ? std::atoi(argv[1]) : 200;
    const int seconds = argc > 2 ? std::atoi(argv[2]) : 10;

    QWidget window;
    constexpr int kColumns = 10;
    window.resize(kColumns * 85 + 10, (count / kColumns + 1) * 22 + 10);
    std::vector<XPButton*> buttons;
    for (int i = 0; i < count; ++i) {
        auto* b = new XPButton(&window);
        b->setGeometry(5 + (i % kColumns) * 85, 5 + (i / kColumns) * 22, 81, 18);
        b->readProperties({{QStringLiteral("caption"), QStringLiteral("添加/删除电台")},
                           {QStringLiteral("colorstyle"), 2}});
        buttons.push_back(b);
    }
    std::printf("%d buttons, %d s per phase, platform %s\n", count, seconds,
                qPrintable(QGuiApplication::platformName()));
    QCursor::setPos(QPoint(2000, 2000));

    measure("hidden window", seconds);

    window.show();
    runFor(500);
    QCursor::setPos(window.mapToGlobal(QPoint(window.width() + 50, window.height() + 50)));
    runFor(200);
    measure("shown window, pointer away", seconds);

    QCursor::setPos(buttons.front()->mapToGlobal(QPoint(20, 9)));
    runFor(200);
    measure("shown window, pointer resting on one button", seconds);

    QCursor::setPos(window.mapToGlobal(QPoint(window.width() + 50, window.height() + 50)));
    runFor(200);
    // The peer: a 50 ms timer per button that always asks for the window under the pointer.
    std::vector<std::unique_ptr<QTimer>> polls;
    for (XPButton* b : buttons) {
        auto t = std::make_unique<QTimer>();
        t->setInterval(50);
        QObject::connect(t.get(), &QTimer::timeout, b, [b] {
            volatile bool over = QApplication::widgetAt(QCursor::pos()) == b;
            (void)over;
        });
        t->start();
        polls.push_back(std::move(t));
    }
    measure("peer: every button polls every 50 ms, shown", seconds);
    window.hide();
    measure("peer: every button polls every 50 ms, hidden", seconds);
    return 0;
}
