/*
 * Writes bytes through QSaveFile so the old file is replaced only after a complete, checked write.
 */
#include "wholefile.h"

#include <QSaveFile>

bool writeWholeFile(const QString& path, const QByteArray& content, QString* error) {
    QSaveFile out(path);
    const auto fail = [&] {
        if (error) *error = out.errorString();
        out.cancelWriting();
        return false;
    };
    if (!out.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) return fail();
    if (out.write(content) != content.size() || out.error() != QFileDevice::NoError) return fail();
    if (!out.flush() || out.error() != QFileDevice::NoError) return fail();
    // Writing has already ended here, so only the error text is kept and cancelWriting is not
    // called.
    if (!out.commit()) {
        if (error) *error = out.errorString();
        return false;
    }
    return true;
}
