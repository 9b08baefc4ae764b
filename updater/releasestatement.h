#pragma once

#include <QByteArray>
#include <QString>

// A release is three files on the vendor's server: the file itself ("/radio/zunoradio" or
// "/radio/radio.mdb"), its version file (".ini", whose whole text is the version) and its
// signature file (".sig"). The signature file holds a statement of what the file is, followed by
// the Ed25519 signature over the statement's bytes:
//
//   zunoradio-release 1
//   name=zunoradio
//   version=6.10
//   size=1234567
//   sha256=<64 hex digits>
//   signature=<base64 of the 64 signature bytes>
//
// Lines end in "\n"; the statement is every byte before "signature=". The version is the text of
// the ".ini" in UTF-8, with "%" and control characters (a line end, say) written as "%XX", so a
// version is matched exactly as the updater compares it. A file is accepted only when the
// signature verifies and the statement names the file, the version its ".ini" announced, and the
// file's size and SHA-256: a correctly signed file of another name or release is refused.
namespace updater {

struct ReleaseStatement {
    QString name;
    QString version;
    qint64 size = -1;
    QByteArray sha256;  // lowercase hex
};

// Reads a signature file: the signature must verify under `publicKey` and the statement must be
// complete and well formed. Otherwise false, with the reason in `why`.
bool readSignedStatement(const QByteArray& signatureFile, const QByteArray& publicKey,
                         ReleaseStatement* statement, QString* why);

// The whole check of the downloaded file at `path` against its signature file: a valid
// signature over a statement naming `expectedName`, `announcedVersion`, the file's size and its
// SHA-256. False with the reason in `why` for the first thing that does not hold.
bool checkRelease(const QString& path, const QByteArray& signatureFile, const QByteArray& publicKey,
                  const QString& expectedName, const QString& announcedVersion, QString* why);

}  // namespace updater
