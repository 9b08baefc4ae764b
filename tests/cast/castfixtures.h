#pragma once

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

// A helper script of this folder (castserver.py, fakerenderer.py): started, its "PORT n" line
// awaited, every later line kept; stdin closed to end it.
class ScriptProcess {
public:
    ~ScriptProcess() { stop(); }

    bool start(const QString& script, const QStringList& args) {
        process_.setProgram(QStringLiteral("python3"));
        process_.setArguments(QStringList{QStringLiteral(ZUNO_CAST_TEST_DIR "/") + script} + args);
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start();
        if (!process_.waitForStarted(10000)) return false;
        // castserver.py makes its files with ffmpeg first: slow on a busy machine.
        QDeadlineTimer deadline(120000);
        while (!deadline.hasExpired()) {
            if (process_.canReadLine() || process_.waitForReadyRead(200)) {
                while (process_.canReadLine()) {
                    const QByteArray line = process_.readLine().trimmed();
                    if (line.startsWith("PORT ")) {
                        port_ = line.mid(5).toInt();
                        return true;
                    }
                }
            }
            if (process_.state() != QProcess::Running) return false;
        }
        return false;
    }
    int port() const { return port_; }
    // Lines printed since the start, after reading what has arrived.
    QStringList lines() {
        while (process_.canReadLine()) lines_ << QString::fromUtf8(process_.readLine().trimmed());
        return lines_;
    }
    bool saw(const QString& line) { return lines().contains(line); }
    // Drops the lines printed so far: what comes next is a test's own.
    void forget() {
        lines();
        lines_.clear();
    }
    // One line to the script's stdin.
    bool send(const QByteArray& line) {
        return process_.write(line + '\n') == line.size() + 1 && process_.waitForBytesWritten(5000);
    }
    // Ended at once, as a device that loses power: no bye-bye.
    void kill() {
        process_.kill();
        process_.waitForFinished(5000);
    }
    void stop() {
        if (process_.state() == QProcess::NotRunning) return;
        process_.closeWriteChannel();
        if (!process_.waitForFinished(5000)) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }

private:
    QProcess process_;
    int port_ = 0;
    QStringList lines_;
};

// Rygel's playbin renderer on the namespace's loopback, with a configuration, home and cache
// of its own; it plays into the test process's output (PULSE_SINK, else the desktop's default).
class RygelRenderer {
public:
    ~RygelRenderer() { stop(); }

    bool start(const QString& title) {
        // Rygel reads the user's configuration over the one given with -c: both are this one.
        if (!home_.isValid() || !QDir(home_.path()).mkpath(QStringLiteral("config"))) return false;
        QFile conf(home_.filePath(QStringLiteral("config/rygel.conf")));
        if (!conf.open(QIODevice::WriteOnly)) return false;
        QByteArray text =
            "[general]\ninterface=lo\nupnp-enabled=true\nport=0\nipv6=false\n"
            "enable-transcoding=false\nlog-level=*:3\n"
            "[Playbin]\nenabled=true\ntitle=" +
            title.toUtf8() + "\n";
        for (const char* plugin : {"MediaExport", "Tracker", "Tracker3", "LMS", "GstLaunch",
                                   "External", "MPRIS", "Ruih"})
            text += QByteArray("[") + plugin + "]\nenabled=false\n";
        conf.write(text);
        conf.close();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home_.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home_.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), home_.filePath(QStringLiteral("cache")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), home_.filePath(QStringLiteral("data")));
        // Without a session bus: Rygel is a single-instance application there, and a second
        // one would only hand over to the first.
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                   QStringLiteral("unix:path=") + home_.filePath(QStringLiteral("no-bus")));
        process_.setProcessEnvironment(env);
        process_.setProgram(QStringLiteral("rygel"));
        process_.setArguments({QStringLiteral("-c"), conf.fileName()});
        process_.setStandardOutputFile(home_.filePath(QStringLiteral("rygel.log")));
        process_.setStandardErrorFile(home_.filePath(QStringLiteral("rygel.log")),
                                      QIODevice::Append);
        process_.start();
        return process_.waitForStarted(10000);
    }
    // Ends it as a user would (it says bye-bye); killed when it does not end in time.
    void stop() {
        if (process_.state() == QProcess::NotRunning) return;
        process_.terminate();
        if (!process_.waitForFinished(10000)) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }
    void kill() {
        process_.kill();
        process_.waitForFinished(5000);
    }
    QString log() const {
        QFile f(home_.filePath(QStringLiteral("rygel.log")));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll().right(4000)) : QString();
    }

private:
    QTemporaryDir home_;
    QProcess process_;
};

// Cast tests run inside the namespace innetns.sh makes, with the test services' PulseAudio.
inline bool castServicesReady() {
    return !qEnvironmentVariableIsEmpty("ZUNO_TEST_SERVICES") &&
           !qEnvironmentVariableIsEmpty("ZUNO_CAST_NETNS");
}
