#include "updatepaths.h"

#include <QCoreApplication>

namespace updater {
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
    return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

void setProgramFolderForTesting(const QString& folder) {
    overriddenFolder() = folder;
}

QString vendorServer() {
    QString server = qEnvironmentVariable("ZUNORADIO_SERVER");
    if (server.isEmpty()) server = QStringLiteral(ZUNO_DEFAULT_SERVER);
    while (server.endsWith(QLatin1Char('/'))) server.chop(1);
    return server;
}

UpdateItem programItem() {
    return {QStringLiteral("zunoradio"), QStringLiteral("zunoradio.bak"),
            QStringLiteral("/radio/zunoradio")};
}

UpdateItem databaseItem() {
    return {QStringLiteral("radio.mdb"), QStringLiteral("radio.mdb.bak"),
            QStringLiteral("/radio/radio.mdb")};
}

}  // namespace updater
