#include "playerctl.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QTest>

QString playerctl(const QStringList& args) {
    QProcess p;
    p.start(QStringLiteral("playerctl"), QStringList{QStringLiteral("--player=zunoradio")} + args);
    QDeadlineTimer deadline(10000);
    while (p.state() != QProcess::NotRunning && !deadline.hasExpired()) QTest::qWait(10);
    if (p.state() != QProcess::NotRunning) p.kill();
    p.waitForFinished(1000);
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}
