/*
 * Fetches one file over HTTP into a locked partial file, then fetches its ".sig" statement, checks
 * both, and installs the file, merging it into the user's catalogue when it is the database.
 * phase_ drives the run: Idle, then Queued from start, Body from begin, Signature from
 * fetchSignature, and Idle again through finishInstalled, fail or cancel. Handlers return early
 * when the phase is not theirs, so late signals do nothing. A single stall timer, restarted on
 * each arrival of traffic, fails the job after 15 seconds of silence. Each ending goes through
 * stop, and fail and cancel always emit DownloadComplete(0) last.
 */
#include "downloadjob.h"

#include <QLoggingCategory>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTemporaryFile>
#include <QUrl>
#include <limits>

#include "catalogmerge.h"
#include "partialdownload.h"
#include "programcheck.h"
#include "releasestatement.h"
#include "signature.h"
#include "stationcheck.h"
#include "updatefolder.h"
#include "updatepaths.h"

Q_LOGGING_CATEGORY(lcDownload, "zunoradio.updater.download")

namespace {
constexpr int kStallMs = 15000;
// A statement with the longest version text a version file may hold, escaped.
constexpr qint64 kMaxSignatureBytes = 64 * 1024;
// Sizes travel as 32-bit counts in the notifications, so nothing larger is taken.
constexpr qint64 kMaxBodyBytes = std::numeric_limits<qint32>::max();

// Caps only from above: a size past the largest qint32 is reported as that largest value.
qint32 clamp32(qint64 value) {
    return static_cast<qint32>(std::min<qint64>(value, std::numeric_limits<qint32>::max()));
}
}  // namespace

// The key is read once here; when it is empty, every begin fails before anything is fetched.
DownloadJob::DownloadJob(QObject* parent) : QObject(parent), publicKey_(updater::updateKey()) {
    stall_.setSingleShot(true);
    stall_.setInterval(kStallMs);
    // fail ignores an Idle job, so a timeout arriving after the run ended does nothing.
    connect(&stall_, &QTimer::timeout, this, [this] {
        fail(kOtherFailure,
             QStringLiteral("the server sent nothing for %1 ms").arg(stall_.interval()));
    });
}

DownloadJob::~DownloadJob() {
    abandon();
}

void DownloadJob::start() {
    // A start while a run is queued or active is ignored.
    if (phase_ != Phase::Idle) return;
    phase_ = Phase::Queued;
    // begin runs on a later turn of the event loop, so start never emits a signal from inside its
    // caller.
    QMetaObject::invokeMethod(this, &DownloadJob::begin, Qt::QueuedConnection);
}

