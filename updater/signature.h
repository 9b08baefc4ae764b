#pragma once

#include <QByteArray>
#include <QString>

// Downloads are signed: the server publishes beside each file a short statement of what the file
// is, signed with Ed25519 (see releasestatement.h). This unit holds the key and the bare check.
namespace updater {

// The raw 32-byte public key that signs updates: ZUNORADIO_UPDATE_KEY (base64) when set, else
// the key the build chose; empty when there is none or it is not a valid key, and then nothing
// verifies.
QByteArray updateKey();

// True when `signatureText` (base64, blanks and line ends allowed) is a valid Ed25519 signature
// of `message` under `publicKey`. Otherwise false, with the reason in `why`.
bool verifySignature(const QByteArray& message, const QByteArray& signatureText,
                     const QByteArray& publicKey, QString* why);

}  // namespace updater
