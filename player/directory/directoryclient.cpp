#include "directoryclient.h"

#include <QDnsLookup>
#include <QFutureWatcher>
#include <QHostAddress>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPromise>
#include <QRandomGenerator>
#include <QSslCertificate>
#include <QSslError>
#include <QThreadPool>
#include <QTimer>
#include <QUrlQuery>
#include <algorithm>

#include "directory/directoryparser.h"

Q_LOGGING_CATEGORY(lcDirectory, "zunoradio.directory.client")

namespace {

const QString kAllServersPrefix = QStringLiteral("all.api.");

QString unreachable() {
    return QStringLiteral("连不上电台目录服务器，请检查网络后再试");
}

QString unverified() {
    return QStringLiteral("无法验证电台目录服务器的身份，未连接");
}

bool isHttps(const QString& address) {
    const QUrl url(address, QUrl::StrictMode);
    return url.isValid() && url.scheme() == QLatin1String("https") && !url.host().isEmpty();
}

}  // namespace

// One request to the directory, carried from server to server until one answers.
struct DirectoryClient::Job {
    int id = 0;
    QString path;
    QUrlQuery query;
    DirectoryQuery search;  // for a search
    QString clickUuid;      // for a click
    int tried = 0;          // servers asked so far
    QString lastError;
};

DirectoryClient::DirectoryClient(QStringList addresses, QString userAgent, QObject* parent)
    : QObject(parent),
      addresses_(std::move(addresses)),
      userAgent_(std::move(userAgent)),
      caFile_(qEnvironmentVariable("ZUNORADIO_TEST_CA_FILE")) {
    qRegisterMetaType<QList<DirectoryStation>>();
    // Searches tell the server what the user looks for: never in plain text.
    const auto plain = std::stable_partition(addresses_.begin(), addresses_.end(), isHttps);
    for (auto a = plain; a != addresses_.end(); ++a)
        qCWarning(lcDirectory) << "refusing a directory address that is not https:" << *a;
    if (plain != addresses_.end() && plain == addresses_.begin())
        addressProblem_ =
            QStringLiteral("电台目录地址“%1”不是 https:// 开头的安全地址，未连接").arg(*plain);
    addresses_.erase(plain, addresses_.end());
}

DirectoryClient::~DirectoryClient() = default;

int DirectoryClient::search(const DirectoryQuery& query) {
    auto job = std::make_shared<Job>();
    job->id = nextId_++;
    job->search = query;
    if (const auto hit = cache_.constFind(query.key()); hit != cache_.constEnd()) {
        const QList<DirectoryStation> stations = *hit;
        const int id = job->id;
        QTimer::singleShot(0, this, [this, id, stations] { Q_EMIT searchFinished(id, stations); });
        return id;
    }
    job->path = QStringLiteral("/json/stations/search");
    const QList<std::pair<QString, QString>> fields{{QStringLiteral("name"), query.name},
                                                    {QStringLiteral("country"), query.country},
                                                    {QStringLiteral("language"), query.language},
                                                    {QStringLiteral("tag"), query.tag}};
    for (const auto& [field, value] : fields)
        if (!value.isEmpty()) job->query.addQueryItem(field, value);
    job->query.addQueryItem(QStringLiteral("order"), QStringLiteral("votes"));
    job->query.addQueryItem(QStringLiteral("reverse"), QStringLiteral("true"));
    job->query.addQueryItem(QStringLiteral("limit"), QString::number(kLimit));
    job->query.addQueryItem(QStringLiteral("hidebroken"), QStringLiteral("true"));
    start(job);
    return job->id;
}

void DirectoryClient::countClick(const QString& stationuuid) {
    auto job = std::make_shared<Job>();
    job->clickUuid = stationuuid;
    job->path =
        QStringLiteral("/json/url/") + QString::fromLatin1(QUrl::toPercentEncoding(stationuuid));
    start(job);
}

void DirectoryClient::start(const std::shared_ptr<Job>& job) {
    if (addresses_.isEmpty()) {
        // Answered later, as a search is: its caller learns the id first.
        QTimer::singleShot(0, this, [this, job] { jobFailed(job, addressProblem_); });
        return;
    }
    if (!servers_.isEmpty()) {
        tryServer(job);
        return;
    }
    waiting_.append(job);
    findServers();
}

