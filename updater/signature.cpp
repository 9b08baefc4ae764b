#include "signature.h"

#include <openssl/evp.h>
#include <QFile>
#include <QLoggingCategory>
#include <memory>

Q_LOGGING_CATEGORY(lcSignature, "zunoradio.updater.signature")

namespace updater {
namespace {
constexpr int kKeyBytes = 32;
constexpr int kSignatureBytes = 64;

QByteArray decodeBase64(QByteArray text) {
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
    if (text.isEmpty()) text = QByteArray(ZUNO_DEFAULT_UPDATE_KEY);
    const QByteArray key = decodeBase64(text);
    if (key.size() != kKeyBytes) {
        if (!text.isEmpty()) qCWarning(lcSignature) << "the update key is not a base64 Ed25519 key";
        return {};
    }
    return key;
}

bool verifyFileSignature(const QString& path, const QByteArray& signatureText,
                         const QByteArray& publicKey, QString* why) {
    if (publicKey.size() != kKeyBytes) return fail(why, QStringLiteral("no update key is set"));
    const QByteArray signature = decodeBase64(signatureText);
    if (signature.size() != kSignatureBytes)
        return fail(why, QStringLiteral("the signature is not 64 base64 bytes"));

    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return fail(why, QStringLiteral("cannot read %1: %2").arg(path, file.errorString()));
    // Ed25519 signs the message in one piece, so the whole file is handed over; mapping it
    // spares a copy of a large download.
    const qint64 size = file.size();
    QByteArray buffer;
    const uchar* data = nullptr;
    if (size > 0) {
        data = file.map(0, size);
        if (!data) {
            buffer = file.readAll();
            data = reinterpret_cast<const uchar*>(buffer.constData());
        }
    }
    static const uchar kEmpty = 0;
    if (!data) data = &kEmpty;

    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                    reinterpret_cast<const uchar*>(publicKey.constData()),
                                    kKeyBytes),
        &EVP_PKEY_free);
    if (!key) return fail(why, QStringLiteral("the update key is not an Ed25519 key"));
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                    &EVP_MD_CTX_free);
    if (!context || EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1)
        return fail(why, QStringLiteral("cannot set up the signature check"));
    const int verdict =
        EVP_DigestVerify(context.get(), reinterpret_cast<const uchar*>(signature.constData()),
                         static_cast<size_t>(signature.size()), data, static_cast<size_t>(size));
    if (verdict != 1)
        return fail(why, QStringLiteral("the signature of %1 does not match").arg(path));
    return true;
}

}  // namespace updater
