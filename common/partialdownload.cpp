#include "partialdownload.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <cerrno>
#include <cstring>

Q_LOGGING_CATEGORY(lcPartial, "zunoradio.common.partialdownload")

namespace zuno {
namespace {
// QTemporaryFile fills the six X of the template with letters and digits. SQLite adds its own
// files beside a partial database it opens (a download in WAL mode, the merged catalogue):
// "-wal", "-shm" and "-journal" after the partial name.
const QRegularExpression& partialPattern() {
    static const QRegularExpression pattern(QStringLiteral(
        "^\\.(zunoradio|radio\\.mdb)(\\.bak)?\\.[A-Za-z0-9]{6}\\.part(-wal|-shm|-journal)?$"));
    return pattern;
}

// The partial file a file SQLite keeps beside it belongs to, or an empty text for a partial
// file itself.
QString ownerOf(const QString& name) {
    for (const QLatin1String suffix :
         {QLatin1String("-wal"), QLatin1String("-shm"), QLatin1String("-journal")})
        if (name.endsWith(suffix)) return name.chopped(suffix.size());
    return QString();
}

// True while a writer holds the lock of the partial file `path`; a file that is gone has none.
bool heldByWriter(const QString& path) {
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    const bool held = !lockPartialFile(fd);
    ::close(fd);  // lets go of the lock taken to look
    return held;
}
}  // namespace

QString partialFileTemplate(const QString& folder, const QString& name) {
    return folder + QStringLiteral("/.") + name + QStringLiteral(".XXXXXX.part");
}

bool isPartialFileName(const QString& fileName) {
    return partialPattern().match(fileName).hasMatch();
}

bool lockPartialFile(int fd) {
    return ::flock(fd, LOCK_EX | LOCK_NB) == 0;
}

int removePartialFiles(const QString& folder) {
    int removed = 0;
    const QStringList names =
        QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks);
    for (const QString& name : names) {
        if (!isPartialFileName(name)) continue;
        const QString path = folder + QLatin1Char('/') + name;
        // SQLite's file beside a partial database stays while the database's writer works; it
        // takes no lock of ours itself.
        const QString owner = ownerOf(name);
        if (!owner.isEmpty() && heldByWriter(folder + QLatin1Char('/') + owner)) continue;
        const QByteArray native = QFile::encodeName(path);
        // O_NOFOLLOW and the type check on the open file: only a regular file of that name goes.
        const int fd = ::open(native.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0) continue;
        struct stat opened {};
        struct stat named {};
        // The name must still lead to the file that was opened and locked.
        if (::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && lockPartialFile(fd) &&
            ::lstat(native.constData(), &named) == 0 && named.st_dev == opened.st_dev &&
            named.st_ino == opened.st_ino) {
            if (::unlink(native.constData()) == 0) {
                ++removed;
                qCInfo(lcPartial).noquote() << "removed the leftover partial file" << path;
            } else {
                qCWarning(lcPartial).noquote()
                    << "cannot remove" << path << ":" << std::strerror(errno);
            }
        }
        ::close(fd);
    }
    return removed;
}

}  // namespace zuno
