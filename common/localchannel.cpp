/*
 * Finds or makes a folder only this user may use, names the lock and socket files in it, and
 * checks the files and peers met there. Each path helper calls privateFolder afresh, and every
 * folder it returns has passed isPrivateFolder. Checks use lstat, so a link is judged as itself
 * and never as its target. takeRequestLine peeks first and consumes input only once a whole line
 * has come.
 */
#include "localchannel.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QLoggingCategory>
#include <QStandardPaths>
#include <cerrno>
#include <cstring>

Q_LOGGING_CATEGORY(lcLocalChannel, "zunoradio.localchannel")

namespace localchannel {
namespace {

QString folderName() {
    return QStringLiteral("zunoradio-%1").arg(::getuid());
}

bool statNoFollow(const QString& path, struct stat* info) {
    return ::lstat(QFile::encodeName(path).constData(), info) == 0;
}

// Makes the folder with mode 0700, or takes it over when it is already this user's own folder
// with a looser mode. False when it is a link, not a folder, or another account's.
bool makePrivateFolder(const QString& path) {
    const QByteArray native = QFile::encodeName(path);
    // EEXIST is no failure here: whatever already has the name is checked below.
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST) {
        qCWarning(lcLocalChannel) << "cannot make" << path << std::strerror(errno);
        return false;
    }
    struct stat info {};
    // With lstat, a link named like the folder fails S_ISDIR instead of passing as its target;
    // ownership is compared with the effective uid, as in every check here.
    if (!statNoFollow(path, &info) || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()) {
        qCWarning(lcLocalChannel) << path << "is not this user's folder; not used";
        return false;
    }
    // Only the group and other bits count: a 0755 folder of this user is narrowed to 0700.
    if ((info.st_mode & 077) != 0 && ::chmod(native.constData(), 0700) != 0) {
        qCWarning(lcLocalChannel) << "cannot close" << path << "to other users"
                                  << std::strerror(errno);
        return false;
    }
    // The result rests on a fresh lstat taken after any chmod.
    return isPrivateFolder(path);
}

}  // namespace

bool isPrivateFolder(const QString& path) {
    struct stat info {};
    return statNoFollow(path, &info) && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() &&
           (info.st_mode & 077) == 0;
}

QString privateFolder() {
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty()) {
        // A runtime folder that fails the check is passed over, never changed.
        if (isPrivateFolder(runtime)) return runtime;
        qCWarning(lcLocalChannel) << "XDG_RUNTIME_DIR" << runtime << "is not private; not used";
    }
    const QString temporary = QDir::tempPath() + QLatin1Char('/') + folderName();
    if (makePrivateFolder(temporary)) return temporary;
    // Another account took the name in the shared temporary folder first: the home folder is
    // this user's alone.
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    // mkpath makes the cache folder and its parents when missing; the per-uid folder inside is
    // made, or taken over, by makePrivateFolder.
    if (!cache.isEmpty() && QDir().mkpath(cache)) {
        const QString own = cache + QLatin1Char('/') + folderName();
        if (makePrivateFolder(own)) return own;
    }
    qCWarning(lcLocalChannel) << "no private folder for the local channel";
    return {};
}

QString socketPath(const QString& programName) {
    const QString folder = privateFolder();
    if (folder.isEmpty()) return {};
    // For uid 1000 and program "renewer" this gives "<folder>/renewer-1000.sock".
    return folder + QStringLiteral("/%1-%2.sock").arg(programName).arg(::getuid());
}

QString lockPath(const QString& programName) {
    const QString folder = privateFolder();
    if (folder.isEmpty()) return {};
    return folder + QStringLiteral("/%1-%2.lock").arg(programName).arg(::getuid());
}

bool isOwnSocket(const QString& path) {
    struct stat info {};
    return statNoFollow(path, &info) && S_ISSOCK(info.st_mode) && info.st_uid == ::geteuid();
}

bool removeForeign(const QString& path) {
    struct stat info {};
    if (!statNoFollow(path, &info)) return true;
    // A regular file or socket of this user is kept even with a loose mode; a missing path also
    // counts as nothing foreign.
    if (!S_ISLNK(info.st_mode) && info.st_uid == ::geteuid()) return true;
    qCWarning(lcLocalChannel) << "removing" << path << "of user" << info.st_uid;
    if (::unlink(QFile::encodeName(path).constData()) == 0) return true;
    qCWarning(lcLocalChannel) << "cannot remove" << path << std::strerror(errno);
    return false;
}

bool peerIsOwnUser(const QLocalSocket& socket) {
    struct ucred peer {};
    socklen_t size = sizeof peer;
    // SO_PEERCRED reports the credentials the peer process had when it connected.
    const auto fd = static_cast<int>(socket.socketDescriptor());
    if (fd < 0 || ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0) {
        qCWarning(lcLocalChannel) << "cannot read the peer's credentials" << std::strerror(errno);
        return false;
    }
    if (peer.uid == ::geteuid()) return true;
    qCWarning(lcLocalChannel) << "refused a connection of user" << peer.uid << "process"
                              << peer.pid;
    return false;
}

LineState takeRequestLine(QLocalSocket& peer, QByteArray* line) {
    // With a bound of 1024, at most 1025 bytes are peeked: a newline at index 1024 still ends a
    // Complete line, while 1025 bytes without one are TooLong.
    const qsizetype end = peer.peek(kMaxRequestLine + 1).indexOf('\n');
    if (end < 0)
        return peer.bytesAvailable() > kMaxRequestLine ? LineState::TooLong : LineState::Partial;
    *line = peer.read(end + 1).trimmed();
    return LineState::Complete;
}

}  // namespace localchannel
