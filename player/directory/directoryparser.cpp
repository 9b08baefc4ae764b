#include "directoryparser.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QLoggingCategory>
#include <QRegularExpression>

Q_LOGGING_CATEGORY(lcParser, "zunoradio.directory.parser")

namespace directory {

namespace {

QString notAList() {
    return QStringLiteral("目录服务器的回答不是电台列表，请稍后再试");
}

// An error page or a captive portal answers with HTML where JSON was asked for.
bool looksLikeHtml(const QByteArray& body) {
    const QByteArray start = body.left(512).trimmed().toLower();
    return start.startsWith("<!doctype html") || start.startsWith("<html") ||
           start.startsWith("<head") || start.startsWith("<body");
}

// Reads one text field; false when it is there with another type, or missing but required.
bool readText(const QJsonObject& o, QLatin1String field, bool required, QString& out,
              QString& error) {
    const QJsonValue v = o.value(field);
    if (v.isUndefined() || v.isNull()) {
        if (!required) return true;
        error = QStringLiteral("目录服务器的回答缺少电台信息（%1），请稍后再试").arg(field);
        return false;
    }
    if (!v.isString()) {
        error = QStringLiteral("目录服务器的回答格式不对（%1），请稍后再试").arg(field);
        return false;
    }
    out = v.toString();
    return true;
}

bool readCount(const QJsonObject& o, QLatin1String field, int& out, QString& error) {
    const QJsonValue v = o.value(field);
    if (v.isUndefined() || v.isNull()) return true;
    if (!v.isDouble()) {
        error = QStringLiteral("目录服务器的回答格式不对（%1），请稍后再试").arg(field);
        return false;
    }
    out = qBound(0.0, v.toDouble(), 1.0e9);
    return true;
}

}  // namespace

StationsAnswer parseStations(const QByteArray& body) {
    StationsAnswer answer;
    if (looksLikeHtml(body)) {
        answer.error = QStringLiteral("目录服务器回答了一个网页，而不是电台列表，请稍后再试");
        return answer;
    }
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(body, &parseError);
    if (parseError.error != QJsonParseError::NoError || !doc.isArray()) {
        qCInfo(lcParser) << "not a JSON array:" << parseError.errorString();
        answer.error = notAList();
        return answer;
    }
    const QJsonArray array = doc.array();
    answer.stations.reserve(array.size());
    for (const QJsonValue& value : array) {
        if (!value.isObject()) {
            answer.error = notAList();
            answer.stations.clear();
            return answer;
        }
        const QJsonObject o = value.toObject();
        DirectoryStation s;
        QString& e = answer.error;
        const bool ok = readText(o, QLatin1String("stationuuid"), true, s.stationuuid, e) &&
                        readText(o, QLatin1String("name"), true, s.name, e) &&
                        readText(o, QLatin1String("url"), true, s.url, e) &&
                        readText(o, QLatin1String("url_resolved"), false, s.urlResolved, e) &&
                        readText(o, QLatin1String("country"), false, s.country, e) &&
                        readText(o, QLatin1String("countrycode"), false, s.countrycode, e) &&
                        readText(o, QLatin1String("language"), false, s.language, e) &&
                        readText(o, QLatin1String("tags"), false, s.tags, e) &&
                        readText(o, QLatin1String("codec"), false, s.codec, e) &&
                        readCount(o, QLatin1String("bitrate"), s.bitrate, e) &&
                        readCount(o, QLatin1String("votes"), s.votes, e);
        if (!ok) {
            answer.stations.clear();
            return answer;
        }
        answer.stations.append(s);
    }
    return answer;
}

QStringList parseServers(const QByteArray& body) {
    QStringList names;
    const QJsonDocument doc = QJsonDocument::fromJson(body);
    if (!doc.isArray()) return names;
    for (const QJsonValue& value : doc.array()) {
        const QString name = value.toObject().value(QLatin1String("name")).toString().trimmed();
        // A host name only: anything else would make a different address of it.
        static const QRegularExpression host(QStringLiteral("^[A-Za-z0-9.-]+$"));
        if (!name.isEmpty() && host.match(name).hasMatch() && !names.contains(name))
            names.append(name);
    }
    return names;
}

}  // namespace directory

QString DirectoryQuery::key() const {
    // Unit separators cannot be typed into the fields, so no two queries share a key.
    const QChar sep(0x1f);
    return name + sep + country + sep + language + sep + tag;
}
