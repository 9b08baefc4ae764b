// The search window against the local directory stand-in: how long the window thread is kept
// from answering while an answer of 100 results replaces another, and while 5,000 results
// (a server ignoring the limit, about 1.5 MB of compact JSON) arrive. A probe thread asks the
// window thread for an answer every 2 ms; the longest wait for one is the stall the user feels.
// Also times reading such an answer alone. Prints figures; asserts nothing.
#include <QApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <ctime>
#include <memory>
#include <vector>

#include "directory/directoryclient.h"
#include "directory/directoryparser.h"
#include "directory/frmsearch.h"
#include "directoryserver.h"

namespace {

// Pings the window thread; the longest time a ping waited for its answer, in nanoseconds.
class Probe : public QThread {
public:
    explicit Probe(QObject* windowThreadObject) : target_(windowThreadObject) {}
    std::atomic<bool> stop{false};
    std::atomic<qint64> longest{0};

protected:
    void run() override {
        QElapsedTimer clock;
        clock.start();
        while (!stop) {
            // Shared: a ping still queued when the probe stops answers into it harmlessly.
            auto answered = std::make_shared<std::atomic<bool>>(false);
            const qint64 sent = clock.nsecsElapsed();
            QMetaObject::invokeMethod(
                target_, [answered] { *answered = true; }, Qt::QueuedConnection);
            while (!*answered && !stop) QThread::usleep(100);
            const qint64 waited = clock.nsecsElapsed() - sent;
            if (*answered && waited > longest) longest = waited;
            QThread::usleep(2000);
        }
    }

private:
    QObject* target_;
};

// Lets the window thread run its events for `ms` without spinning (the CPU figure counts work).
void runEvents(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

double threadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec + t.tv_nsec / 1e9;
}

// Runs one search in the window; the longest stall from the search until 300 ms after the
// window shows its answer, in seconds. `busy`: the window thread's CPU time meanwhile, which a
// busy machine does not stretch as it stretches a stall.
double stallOf(frmsearch& window, Probe& probe, const QString& name, QString& status,
               double& busy) {
    const double cpu = threadCpuSeconds();
    window.nameEdit->setText(name);
    probe.longest = 0;
    window.searchNow();
    const QDeadlineTimer deadline(60000);
    while (window.status->text() == QStringLiteral("正在搜索...") && !deadline.hasExpired())
        runEvents(5);
    runEvents(300);
    status = window.status->text();
    busy = threadCpuSeconds() - cpu;
    return probe.longest / 1e9;
}

QByteArray madeUpAnswer(int count) {
    QJsonArray stations;
    for (int i = 0; i < count; ++i)
        stations.append(QJsonObject{
            {QStringLiteral("stationuuid"), QStringLiteral("%1-0000-4000-8000-0000").arg(i)},
            {QStringLiteral("name"), QStringLiteral("x 电台 %1 Radio").arg(i)},
            {QStringLiteral("url"), QStringLiteral("http://127.0.0.1:9/x/%1").arg(i)},
            {QStringLiteral("url_resolved"), QStringLiteral("http://127.0.0.1:9/x/%1.mp3").arg(i)},
            {QStringLiteral("country"), QStringLiteral("Germany")},
            {QStringLiteral("countrycode"), QStringLiteral("DE")},
            {QStringLiteral("language"), QStringLiteral("english")},
            {QStringLiteral("tags"), QStringLiteral("pop,rock,news")},
            {QStringLiteral("codec"), QStringLiteral("MP3")},
            {QStringLiteral("bitrate"), 128},
            {QStringLiteral("votes"), 100000 - i}});
    return QJsonDocument(stations).toJson(QJsonDocument::Compact);
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    {
        const QByteArray body = madeUpAnswer(5000);
        std::vector<double> times;
        for (int i = 0; i < 5; ++i) {
            QElapsedTimer t;
            t.start();
            const auto answer = directory::parseStations(body);
            times.push_back(t.nsecsElapsed() / 1e9);
            if (answer.stations.size() != 5000) std::printf("parse failed\n");
        }
        std::sort(times.begin(), times.end());
        std::printf("reading an answer of 5000 stations (%.2f MB): median %.3f s, max %.3f s\n",
                    body.size() / 1e6, times[times.size() / 2], times.back());
    }

    QTemporaryDir certs, data;
    if (!DirectoryServer::makeCertificate(certs.path())) {
        std::printf("cannot make a certificate (openssl)\n");
        return 1;
    }
    qputenv("ZUNORADIO_TEST_CA_FILE", certs.filePath(QStringLiteral("cert.pem")).toUtf8());
    DirectoryServer server;
    if (!server.start(certs.path())) {
        std::printf("cannot start the directory stand-in (python3)\n");
        return 1;
    }
    DirectoryClient client({server.address()}, QStringLiteral("Zunoradio/bench"));
    frmsearch window(data.filePath(QStringLiteral("radio.mdb")), client);
    window.show();
    QObject windowThreadObject;
    Probe probe(&windowThreadObject);
    probe.start();

    QString status;
    double busy = 0;
    stallOf(window, probe, QStringLiteral("many100warm"), status, busy);  // connection, fonts
    auto report = [&](const char* what, const QStringList& names, double goal) {
        std::vector<double> stalls, cpu;
        for (const QString& name : names) {
            stalls.push_back(stallOf(window, probe, name, status, busy));
            cpu.push_back(busy);
        }
        std::sort(stalls.begin(), stalls.end());
        std::sort(cpu.begin(), cpu.end());
        std::printf("%-34s longest stall median %.3f s, max %.3f s over %d (goal <= %.2f s)\n",
                    what, stalls[stalls.size() / 2], stalls.back(), int(stalls.size()), goal);
        std::printf("%-34s window thread's CPU per answer: median %.3f s, max %.3f s\n", "",
                    cpu[cpu.size() / 2], cpu.back());
        std::printf("%-34s status: %s\n", "", qPrintable(status));
    };
    QStringList hundreds;
    for (const char* word : {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j"})
        hundreds << QStringLiteral("many100") + QLatin1String(word);
    report("100 results replacing 100:", hundreds, 0.05);
    report("5000 results (first, replacing 100):", {QStringLiteral("many5000a")}, 0.2);
    report("5000 results replacing 5000:",
           {QStringLiteral("many5000b"), QStringLiteral("many5000c"), QStringLiteral("many5000d")},
           0.2);
    report("100 results replacing 5000:", {QStringLiteral("many100z")}, 0.05);

    probe.stop = true;
    probe.wait();
    return 0;
}
