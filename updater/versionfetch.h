#pragma once

#include <QString>
#include <QUrl>

class QNetworkAccessManager;

// Fetches the whole content of a published version file as text, waiting in a local event loop
// so that the windows keep painting and their buttons keep working meanwhile. Empty text on any
// failure: no answer within `timeoutMs` of silence, a body larger than `maxBytes` (a version
// text is tiny), or no connection. An error page the server sends is text like any other and
// comes back as it is.
QString fetchText(QNetworkAccessManager& network, const QUrl& url, int timeoutMs = 10000,
                  qint64 maxBytes = 16 * 1024);
