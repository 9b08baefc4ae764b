/*
 * Holds the update key lookup and the bare Ed25519 check built on OpenSSL. updateKey decodes the
 * key from the environment, or else the build's key. verifySignature refuses a key or signature of
 * the wrong size before it builds the OpenSSL key and a one-shot verify context, both freed by
 * their unique_ptr deleters.
 */
#include "signature.h"

#include <openssl/evp.h>
#include <QLoggingCategory>
#include <memory>

Q_LOGGING_CATEGORY(lcSignature, "zunoradio.updater.signature")

namespace updater {
namespace {
constexpr int kKeyBytes = 32;
constexpr int kSignatureBytes = 64;

QByteArray decodeBase64(QByteArray text) {
    // simplified turns line ends into single blanks, and then every blank is removed, so wrapped
    // base64 still decodes. Any invalid character makes the result empty.
    text = text.simplified().replace(' ', QByteArray());
    auto decoded = QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
    return decoded ? *decoded : QByteArray();
}

bool fail(QString* why, const QString& reason) {
    if (why) *why = reason;
    qCWarning(lcSignature).noquote() << reason;
    return false;
}
}  // namespace

QByteArray updateKey() {
    QByteArray text = qgetenv("ZUNORADIO_UPDATE_KEY");
    // An empty environment value falls back to the build's key.
    if (text.isEmpty()) text = QByteArray(ZUNO_DEFAULT_UPDATE_KEY);
    const QByteArray key = decodeBase64(text);
    if (key.size() != kKeyBytes) {
        // An empty text means no key was chosen at all, so nothing is logged; a text that does not
        // decode to 32 bytes is logged as a warning.
        if (!text.isEmpty()) qCWarning(lcSignature) << "the update key is not a base64 Ed25519 key";
        return {};
    }
    return key;
}

bool verifySignature(const QByteArray& message, const QByteArray& signatureText,
                     const QByteArray& publicKey, QString* why) {
    if (publicKey.size() != kKeyBytes) return fail(why, QStringLiteral("no update key is set"));
    const QByteArray signature = decodeBase64(signatureText);
    if (signature.size() != kSignatureBytes)
        return fail(why, QStringLiteral("the signature is not 64 base64 bytes"));
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                    reinterpret_cast<const uchar*>(publicKey.constData()),
                                    kKeyBytes),
        &EVP_PKEY_free);
    if (!key) return fail(why, QStringLiteral("the update key is not an Ed25519 key"));
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                    &EVP_MD_CTX_free);
    // Ed25519 takes no separate digest, so the digest argument is null and the whole message is
    // checked in one EVP_DigestVerify call.
    if (!context || EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1)
        return fail(why, QStringLiteral("cannot set up the signature check"));
    const int verdict = EVP_DigestVerify(
        context.get(), reinterpret_cast<const uchar*>(signature.constData()),
        static_cast<size_t>(signature.size()), reinterpret_cast<const uchar*>(message.constData()),
        static_cast<size_t>(message.size()));
    // Any result other than 1, error results included, counts as a mismatch.
    if (verdict != 1) return fail(why, QStringLiteral("the signature does not match"));
    return true;
}

}  // namespace updater
