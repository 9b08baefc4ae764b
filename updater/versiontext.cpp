/*
 * Equal texts compare as zero, so they are not newer.
 */
#include "versiontext.h"

bool isNewerVersion(const QString& published, const QString& installed) {
    return QString::compare(published, installed, Qt::CaseSensitive) > 0;
}
