#pragma once

#include <QDeadlineTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTcpSocket>
#include <QtTest>

// checkserver.py for a test: the local mix of stations and its count of connections.
class CheckServer {
public:
    // The live stream the playlists name, and an address where nothing listens.
    static QString liveMp3() { return env("ZUNO_TEST_ICECAST") + QStringLiteral("/tone.mp3"); }
    static QString deadAddress() { return QStringLiteral("http://127.0.0.1:1/live.mp3"); }
    static QString env(const char* name) { return qEnvironmentVariable(name); }

    bool start() {
        process_.setProgram(QStringLiteral("python3"));
        process_.setArguments({QStringLiteral(ZUNO_SOURCE_DIR "/tests/stationcheck/checkserver.py"),
                               liveMp3(), deadAddress()});
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start();
        QDeadlineTimer deadline(30000);
        while (rtspPort_ == 0 && !deadline.hasExpired()) {
            if (!process_.canReadLine() && !process_.waitForReadyRead(deadline.remainingTime()))
                break;
            while (process_.canReadLine()) {
                const QByteArray line = process_.readLine().trimmed();
                if (line.startsWith("PORT ")) port_ = line.mid(5).toInt();
                if (line.startsWith("TLSPORT ")) tlsPort_ = line.mid(8).toInt();
                if (line.startsWith("RTSPPORT ")) rtspPort_ = line.mid(9).toInt();
            }
        }
        return port_ != 0 && tlsPort_ != 0 && rtspPort_ != 0;
    }
    ~CheckServer() {
        process_.kill();
        process_.waitForFinished(5000);
    }

    QString http(const char* path) const {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(port_).arg(QLatin1String(path));
    }
    QString https(const char* path) const {
        return QStringLiteral("https://127.0.0.1:%1%2").arg(tlsPort_).arg(QLatin1String(path));
    }
    QString rtsp(const char* path) const {
        return QStringLiteral("rtsp://127.0.0.1:%1%2").arg(rtspPort_).arg(QLatin1String(path));
    }

    // The server's count of the requests it is serving ("open"), the most at one time ("max")
    // and all since the last reset ("total"). Asked with a blocking socket: the test's own
    // event loop must not run the code under test meanwhile.
    QJsonObject stats() const { return get("/stats"); }
    void reset() const { get("/reset"); }

private:
    QJsonObject get(const char* path) const {
        QTcpSocket socket;
        socket.connectToHost(QStringLiteral("127.0.0.1"), quint16(port_));
        if (!socket.waitForConnected(10000)) return {};
        socket.write(QByteArray("GET ") + path + " HTTP/1.0\r\n\r\n");
        QByteArray answer;
        while (socket.waitForReadyRead(3000)) answer += socket.readAll();
        answer += socket.readAll();
        return QJsonDocument::fromJson(answer.mid(answer.indexOf("\r\n\r\n") + 4)).object();
    }

    QProcess process_;
    int port_ = 0;
    int tlsPort_ = 0;
    int rtspPort_ = 0;
};
