/*
 * Builds the vendor server address from ZUNORADIO_SERVER or the build's default, and strips every
 * trailing slash.
 */
#include "contract.h"

namespace zuno {

QString vendorServer() {
    QString server = qEnvironmentVariable("ZUNORADIO_SERVER");
    if (server.isEmpty()) server = QStringLiteral(ZUNO_DEFAULT_SERVER);
    while (server.endsWith(QLatin1Char('/'))) server.chop(1);
    return server;
}

QUrl vendorUrl(const QString& path) {
    return QUrl(vendorServer() + path);
}

}  // namespace zuno
