#include "directoryserver.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QJsonDocument>

bool DirectoryServer::makeCertificate(const QString& folder) {
    QProcess openssl;
    openssl.start(QStringLiteral("openssl"),
                  {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                   QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-days"),
                   QStringLiteral("2"), QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"),
                   QStringLiteral("-addext"), QStringLiteral("subjectAltName=IP:127.0.0.1"),
                   QStringLiteral("-keyout"), folder + QStringLiteral("/key.pem"),
                   QStringLiteral("-out"), folder + QStringLiteral("/cert.pem")});
    return openssl.waitForFinished(30000) && openssl.exitCode() == 0;
}

DirectoryServer::~DirectoryServer() {
    if (process_.state() != QProcess::NotRunning) {
        process_.kill();
        process_.waitForFinished(5000);
    }
}

bool DirectoryServer::start(const QString& certificateFolder, bool failing) {
    QStringList args{QStringLiteral(ZUNO_SOURCE_DIR "/tests/directory/directoryserver.py"),
                     QStringLiteral("--cert"),
                     certificateFolder + QStringLiteral("/cert.pem"),
                     QStringLiteral("--key"),
                     certificateFolder + QStringLiteral("/key.pem"),
                     QStringLiteral("--log"),
                     dir_.filePath(QStringLiteral("log.jsonl")),
                     QStringLiteral("--fixture"),
                     QStringLiteral(ZUNO_SOURCE_DIR "/tests/directory/stations.json")};
    if (failing) args << QStringLiteral("--fail");
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_.start(QStringLiteral("python3"), args);
    const QDeadlineTimer deadline(10000);
    while (!process_.canReadLine() && !deadline.hasExpired())
        if (!process_.waitForReadyRead(int(deadline.remainingTime()))) break;
    port_ = process_.readLine().trimmed().toInt();
    return port_ > 0;
}

QString DirectoryServer::address() const {
    return QStringLiteral("https://127.0.0.1:%1").arg(port_);
}

QList<QJsonObject> DirectoryServer::requests() const {
    QList<QJsonObject> list;
    QFile log(dir_.filePath(QStringLiteral("log.jsonl")));
    if (!log.open(QIODevice::ReadOnly)) return list;
    while (!log.atEnd()) {
        const QByteArray line = log.readLine().trimmed();
        if (!line.isEmpty()) list.append(QJsonDocument::fromJson(line).object());
    }
    return list;
}

int DirectoryServer::requestCount(const QString& path) const {
    int n = 0;
    for (const QJsonObject& r : requests())
        if (r.value(QLatin1String("path")).toString() == path) ++n;
    return n;
}