void DownloadJob::begin() {
    if (phase_ != Phase::Queued) return;  // cancelled before it began
    Q_EMIT DownloadStarting();
    // The job object is reused between runs, so each run clears the previous run's state.
    savedFile_.clear();
    announced_ = -1;
    received_ = 0;
    metaReported_ = false;
    signatureText_.clear();
    problem_ = updater::UpdateProblem::None;

    const QUrl url(downloadUrl_);
    name_ = url.fileName();
    if (!url.isValid() || name_.isEmpty() ||
        (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https"))) {
        fail(kCannotDownload, QStringLiteral("not a file address: %1").arg(downloadUrl_));
        return;
    }
    if (publicKey_.isEmpty()) {
        // Without a key nothing can be verified, and nothing unsigned is installed.
        fail(kCannotDownload,
             QStringLiteral("no update key is set, so no download can be verified"));
        return;
    }
    temp_ = std::make_unique<QTemporaryFile>(zuno::partialFileTemplate(saveFolder_, name_));
    if (!temp_->open()) {
        // Asking for 1 byte lets spaceProblem tell whether the folder has room for anything at
        // all.
        failWriting(QStringLiteral("cannot write in %1: %2").arg(saveFolder_, temp_->errorString()),
                    1);
        return;
    }
    // Held until the job lets go of the file, so a start of either program leaves it alone.
    if (!zuno::lockPartialFile(temp_->handle()))
        qCWarning(lcDownload) << "cannot lock the partial download";

    Q_EMIT Connecting(url.host());
    QNetworkRequest request(url);
    // Redirects are followed, at most 5, but never to a less safe scheme; breaking either rule
    // ends in kRedirection below.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setMaximumRedirectsAllowed(5);
    // Set before the request goes out so the reply's first signals pass the phase checks.
    phase_ = Phase::Body;
    reply_ = network_.get(request);
    connect(reply_, &QNetworkReply::redirected, this,
            [this](const QUrl& to) { Q_EMIT Redirected(to.toString()); });
    connect(reply_, &QNetworkReply::metaDataChanged, this, &DownloadJob::onMetaData);
    connect(reply_, &QNetworkReply::readyRead, this, &DownloadJob::onBodyData);
    connect(reply_, &QNetworkReply::downloadProgress, this, [this](qint64 got, qint64 total) {
        // Only a 2xx answer moves the bar, so an error page never shows as progress.
        if (!answeredOk()) return;
        const float fraction =
            total > 0 ? static_cast<float>(got) / static_cast<float>(total) : 0.0f;
        Q_EMIT Progress(fraction, clamp32(got), clamp32(std::max<qint64>(total, 0)));
    });
    connect(reply_, &QNetworkReply::finished, this, &DownloadJob::onBodyFinished);
    stall_.start();
}

bool DownloadJob::answeredOk() const {
    if (!reply_) return false;
    // Before any headers arrive the status reads as 0, which counts as not OK.
    const int status = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    return status >= 200 && status < 300;
}

void DownloadJob::onMetaData() {
    stall_.start();
    // Headers are reported once, from the first answer that is a 2xx.
    if (metaReported_ || !answeredOk()) return;
    metaReported_ = true;
    const QString type = reply_->header(QNetworkRequest::ContentTypeHeader).toString();
    if (!type.isEmpty()) Q_EMIT MimeType(type);
    const QVariant length = reply_->header(QNetworkRequest::ContentLengthHeader);
    if (length.isValid()) {
        announced_ = length.toLongLong();
        if (announced_ > kMaxBodyBytes) {
            fail(kCannotDownload,
                 QStringLiteral("the file is too large: %1 bytes").arg(announced_));
            return;
        }
        Q_EMIT FileSize(clamp32(announced_));
    }
}

void DownloadJob::onBodyData() {
    if (phase_ != Phase::Body || !reply_) return;
    stall_.start();
    // Read before the status check so the bytes of an error page are drained and dropped instead
    // of piling up in the reply.
    const QByteArray data = reply_->readAll();
    if (!answeredOk()) return;  // an error page is not the file
    // Qt reads no more than an announced length; a server that sends more gets a file cut at
    // that length, which then fails its signature.
    received_ += data.size();
    if (received_ > kMaxBodyBytes) {
        fail(kCannotDownload, QStringLiteral("the file is too large"));
        return;
    }
    // Asks for the rest of the announced length, at least the chunk: with 10,000,000 announced and
    // 4,000,000 received it asks for 6,000,000. Without a Content-Length announced_ is -1, so it
    // asks for the chunk size.
    if (temp_->write(data) != data.size())
        failWriting(QStringLiteral("cannot write the download: %1").arg(temp_->errorString()),
                    std::max<qint64>(announced_ - received_, data.size()));
}

void DownloadJob::onBodyFinished() {
    if (phase_ != Phase::Body || !reply_) return;
    // The reply may finish with unread bytes; draining them can fail the job, hence the phase
    // check again.
    onBodyData();
    if (phase_ != Phase::Body) return;
    stall_.stop();
    const int status = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QNetworkReply::NetworkError error = reply_->error();
    const QString detail =
        QStringLiteral("%1: %2").arg(reply_->url().toString(), reply_->errorString());
    // Checked in order: redirect errors, then missing file (404 or 410), other HTTP statuses,
    // network errors, a short body, and an empty one.
    if (error == QNetworkReply::TooManyRedirectsError ||
        error == QNetworkReply::InsecureRedirectError) {
        fail(kRedirection, detail);
    } else if (status == 404 || status == 410) {
        fail(kNoSuchFile, detail);
    } else if (status >= 300) {
        fail(kCannotDownload, detail);
    } else if (error != QNetworkReply::NoError) {
        fail(kOtherFailure, detail);
    } else if (announced_ >= 0 && received_ != announced_) {
        fail(kOtherFailure,
             QStringLiteral("the body ended after %1 of %2 bytes").arg(received_).arg(announced_));
    } else if (received_ == 0) {
        fail(kNoSuchFile, QStringLiteral("%1 returned no bytes").arg(downloadUrl_));
    } else if (!temp_->flush()) {
        failWriting(QStringLiteral("cannot write the download: %1").arg(temp_->errorString()), 1);
    } else {
        // Released before the signature request takes over reply_.
        reply_->deleteLater();
        reply_ = nullptr;
        fetchSignature();
    }
}

void DownloadJob::fetchSignature() {
    QUrl url(downloadUrl_);
    url.setPath(url.path() + QStringLiteral(".sig"));
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setMaximumRedirectsAllowed(5);
    phase_ = Phase::Signature;
    reply_ = network_.get(request);
    connect(reply_, &QNetworkReply::readyRead, this, [this] {
        stall_.start();
        signatureText_ += reply_->readAll();
        // fail calls stop, which disconnects this reply first, so onSignatureFinished never sees
        // an oversized statement.
        if (signatureText_.size() > kMaxSignatureBytes)
            fail(kCannotDownload, QStringLiteral("the signature file is too large"));
    });
    connect(reply_, &QNetworkReply::finished, this, &DownloadJob::onSignatureFinished);
    stall_.start();
}

void DownloadJob::onSignatureFinished() {
    if (phase_ != Phase::Signature || !reply_) return;
    stall_.stop();
    signatureText_ += reply_->readAll();
    if (reply_->error() != QNetworkReply::NoError || !answeredOk()) {
        fail(kCannotDownload,
             QStringLiteral("no signature for the download: %1").arg(reply_->errorString()));
        return;
    }
    QString why;
    // The statement must match this file, the key, the file's name and the announced version
    // before any check by file type runs.
    if (!updater::checkRelease(temp_->fileName(), signatureText_, publicKey_, name_,
                               announcedVersion_, &why)) {
        fail(kCannotDownload, why);
        return;
    }
    if (name_.endsWith(QLatin1String(".mdb")) && !checkStationDatabase(temp_->fileName(), &why)) {
        fail(kCannotDownload, why);
        return;
    }
    if (name_ == updater::programItem().installedName &&
        !isProgramForThisMachine(temp_->fileName(), &why)) {
        fail(kCannotDownload, why);
        return;
    }
    finishInstalled();
}

void DownloadJob::finishInstalled() {
    // Reached only from onSignatureFinished, where reply_ is still set.
    reply_->deleteLater();
    reply_ = nullptr;
    const bool executable = name_ == updater::programItem().installedName;
    QString why;
    if (name_ == updater::databaseItem().installedName) {
        // The user's own stations, lists and daily items go into the new catalogue.
        const updater::MergeResult merged =
            updater::installCatalogue(saveFolder_, temp_->fileName());
        if (!merged.ok) {
            // merged.downloadAtFault decides whether the download itself is blamed or the failure
            // is counted as another kind.
            fail(merged.downloadAtFault ? kCannotDownload : kOtherFailure, merged.why,
                 merged.problem);
            return;
        }
        Q_EMIT CatalogueMerged(merged.kept.stations, merged.kept.lists, merged.kept.items);
    } else if (!UpdateFolder(saveFolder_).install(temp_->fileName(), name_, executable, &why)) {
        failWriting(why, 1);
        return;
    }
    // Auto-remove is turned off first, so releasing temp_ only closes it and drops its lock
    // without deleting the file.
    temp_->setAutoRemove(false);
    temp_.reset();
    // The job is Idle before DownloadComplete, so a listener may start the next download from its
    // slot.
    phase_ = Phase::Idle;
    savedFile_ = saveFolder_ + QLatin1Char('/') + name_;
    qCInfo(lcDownload).noquote() << "installed" << savedFile_ << received_ << "bytes";
    Q_EMIT DownloadComplete(clamp32(received_));
}

void DownloadJob::stop() {
    stall_.stop();
    if (reply_) {
        // Disconnected before abort, so the signals that abort raises never reach the handlers.
        reply_->disconnect(this);
        reply_->abort();
        reply_->deleteLater();
        reply_ = nullptr;
    }
    temp_.reset();  // removes the partial file
    phase_ = Phase::Idle;
}

void DownloadJob::failWriting(const QString& detail, qint64 neededBytes) {
    fail(kOtherFailure, detail, updater::spaceProblem(saveFolder_, neededBytes));
}

void DownloadJob::fail(qint32 code, const QString& detail, updater::UpdateProblem problem) {
    // Only the first failure of a run is reported; later ones find the job Idle.
    if (phase_ == Phase::Idle) return;
    qCWarning(lcDownload).noquote() << "download failed, code" << code << ":" << detail;
    problem_ = problem;
    stop();
    // DownloadError comes first, and the DownloadComplete(0) that follows is what empties the
    // control's bar.
    Q_EMIT DownloadError(code, detail);
    Q_EMIT DownloadComplete(0);
}

void DownloadJob::cancel() {
    if (phase_ == Phase::Idle) return;
    // A cancel while Queued sets Idle here, so the pending begin returns without emitting
    // anything.
    stop();
    Q_EMIT DownloadCancelled();
    Q_EMIT DownloadComplete(0);
}

void DownloadJob::abandon() {
    // Called from the destructor: it stops a running job and emits nothing.
    if (phase_ != Phase::Idle) stop();
}
