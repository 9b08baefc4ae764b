#include "programfolder.h"

#include <QCoreApplication>

namespace platform {
namespace {
QString& overriddenFolder() {
    static QString folder;
    return folder;
}
}  // namespace

QString programFolder() {
    if (!overriddenFolder().isEmpty()) return overriddenFolder();
    return QCoreApplication::applicationDirPath();
}

QString programFile(const QString& name) {
    const QString folder = programFolder();
    return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

void setProgramFolderForTesting(const QString& folder) {
    overriddenFolder() = folder;
}

}  // namespace platform
