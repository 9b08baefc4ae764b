#pragma once

#include <QByteArray>
#include <QNetworkAccessManager>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <memory>

#include "updateproblem.h"

class QNetworkReply;
class QTemporaryFile;

// One download of an update into the program folder, with the download control's contract:
// set DownloadURL and SaveFolder, call StartDownload, and the notifications follow on the thread
// that owns the job (the user-interface thread), one at a time.
//
// The file goes to a temporary file in SaveFolder (unnamed on Linux until it is checked, then a
// hidden partial name that either program sweeps at its next start, see partialdownload.h).
// Only when the body is complete, its signed release statement ("<DownloadURL>.sig") verifies
// and names this file, the announced version, its size and hash, and the file is what it must be
// (a station database that passes its check, a program for this machine), is it flushed and
// renamed over the last segment of the address ("zunoradio" also gets its execute permission). A
// transfer that is cancelled or fails never leaves anything under that name, and removes its
// temporary file. Every transfer ends with one DownloadComplete: the byte count on success, 0 after
// DownloadCancelled or DownloadError.
//
// A station database is not installed as it came: the user's own rows are merged into it first
// (catalogmerge.h), and a merge that fails is reported like a failed transfer.
class DownloadJob : public QObject {
    Q_OBJECT
public:
    // The codes of DownloadError.
    enum ErrorCode : qint32 {
        kCannotDownload = 1,  // the server refused the file, or it did not verify
        kRedirection = 2,     // too many redirections, or one to a less safe address
        kNoSuchFile = 3,      // the file does not exist, no bytes came back
        kOtherFailure = 99,   // the connection failed or stalled, the body was cut, a disk error
    };

    explicit DownloadJob(QObject* parent = nullptr);
    ~DownloadJob() override;

    QString downloadUrl() const { return downloadUrl_; }
    void setDownloadUrl(const QString& url) { downloadUrl_ = url; }
    QString saveFolder() const { return saveFolder_; }
    void setSaveFolder(const QString& folder) { saveFolder_ = folder; }
    QString savedFile() const { return savedFile_; }

    // The version text the server's ".ini" announced for this file; the release must be signed
    // as that version.
    QString announcedVersion() const { return announcedVersion_; }
    void setAnnouncedVersion(const QString& version) { announcedVersion_ = version; }
    // The raw Ed25519 key downloads must be signed with; updateKey() unless set.
    void setPublicKey(const QByteArray& key) { publicKey_ = key; }
    // How long the server may send nothing before the transfer fails; 15 s unless set.
    void setStallTimeout(int ms) { stall_.setInterval(ms); }

    bool isRunning() const { return phase_ != Phase::Idle; }
    // After a DownloadError: a cause the user can do something about (a full disk, no free
    // inode, a catalogue that could not be brought up to date), or None.
    updater::UpdateProblem problem() const { return problem_; }

    // Returns at once; the transfer begins when control is back in the event loop.
    void start();
    void cancel();
    // Stops a transfer without a notification and removes its temporary file: the program is
    // about to end.
    void abandon();

Q_SIGNALS:
    void DownloadStarting();
    void Connecting(const QString& server);
    void Redirected(const QString& address);
    void MimeType(const QString& type);
    void FileSize(qint32 bytes);
    void Progress(float fraction, qint32 received, qint32 total);
    void DownloadComplete(qint32 bytes);
    void DownloadCancelled();
    void DownloadError(qint32 code, const QString& description);
    // A catalogue download was merged and installed: how many of the user's own stations,
    // lists and daily items it kept. Comes just before DownloadComplete.
    void CatalogueMerged(qint32 stations, qint32 lists, qint32 items);

private:
    enum class Phase { Idle, Queued, Body, Signature };

    void begin();
    void onMetaData();
    void onBodyData();
    void onBodyFinished();
    void fetchSignature();
    void onSignatureFinished();
    void finishInstalled();
    void fail(qint32 code, const QString& detail,
              updater::UpdateProblem problem = updater::UpdateProblem::None);
    // fail() for a write in the save folder that did not happen, with what its disk lacks.
    void failWriting(const QString& detail, qint64 neededBytes);
    void stop();
    bool answeredOk() const;

    QNetworkAccessManager network_;
    QPointer<QNetworkReply> reply_;
    std::unique_ptr<QTemporaryFile> temp_;
    QTimer stall_;
    Phase phase_ = Phase::Idle;
    QString downloadUrl_;
    QString saveFolder_;
    QString savedFile_;
    QString name_;
    QString announcedVersion_;
    QByteArray publicKey_;
    QByteArray signatureText_;
    qint64 announced_ = -1;
    qint64 received_ = 0;
    bool metaReported_ = false;
    updater::UpdateProblem problem_ = updater::UpdateProblem::None;
};
