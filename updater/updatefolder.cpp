/*
 * Carries out the file moves of an update in the program folder with POSIX calls on the encoded
 * paths: backup gives the installed file a second name, install renames a flushed download over
 * the installed name, and restore puts the backup back. Each step ends by flushing the folder
 * itself through syncPath so that the changed entries reach the disk. Every failure goes through
 * fail, which logs the reason and hands it back.
 */
#include "updatefolder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QFile>
#include <QLoggingCategory>
#include <QTemporaryFile>
#include <cerrno>
#include <cstring>

#include "partialdownload.h"

Q_LOGGING_CATEGORY(lcFolder, "zunoradio.updater.folder")

namespace {
QByteArray native(const QString& path) {
    return QFile::encodeName(path);
}

QString errnoText() {
    return QString::fromLocal8Bit(std::strerror(errno));
}

bool fail(QString* why, const QString& reason) {
    qCWarning(lcFolder).noquote() << reason;
    if (why) *why = reason;
    return false;
}

// Two names are the same file when device and inode match, as for a hard link; a name that cannot
// be examined counts as different.
bool sameFile(const QString& a, const QString& b) {
    struct stat sa {};
    struct stat sb {};
    if (::stat(native(a).constData(), &sa) != 0 || ::stat(native(b).constData(), &sb) != 0)
        return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}
}  // namespace

UpdateFolder::UpdateFolder(const QString& folder) : folder_(folder) {}

QString UpdateFolder::path(const QString& name) const {
    return folder_ + QLatin1Char('/') + name;
}

bool UpdateFolder::syncPath(const QString& path, QString* why) {
    const int fd = ::open(native(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return fail(why, QStringLiteral("cannot open %1 to flush it: %2").arg(path, errnoText()));
    const bool ok = ::fsync(fd) == 0;
    // errno is read before close, which may overwrite it.
    const QString error = errnoText();
    ::close(fd);
    if (!ok) return fail(why, QStringLiteral("cannot flush %1: %2").arg(path, error));
    return true;
}

bool UpdateFolder::backup(const QString& installedName, const QString& backupName,
                          QString* why) const {
    const QString installed = path(installedName);
    const QString backup = path(backupName);
    // A missing old backup is no error; any other failure stops the step before the installed file
    // is touched.
    if (::unlink(native(backup).constData()) != 0 && errno != ENOENT)
        return fail(why,
                    QStringLiteral("cannot delete the old backup %1: %2").arg(backup, errnoText()));
    if (::link(native(installed).constData(), native(backup).constData()) == 0)
        return syncPath(folder_, why);
    // These errors mean this file system or file cannot take another hard link; other errors end
    // the step.
    if (errno != EPERM && errno != EXDEV && errno != EOPNOTSUPP && errno != EMLINK)
        return fail(
            why, QStringLiteral("cannot back up %1 as %2: %3").arg(installed, backup, errnoText()));

    // No hard links here: the backup becomes a complete copy, put in place only once written.
    QFile source(installed);
    // The copy is a temporary file in the same folder, so the final rename stays within one file
    // system; an early return deletes it.
    QTemporaryFile copy(zuno::partialFileTemplate(folder_, backupName));
    if (!source.open(QIODevice::ReadOnly) || !copy.open())
        return fail(why, QStringLiteral("cannot copy %1 to a backup").arg(installed));
    zuno::lockPartialFile(copy.handle());
    while (!source.atEnd()) {
        const QByteArray chunk = source.read(1 << 20);
        // An empty read before the end of the file counts as a read error.
        if (chunk.isEmpty() || copy.write(chunk) != chunk.size())
            return fail(why,
                        QStringLiteral("cannot copy %1: %2").arg(installed, copy.errorString()));
    }
    copy.setPermissions(source.permissions());
    if (!copy.flush() || ::fsync(copy.handle()) != 0)
        return fail(why, QStringLiteral("cannot flush the backup copy: %1").arg(errnoText()));
    if (::rename(native(copy.fileName()).constData(), native(backup).constData()) != 0)
        return fail(why, QStringLiteral("cannot name the backup %1: %2").arg(backup, errnoText()));
    // The temporary name no longer exists after the rename, so the copy must not be removed when
    // the object goes.
    copy.setAutoRemove(false);
    return syncPath(folder_, why);
}

bool UpdateFolder::install(const QString& temporaryPath, const QString& installedName,
                           bool executable, QString* why) const {
    const QString installed = path(installedName);
    // The contents are flushed before the rename, so the installed name does not come to point at
    // data still only in memory.
    if (!syncPath(temporaryPath, why)) return false;
    if (executable) {
        const QFileDevice::Permissions runnable = QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                  QFileDevice::ExeOwner | QFileDevice::ReadGroup |
                                                  QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                                  QFileDevice::ExeOther;
        if (!QFile::setPermissions(temporaryPath, runnable))
            return fail(why, QStringLiteral("cannot make %1 executable").arg(temporaryPath));
    }
    // rename replaces the installed name in one step only within one file system, hence the
    // temporary file in the same folder.
    if (::rename(native(temporaryPath).constData(), native(installed).constData()) != 0)
        return fail(
            why, QStringLiteral("cannot move the download to %1: %2").arg(installed, errnoText()));
    return syncPath(folder_, why);
}

bool UpdateFolder::restore(const QString& backupName, const QString& installedName,
                           QString* why) const {
    const QString installed = path(installedName);
    const QString backup = path(backupName);
    if (!QFile::exists(backup))
        return fail(why, QStringLiteral("there is no backup %1").arg(backup));
    // With a hard-link backup both names are one file, and renaming it onto itself would leave the
    // backup name in place, so the backup is just removed.
    if (sameFile(backup, installed)) {
        // Nothing replaced the installed file since the backup: it already is the old one.
        if (::unlink(native(backup).constData()) != 0)
            return fail(why, QStringLiteral("cannot delete %1: %2").arg(backup, errnoText()));
        return syncPath(folder_, why);
    }
    if (::rename(native(backup).constData(), native(installed).constData()) != 0)
        return fail(
            why,
            QStringLiteral("cannot move %1 back to %2: %3").arg(backup, installed, errnoText()));
    return syncPath(folder_, why);
}