// The public directory lists its servers in an SRV record and in /json/servers; servers named
// directly (several, an address, a test server) are asked as given.
void DirectoryClient::findServers() {
    if (findingServers_) return;
    const QUrl only = addresses_.size() == 1 ? QUrl(addresses_.first()) : QUrl();
    const QString host = only.host();
    const bool named =
        !host.isEmpty() && QHostAddress(host).isNull() && host != QStringLiteral("localhost");
    if (!named) {
        useServers(addresses_, false);
        return;
    }
    findingServers_ = true;
    auto fromList = [this, only] {
        QUrl url = only;
        url.setPath(QStringLiteral("/json/servers"));
        fetch(url, [this, only](const Fetched& f) {
            QStringList servers;
            if (f.ok)
                for (const QString& name : directory::parseServers(f.body))
                    servers.append(QStringLiteral("https://") + name);
            if (servers.isEmpty()) servers.append(only.toString(QUrl::StripTrailingSlash));
            useServers(servers, true);
        });
    };
    if (!host.startsWith(kAllServersPrefix)) {
        fromList();
        return;
    }
    auto* dns = new QDnsLookup(
        QDnsLookup::SRV, QStringLiteral("_api._tcp.") + host.mid(kAllServersPrefix.size()), this);
    connect(dns, &QDnsLookup::finished, this, [this, dns, fromList] {
        dns->deleteLater();
        QStringList servers;
        for (const QDnsServiceRecord& r : dns->serviceRecords()) {
            QString target = r.target();
            while (target.endsWith(QLatin1Char('.'))) target.chop(1);
            if (target.isEmpty()) continue;
            servers.append(QStringLiteral("https://") + target +
                           (r.port() == 443 ? QString() : QStringLiteral(":%1").arg(r.port())));
        }
        if (servers.isEmpty()) {
            qCInfo(lcDirectory) << "no SRV servers:" << dns->errorString();
            fromList();
        } else {
            useServers(servers, true);
        }
    });
    dns->lookup();
}

void DirectoryClient::useServers(QStringList servers, bool shuffle) {
    // The operators ask for a random order, so that the load spreads over their servers.
    if (shuffle) std::shuffle(servers.begin(), servers.end(), *QRandomGenerator::global());
    servers_ = servers;
    preferred_ = 0;
    findingServers_ = false;
    qCInfo(lcDirectory) << "servers:" << servers_;
    const auto waiting = std::exchange(waiting_, {});
    for (const auto& job : waiting) tryServer(job);
}

void DirectoryClient::tryServer(const std::shared_ptr<Job>& job) {
    const int index = (preferred_ + job->tried) % servers_.size();
    QUrl url(servers_.at(index) + job->path);
    url.setQuery(job->query);
    ++job->tried;
    fetch(url, [this, job, index](const Fetched& f) {
        if (!f.ok) {
            jobFailed(job, f.error);
            return;
        }
        if (!job->clickUuid.isEmpty()) {
            preferred_ = index;
            Q_EMIT clickCounted(job->clickUuid, true);
            return;
        }
        readStations(f.body, [this, job, index](const directory::StationsAnswer& answer) {
            if (!answer.error.isEmpty()) {
                jobFailed(job, answer.error);
                return;
            }
            preferred_ = index;
            cache_.insert(job->search.key(), answer.stations);
            Q_EMIT searchFinished(job->id, answer.stations);
        });
    });
}

// Reading up to 2 MB of JSON takes a tenth of a second and more: it runs on a pool thread, so
// the window goes on answering. `done` runs on this object's (the user-interface) thread; never
// once this object is gone.
void DirectoryClient::readStations(const QByteArray& body,
                                   std::function<void(const directory::StationsAnswer&)> done) {
    auto promise = std::make_shared<QPromise<directory::StationsAnswer>>();
    auto* watcher = new QFutureWatcher<directory::StationsAnswer>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [watcher, done = std::move(done)] {
        watcher->deleteLater();
        done(watcher->result());
    });
    watcher->setFuture(promise->future());
    QThreadPool::globalInstance()->start([promise, body] {
        promise->start();
        promise->addResult(directory::parseStations(body));
        promise->finish();
    });
}

