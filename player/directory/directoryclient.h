#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSslConfiguration>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>

#include "directory/directoryparser.h"
#include "directory/directorystation.h"

class QNetworkAccessManager;

// The station directory over HTTPS, used as its operators ask: its servers found through the
// DNS (the SRV record of the public directory) or its /json/servers list, in random order, the
// next one tried when a request fails; a User-Agent naming the program; the click counter on
// every play. Addresses that are not https:// are refused: nothing goes out in plain text. Each
// request has a deadline for its whole transfer and reads at most
// directory::kMaxAnswerBytes. Search results are kept for the run. Lives and answers on the
// user-interface thread; answers are read on a pool thread.
class DirectoryClient : public QObject {
    Q_OBJECT
public:
    static constexpr int kDeadlineMs = 10000;
    static constexpr int kLimit = 100;  // stations per search

    // `addresses`: directory::directoryAddresses(); `userAgent`: directory::userAgent().
    // ZUNORADIO_TEST_CA_FILE, when set, names a PEM file of certificates trusted besides the
    // system's (for tests against a local server; verification stays on).
    DirectoryClient(QStringList addresses, QString userAgent, QObject* parent = nullptr);
    ~DirectoryClient() override;

    // Starts a search and returns its number; searchFinished or searchFailed follows with it,
    // later (also for an answer from the cache).
    int search(const DirectoryQuery& query);
    // Tells the directory that a user plays the station; clickCounted follows.
    void countClick(const QString& stationuuid);

    // Why no directory address may be used (one not over HTTPS); empty when one may.
    QString addressProblem() const { return addressProblem_; }
    // The servers in the order they are tried, once found; empty before.
    QStringList servers() const { return servers_; }
    void setDeadlineForTesting(int ms) { deadlineMs_ = ms; }

Q_SIGNALS:
    void searchFinished(int id, const QList<DirectoryStation>& stations);
    void searchFailed(int id, const QString& message);
    void clickCounted(const QString& stationuuid, bool ok);

private:
    struct Fetched {
        bool ok = false;
        QByteArray body;
        QString error;  // the user's message when !ok
    };
    struct Job;

    void fetch(const QUrl& url, std::function<void(const Fetched&)> done);
    void findServers();
    void useServers(QStringList servers, bool shuffle);
    void start(const std::shared_ptr<Job>& job);
    void tryServer(const std::shared_ptr<Job>& job);
    void jobFailed(const std::shared_ptr<Job>& job, const QString& message);
    void readStations(const QByteArray& body,
                      std::function<void(const directory::StationsAnswer&)> done);

    QStringList addresses_;  // the HTTPS ones of those given
    QString addressProblem_;
    const QString userAgent_;
    const QString caFile_;  // certificates trusted besides the system's, for tests
    QNetworkAccessManager* network_ = nullptr;  // with ssl_, made on the first request
    std::optional<QSslConfiguration> ssl_;      // even an empty one starts the TLS library
    int deadlineMs_ = kDeadlineMs;
    QStringList servers_;
    int preferred_ = 0;  // the server that answered last
    bool findingServers_ = false;
    QList<std::shared_ptr<Job>> waiting_;  // until the servers are known
    QHash<QString, QList<DirectoryStation>> cache_;
    int nextId_ = 1;
};
