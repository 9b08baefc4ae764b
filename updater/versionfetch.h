#pragma once

#include <QDeadlineTimer>
#include <QString>
#include <QUrl>

class QNetworkAccessManager;

// Fetches the whole content of a published version file as text, waiting in a local event loop
// so that the windows keep painting and their buttons keep working meanwhile. Empty text on any
// failure: the transfer not ended by `deadline` (however slowly the server trickles; several
// fetches may share one deadline), a body larger than `maxBytes` (a version text is tiny), or no
// connection. An error page the server sends is text like any other and comes back as it is.
QString fetchText(QNetworkAccessManager& network, const QUrl& url, QDeadlineTimer deadline,
                  qint64 maxBytes = 16 * 1024);
