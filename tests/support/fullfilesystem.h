#pragma once

#include <QString>
#include <QTemporaryDir>

// A small real tmpfs mounted by the test (root only) that can be filled to the last byte, for
// the faults a full disk or a read-only one causes. Unmounted when it goes out of scope.
class FullFilesystem {
public:
    explicit FullFilesystem(qint64 bytes = 256 * 1024);
    ~FullFilesystem();
    FullFilesystem(const FullFilesystem&) = delete;
    FullFilesystem& operator=(const FullFilesystem&) = delete;

    // Empty when mounted; otherwise why not, for the test's QSKIP.
    const QString& refusal() const { return refusal_; }
    QString path() const { return dir_.path(); }
    QString filePath(const QString& name) const { return dir_.filePath(name); }

    // Takes every free byte with a file named "filler"; true when the next write must fail.
    bool fill();
    // Makes the mount read-only, which stops root too (file modes do not); true when it is.
    bool remountReadOnly();

private:
    QTemporaryDir dir_;
    bool mounted_ = false;
    QString refusal_;
};