void DirectoryClient::jobFailed(const std::shared_ptr<Job>& job, const QString& message) {
    job->lastError = message;
    if (job->tried > 0 && job->tried < servers_.size()) {
        tryServer(job);
        return;
    }
    if (job->clickUuid.isEmpty())
        Q_EMIT searchFailed(job->id, job->lastError);
    else
        Q_EMIT clickCounted(job->clickUuid, false);
}

void DirectoryClient::fetch(const QUrl& url, std::function<void(const Fetched&)> done) {
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::UserAgentHeader, userAgent_);
    request.setRawHeader("Accept", "application/json");
    // Qt would name the system's languages here; the answer is the same JSON whatever the
    // language, so the directory learns nothing about the user from it.
    request.setRawHeader("Accept-Language", "*");
    if (!network_) {
        // Made on the first request: the TLS library and its set-up cost the start-up some
        // tens of milliseconds, and most runs never search.
        network_ = new QNetworkAccessManager(this);
        ssl_ = QSslConfiguration::defaultConfiguration();
        if (!caFile_.isEmpty()) {
            // Only adds to what is trusted; verification itself stays as it is.
            const auto added = QSslCertificate::fromPath(caFile_, QSsl::Pem);
            ssl_->addCaCertificates(added);
            qCInfo(lcDirectory) << "trusting" << added.size() << "more certificates from"
                                << caFile_;
        }
    }
    request.setSslConfiguration(*ssl_);
    QNetworkReply* reply = network_->get(request);
    qCDebug(lcDirectory) << "GET" << url.toString();
    connect(reply, &QNetworkReply::sslErrors, reply, [reply](const QList<QSslError>& errors) {
        for (const QSslError& e : errors)
            qCInfo(lcDirectory) << reply->url().host() << "certificate:" << e.errorString();
    });

    struct State {
        QByteArray body;
        QString abortedFor;  // why the program cut the transfer off
    };
    auto state = std::make_shared<State>();
    auto cut = [reply, state](const QString& why) {
        if (state->abortedFor.isEmpty()) state->abortedFor = why;
        reply->abort();
    };
    const QString tooBig = QStringLiteral("电台目录服务器的回答太大（超过 2 MB），已停止读取");
    // The deadline covers the whole transfer: a server that trickles bytes is cut off too.
    auto* deadline = new QTimer(reply);
    deadline->setSingleShot(true);
    connect(deadline, &QTimer::timeout, reply, [cut, ms = deadlineMs_] {
        cut(QStringLiteral("电台目录服务器 %1 秒内没有答完，请稍后再试").arg(ms / 1000.0));
    });
    deadline->start(deadlineMs_);
    connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, cut, tooBig] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toLongLong() > directory::kMaxAnswerBytes) cut(tooBig);
    });
    connect(reply, &QNetworkReply::readyRead, reply, [reply, state, cut, tooBig] {
        const qint64 room = directory::kMaxAnswerBytes + 1 - state->body.size();
        state->body += reply->read(qMax<qint64>(room, 0));
        if (state->body.size() > directory::kMaxAnswerBytes) cut(tooBig);
    });
    connect(reply, &QNetworkReply::finished, this, [reply, state, done = std::move(done)] {
        reply->deleteLater();
        Fetched f;
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (!state->abortedFor.isEmpty()) {
            f.error = state->abortedFor;
        } else if (reply->error() != QNetworkReply::NoError && status == 0) {
            qCInfo(lcDirectory) << reply->url().toString() << reply->errorString();
            // A certificate that does not prove the server's name is not a network fault.
            f.error = reply->error() == QNetworkReply::SslHandshakeFailedError ? unverified()
                                                                               : unreachable();
        } else if (status < 200 || status > 299) {
            f.error = QStringLiteral("电台目录服务器出错（HTTP %1），请稍后再试").arg(status);
        } else {
            f.ok = true;
            state->body += reply->readAll();
            f.body = state->body;
            if (f.body.size() > directory::kMaxAnswerBytes) {
                f.ok = false;
                f.error = QStringLiteral("电台目录服务器的回答太大（超过 2 MB），已停止读取");
            }
        }
        if (!f.ok) qCInfo(lcDirectory) << reply->url().toString() << "failed:" << f.error;
        done(f);
    });
}
