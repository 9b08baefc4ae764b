#pragma once

#include <QWidget>

#include "downloadjob.h"

// The download control placed on the updater window as `DL`: a thin strip that shows how far the
// transfer has come, over a DownloadJob that does the transfer. Its properties, methods and
// notifications are the job's, under the control's names; the notifications arrive on the
// user-interface thread.
class DownloadControl : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QString DownloadURL READ DownloadURL WRITE setDownloadURL)
    Q_PROPERTY(QString SaveFolder READ SaveFolder WRITE setSaveFolder)
    Q_PROPERTY(QString SavedFile READ SavedFile)
    Q_PROPERTY(QString AnnouncedVersion READ AnnouncedVersion WRITE setAnnouncedVersion)
public:
    explicit DownloadControl(QWidget* parent = nullptr);

    QString DownloadURL() const { return job_.downloadUrl(); }
    void setDownloadURL(const QString& url) { job_.setDownloadUrl(url); }
    QString SaveFolder() const { return job_.saveFolder(); }
    void setSaveFolder(const QString& folder) { job_.setSaveFolder(folder); }
    QString SavedFile() const { return job_.savedFile(); }
    // The version the download must be signed as: the text the server announced for it.
    QString AnnouncedVersion() const { return job_.announcedVersion(); }
    void setAnnouncedVersion(const QString& version) { job_.setAnnouncedVersion(version); }

    void StartDownload() { job_.start(); }
    void CancelDownload() { job_.cancel(); }

    DownloadJob& job() { return job_; }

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

protected:
    void paintEvent(QPaintEvent* event) override;
    QSize sizeHint() const override { return QSize(265, 17); }

private:
    DownloadJob job_;
    float fraction_ = 0.0f;
    bool running_ = false;
};
