#include "updateproblem.h"

#include <sys/statvfs.h>
#include <QFile>
#include <algorithm>

namespace updater {

UpdateProblem spaceProblem(const QString& folder, qint64 neededBytes) {
    struct statvfs space {};
    if (::statvfs(QFile::encodeName(folder).constData(), &space) != 0) return UpdateProblem::None;
    // A file system without a fixed number of inodes reports none at all.
    if (space.f_files > 0 && space.f_favail == 0) return UpdateProblem::NoInodes;
    const qint64 freeBytes =
        static_cast<qint64>(space.f_bavail) * static_cast<qint64>(space.f_frsize);
    if (freeBytes < std::max<qint64>(neededBytes, 1)) return UpdateProblem::DiskFull;
    return UpdateProblem::None;
}

}  // namespace updater
