#pragma once

#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

// The local stand-in for the station directory (directoryserver.py) over HTTPS on 127.0.0.1,
// with a self-signed certificate made at test time. Its request log tells what was asked.
class DirectoryServer {
public:
    // Makes cert.pem and key.pem for 127.0.0.1 in `folder`.
    static bool makeCertificate(const QString& folder);

    ~DirectoryServer();
    // `failing`: every request gets a 500.
    bool start(const QString& certificateFolder, bool failing = false);
    QString address() const;  // "https://127.0.0.1:<port>"
    // Every request so far: {"path", "query": {field: [values]}, "agent"}.
    QList<QJsonObject> requests() const;
    int requestCount(const QString& path) const;

private:
    QTemporaryDir dir_;
    QProcess process_;
    int port_ = 0;
};
