// The player as a screen reader sees it, over AT-SPI: the real zunoradio on the test X server
// with accessibility on, read and driven by python3-pyatspi (atspi_buttons.py).
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <signal.h>

#include "catalogue.h"

namespace {

void stop(QProcess& p) {
    if (p.state() == QProcess::NotRunning) return;
    p.terminate();
    if (!p.waitForFinished(5000)) p.kill();
    p.waitForFinished(5000);
}

// The registry daemon that the accessibility bus started for the script: it outlives the bus,
// so it is ended by its process id.
bool stopRegistry() {
    const QDBusMessage reply = QDBusConnection::sessionBus().call(
        QDBusMessage::createMethodCall(
            QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
            QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress")),
        QDBus::Block, 5000);
    const QString address = reply.arguments().value(0).toString();
    if (address.isEmpty()) return true;
    uint pid = 0;
    {
        QDBusConnection bus = QDBusConnection::connectToBus(address, QStringLiteral("a11y"));
        if (bus.isConnected() && bus.interface())
            pid = bus.interface()->servicePid(QStringLiteral("org.a11y.atspi.Registry")).value();
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("a11y"));
    if (pid == 0 || ::kill(pid_t(pid), SIGTERM) != 0) return true;
    return QTest::qWaitFor([pid] { return ::kill(pid_t(pid), 0) != 0; }, 5000);
}

}  // namespace

class TestAccessibility : public QObject {
    Q_OBJECT
private:
    QTemporaryDir dir_;
    QTemporaryDir runtime_;
    QProcess busLauncher_;
    QProcess player_;

    // The script's lines for the running player, pressing `caption` when given.
    QStringList screenReaderView(const QString& caption = {}) {
        QProcess script;
        QStringList arguments{QStringLiteral(ZUNO_SOURCE_DIR "/tests/mainwindow/atspi_buttons.py"),
                              QString::number(player_.processId())};
        if (!caption.isEmpty()) arguments << caption;
        // The distribution's python3, which holds pyatspi.
        script.start(QStringLiteral("/usr/bin/python3"), arguments);
        if (!script.waitForFinished(60000)) {
            script.kill();
            script.waitForFinished(5000);
            return {QStringLiteral("(the script did not end)")};
        }
        if (script.exitCode() != 0)
            return {QStringLiteral("(script failed) ") +
                    QString::fromUtf8(script.readAllStandardError())};
        return QString::fromUtf8(script.readAllStandardOutput())
            .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

private Q_SLOTS:
    void initTestCase() {
        if (!qEnvironmentVariableIsSet("ZUNO_TEST_SERVICES") ||
            !qEnvironmentVariableIsSet("DISPLAY"))
            QSKIP("needs the X server and session bus from scripts/test-services.sh");
        // The accessibility bus of this session; the player finds it through the session bus.
        // Its output stays here: the daemons it starts must not hold the test's own output.
        busLauncher_.start(QStringLiteral("/usr/libexec/at-spi-bus-launcher"),
                           {QStringLiteral("--launch-immediately")});
        QVERIFY2(busLauncher_.waitForStarted(5000), "at-spi-bus-launcher (at-spi2-core) missing");
        // The player looks for the accessibility bus once, at its start: the bus comes first.
        QVERIFY2(QTest::qWaitFor(
                     [] {
                         return QDBusConnection::sessionBus()
                             .interface()
                             ->isServiceRegistered(QStringLiteral("org.a11y.Bus"))
                             .value();
                     },
                     20000),
                 "the accessibility bus did not appear on the session bus");

        QVERIFY(QFile::copy(QStringLiteral(ZUNO_PROGRAM_DIR "/zunoradio"),
                            dir_.filePath(QStringLiteral("zunoradio"))));
        QVERIFY(fixtures::makeCatalogue(dir_.filePath(QStringLiteral("radio.mdb")), {}));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime_.path());  // its own lock
        env.insert(QStringLiteral("ZUNORADIO_TEST_MESSAGES"),
                   dir_.filePath(QStringLiteral("messages.log")));
        player_.setProcessEnvironment(env);
        player_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        player_.start(dir_.filePath(QStringLiteral("zunoradio")), {});
        QVERIFY(player_.waitForStarted(10000));
    }
    void cleanupTestCase() {
        stop(player_);
        const bool registryEnded = busLauncher_.state() == QProcess::NotRunning || stopRegistry();
        stop(busLauncher_);
        QVERIFY2(registryEnded, "the accessibility registry daemon did not end");
    }

    // Every button of the main window is a push button named by its caption, with the press
    // action; none is left as an unnamed filler.
    void everyButtonIsANamedPushButton() {
        const QString actions = QStringLiteral("Press,SetFocus");
        QStringList expected;
        for (const char* caption :
             {"播放/停止", "添加/删除电台", "调整音量", "定时收听", "列表管理", "在线更新"})
            expected
                << QStringLiteral("push button\t%1\t%2").arg(QString::fromUtf8(caption), actions);
        QCOMPARE(screenReaderView(), expected);
    }

    // Pressing "定时收听" through its action opens the schedule window, as a click does.
    void thePressActionClicks() {
        const QStringList lines = screenReaderView(QStringLiteral("定时收听"));
        QVERIFY2(lines.contains(QStringLiteral("shown\t定时收听")), qPrintable(lines.join(u'|')));
    }
};

QTEST_GUILESS_MAIN(TestAccessibility)
#include "tst_accessibility.moc"
