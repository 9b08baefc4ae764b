/*
 * Reads and checks the signed release statement that sits beside a downloaded file.
 * readSignedStatement splits the signature file at its first signature line and verifies the
 * Ed25519 signature over every byte before it. Only after that does it parse those bytes.
 * checkRelease then compares the statement with the expected name, the announced version, and the
 * file's size and SHA-256. Each refusal is logged, and its reason is stored in why when given.
 */
#include "releasestatement.h"

#include <QCryptographicHash>
#include <QFile>
#include <QList>
#include <QLoggingCategory>

#include "signature.h"

Q_LOGGING_CATEGORY(lcRelease, "zunoradio.updater.release")

namespace updater {
namespace {
const QByteArray kMagicLine = "zunoradio-release 1\n";
const QByteArray kSignatureKey = "signature=";

bool fail(QString* why, const QString& reason) {
    qCWarning(lcRelease).noquote() << reason;
    if (why) *why = reason;
    return false;
}

bool isLowerHex(const QByteArray& text) {
    for (const char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

// The statement begins with the magic line that readSignedStatement already checked, so it is
// skipped by length before the rest is split into key=value lines.
bool parseStatement(const QByteArray& statement, ReleaseStatement* out, QString* why) {
    const QList<QByteArray> lines = statement.mid(kMagicLine.size()).split('\n');
    bool haveName = false, haveVersion = false, haveSize = false, haveHash = false;
    // The statement ends in a line end, so the last piece is empty.
    for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
        const QByteArray& line = lines.at(i);
        const qsizetype equals = line.indexOf('=');
        // A line with no '=', or one starting with '=', is malformed; an empty line before the end
        // fails here too.
        if (equals <= 0) return fail(why, QStringLiteral("the statement has a malformed line"));
        const QByteArray key = line.left(equals);
        const QByteArray value = line.mid(equals + 1);
        bool* seen = key == "name"      ? &haveName
                     : key == "version" ? &haveVersion
                     : key == "size"    ? &haveSize
                     : key == "sha256"  ? &haveHash
                                        : nullptr;
        if (!seen) continue;  // a later format may say more; it is signed all the same
        // A known key given twice fails rather than letting the later value win.
        if (*seen)
            return fail(
                why, QStringLiteral("the statement names %1 twice").arg(QString::fromLatin1(key)));
        *seen = true;
        if (key == "name") {
            out->name = QString::fromUtf8(value);
        } else if (key == "version") {
            out->version = QString::fromUtf8(QByteArray::fromPercentEncoding(value));
        } else if (key == "size") {
            // At most 18 digits keeps the value below 10^18, inside qint64, so toLongLong cannot
            // overflow. An empty value or one with a sign is refused.
            bool ok = !value.isEmpty() && value.size() <= 18;
            for (const char c : value) ok = ok && c >= '0' && c <= '9';
            if (!ok) return fail(why, QStringLiteral("the statement's size is not a number"));
            out->size = value.toLongLong();
        } else {
            // Uppercase and mixed-case hex are accepted and stored in lowercase, to match the
            // lowercase toHex of fileSha256.
            if (value.size() != 64 || !isLowerHex(value.toLower()))
                return fail(why, QStringLiteral("the statement's sha256 is not 64 hex digits"));
            out->sha256 = value.toLower();
        }
    }
    if (!(haveName && haveVersion && haveSize && haveHash))
        return fail(why, QStringLiteral("the statement lacks its name, version, size or sha256"));
    return true;
}

QByteArray fileSha256(QFile& file) {
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // A read failure gives an empty hash, which never equals a parsed 64-digit one.
    return hash.addData(&file) ? hash.result().toHex() : QByteArray();
}
}  // namespace

bool readSignedStatement(const QByteArray& signatureFile, const QByteArray& publicKey,
                         ReleaseStatement* statement, QString* why) {
    if (!signatureFile.startsWith(kMagicLine))
        return fail(why, QStringLiteral("the signature file holds no release statement"));
    // The search includes the line end before the key, so "signature=" must begin a line; the
    // first such line ends the statement.
    const qsizetype line = signatureFile.indexOf("\n" + kSignatureKey);
    if (line < 0) return fail(why, QStringLiteral("the release statement is not signed"));
    // The signed bytes keep the line end before "signature=", so they end in "\n" and the last
    // piece parseStatement splits off is empty.
    const QByteArray signed_ = signatureFile.left(line + 1);
    // Everything after "signature=" to the end of the file is the signature text; decodeBase64
    // drops blanks and line ends, so a trailing newline does no harm.
    if (!verifySignature(signed_, signatureFile.mid(line + 1 + kSignatureKey.size()), publicKey,
                         why))
        return false;
    ReleaseStatement parsed;
    // Parsing comes after verification, so unsigned bytes are never read as a statement; the
    // caller's statement is written only when both steps succeed.
    if (!parseStatement(signed_, &parsed, why)) return false;
    *statement = parsed;
    return true;
}

bool checkRelease(const QString& path, const QByteArray& signatureFile, const QByteArray& publicKey,
                  const QString& expectedName, const QString& announcedVersion, QString* why) {
    ReleaseStatement statement;
    if (!readSignedStatement(signatureFile, publicKey, &statement, why)) return false;
    if (statement.name != expectedName)
        return fail(why, QStringLiteral("the download is signed as %1, not as %2")
                             .arg(statement.name, expectedName));
    if (statement.version != announcedVersion)
        return fail(why, QStringLiteral("the download is signed as version \"%1\", but \"%2\" "
                                        "was announced")
                             .arg(statement.version, announcedVersion));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return fail(why, QStringLiteral("cannot read %1: %2").arg(path, file.errorString()));
    // The size is compared before hashing, so a file of the wrong size is refused without reading
    // it through.
    if (file.size() != statement.size)
        return fail(why, QStringLiteral("the download has %1 bytes, its statement says %2")
                             .arg(file.size())
                             .arg(statement.size));
    if (fileSha256(file) != statement.sha256)
        return fail(why, QStringLiteral("the download's SHA-256 differs from its statement"));
    return true;
}

}  // namespace updater
