#pragma once

#include <QDeadlineTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QUrl>

// badserver.py for a test: hostile answers, and its count of the body bytes it wrote.
class BadServer {
public:
    // `upstream`: the live MP3 that its relaying paths pass on.
    bool start(const QString& upstream) {
        process_.setProgram(QStringLiteral("python3"));
        process_.setArguments(
            {QStringLiteral(ZUNO_SOURCE_DIR "/tests/playback/badserver.py"), upstream});
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start();
        QDeadlineTimer deadline(60000);
        while (port_ == 0 && !deadline.hasExpired()) {
            if (!process_.canReadLine() && !process_.waitForReadyRead(deadline.remainingTime()))
                break;
            while (process_.canReadLine()) {
                const QByteArray line = process_.readLine().trimmed();
                if (line.startsWith("PORT ")) port_ = line.mid(5).toInt();
            }
        }
        return port_ != 0;
    }
    ~BadServer() {
        process_.kill();
        process_.waitForFinished(5000);
    }

    QString http(const char* path) const {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(port_).arg(QLatin1String(path));
    }

    // The body bytes its flooding paths wrote since resetSent(), and how many of them still
    // write. Asked with a blocking socket: the test's event loop must not run the code under
    // test meanwhile.
    qint64 sentBytes() const { return get("/sent").value(QStringLiteral("bytes")).toInteger(); }
    int stillSending() const { return get("/sent").value(QStringLiteral("open")).toInt(-1); }
    void resetSent() const { get("/sent-reset"); }

private:
    QJsonObject get(const char* path) const {
        QTcpSocket socket;
        socket.connectToHost(QStringLiteral("127.0.0.1"), quint16(port_));
        if (!socket.waitForConnected(3000)) return {};
        socket.write(QByteArray("GET ") + path + " HTTP/1.0\r\n\r\n");
        QByteArray answer;
        while (socket.waitForReadyRead(3000)) answer += socket.readAll();
        answer += socket.readAll();
        return QJsonDocument::fromJson(answer.mid(answer.indexOf("\r\n\r\n") + 4)).object();
    }

    QProcess process_;
    int port_ = 0;
};

// This process's resident memory from /proc/self/status, in bytes.
namespace resident {

inline qint64 field(const char* name) {
    QFile file(QStringLiteral("/proc/self/status"));
    if (!file.open(QIODevice::ReadOnly)) return -1;
    const QRegularExpression line(QStringLiteral("%1:\\s+(\\d+) kB").arg(QLatin1String(name)));
    const auto m = line.match(QString::fromLatin1(file.readAll()));
    return m.hasMatch() ? m.captured(1).toLongLong() * 1024 : -1;
}
inline qint64 now() {
    return field("VmRSS");
}
// The most since the last resetPeak().
inline qint64 peak() {
    return field("VmHWM");
}
inline bool resetPeak() {
    QFile file(QStringLiteral("/proc/self/clear_refs"));
    return file.open(QIODevice::WriteOnly) && file.write("5") == 1;
}

}  // namespace resident
