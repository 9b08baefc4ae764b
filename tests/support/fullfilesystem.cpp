#include "fullfilesystem.h"

#include <sys/mount.h>
#include <unistd.h>

#include <QFile>
#include <cerrno>
#include <cstring>

FullFilesystem::FullFilesystem(qint64 bytes) {
    if (!dir_.isValid()) {
        refusal_ = QStringLiteral("no temporary folder to mount on");
        return;
    }
    const QByteArray options = "size=" + QByteArray::number(bytes) + ",mode=0700";
    if (::mount("tmpfs", QFile::encodeName(dir_.path()).constData(), "tmpfs", 0,
                options.constData()) != 0) {
        refusal_ = QStringLiteral("cannot mount a small tmpfs (%1); the full-disk cases need root")
                       .arg(QString::fromLocal8Bit(std::strerror(errno)));
        return;
    }
    mounted_ = true;
}

FullFilesystem::~FullFilesystem() {
    if (mounted_) ::umount2(QFile::encodeName(dir_.path()).constData(), MNT_DETACH);
}

bool FullFilesystem::fill() {
    QFile filler(dir_.filePath(QStringLiteral("filler")));
    if (!filler.open(QIODevice::Append | QIODevice::Unbuffered)) return false;
    const QByteArray page(4096, 'f');
    for (int i = 0; i < 1 << 20 && filler.write(page) == page.size(); ++i) {
    }
    // The last page may be taken in part: take the rest byte by byte.
    for (int i = 0; i < 4096 && filler.write("f", 1) == 1; ++i) {
    }
    filler.close();
    QFile probe(dir_.filePath(QStringLiteral("probe")));
    const bool full = !probe.open(QIODevice::WriteOnly | QIODevice::Unbuffered) ||
                      probe.write(page) != page.size();
    probe.close();
    probe.remove();
    return full;
}

bool FullFilesystem::remountReadOnly() {
    return mounted_ && ::mount("tmpfs", QFile::encodeName(dir_.path()).constData(), "tmpfs",
                               MS_REMOUNT | MS_RDONLY, nullptr) == 0;
}
