#include "directorysettings.h"

#include <QSettings>

namespace directory {

QStringList directoryAddresses() {
    QString text = qEnvironmentVariable("ZUNORADIO_DIRECTORY").trimmed();
    if (text.isEmpty())
        text = QSettings(QStringLiteral("zunoradio"), QStringLiteral("zunoradio"))
                   .value(kDirectorySetting)
                   .toString()
                   .trimmed();
    if (text.isEmpty()) text = kDefaultDirectory;
    QStringList addresses;
    for (QString a : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        while (a.endsWith(QLatin1Char('/'))) a.chop(1);
        if (!a.isEmpty()) addresses.append(a);
    }
    return addresses;
}

QString userAgent(const QString& programVersion) {
    // ASCII only: a header value outside it is not sure to pass every proxy unchanged.
    return QStringLiteral("Zunoradio/") + programVersion;
}

}  // namespace directory
