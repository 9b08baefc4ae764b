/*
 * Finds the program folder, either a test override or the executable's folder with trailing
 * slashes trimmed, and builds paths inside it.
 */
#include "programfolder.h"

#include <QCoreApplication>

namespace zuno {
namespace {
QString& overriddenFolder() {
    static QString folder;
    return folder;
}
}  // namespace

QString programFolder() {
    QString folder = overriddenFolder();
    if (folder.isEmpty()) folder = QCoreApplication::applicationDirPath();
    while (folder.size() > 1 && folder.endsWith(QLatin1Char('/'))) folder.chop(1);
    return folder;
}

QString programFile(const QString& name) {
    const QString folder = programFolder();
    // Only the root "/" keeps its slash after trimming, so no second separator is added there.
    return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

void setProgramFolderForTesting(const QString& folder) {
    overriddenFolder() = folder;
}

}  // namespace zuno
