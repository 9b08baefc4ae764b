/*
 * Decides whether a file is a program this machine runs by comparing its first ELF header bytes
 * with those of the running process, read once from /proc/self/exe. The checks go in order: magic,
 * class and byte order, file type, then machine. The first mismatch fails, with its reason both
 * logged and returned.
 */
#include "programcheck.h"

#include <elf.h>
#include <QByteArray>
#include <QFile>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcProgramCheck, "zunoradio.updater.programcheck")

namespace {
// e_ident, then e_type and e_machine: the same offsets in both classes.
constexpr qsizetype kHeaderBytes = 20;
constexpr qsizetype kTypeOffset = 16;
constexpr qsizetype kMachineOffset = 18;

// A file that cannot be opened, or that is shorter than 20 bytes, yields fewer bytes, and isElf
// then refuses it.
QByteArray header(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.read(kHeaderBytes) : QByteArray();
}

// Reads a 16-bit field in the header's own byte order. For bytes 0x12 0x34 at the offset, a
// little-endian file gives 0x3412 and a big-endian one gives 0x1234.
quint16 half(const QByteArray& header, qsizetype offset) {
    const auto low = static_cast<quint8>(header.at(offset));
    const auto high = static_cast<quint8>(header.at(offset + 1));
    return header.at(EI_DATA) == ELFDATA2MSB ? static_cast<quint16>(low << 8 | high)
                                             : static_cast<quint16>(high << 8 | low);
}

bool isElf(const QByteArray& header) {
    return header.size() == kHeaderBytes && header.startsWith(QByteArray(ELFMAG, SELFMAG));
}

bool fail(QString* why, const QString& reason) {
    qCWarning(lcProgramCheck).noquote() << reason;
    if (why) *why = reason;
    return false;
}
}  // namespace

bool isProgramForThisMachine(const QString& path, QString* why) {
    // Static, so the running program is read once per process; if that first read fails, every
    // later call fails too.
    static const QByteArray self = header(QStringLiteral("/proc/self/exe"));
    if (!isElf(self)) return fail(why, QStringLiteral("cannot read the running program's header"));
    const QByteArray candidate = header(path);
    if (!isElf(candidate)) return fail(why, QStringLiteral("%1 is not an ELF program").arg(path));
    // Class and byte order must match first, so that half decodes both headers with the same byte
    // order.
    if (candidate.at(EI_CLASS) != self.at(EI_CLASS) || candidate.at(EI_DATA) != self.at(EI_DATA))
        return fail(why,
                    QStringLiteral("%1 is built for another word size or byte order").arg(path));
    const quint16 type = half(candidate, kTypeOffset);
    // ET_DYN is accepted as well, since position-independent executables carry that type.
    if (type != ET_EXEC && type != ET_DYN)
        return fail(why,
                    QStringLiteral("%1 is not an executable (ELF type %2)").arg(path).arg(type));
    if (half(candidate, kMachineOffset) != half(self, kMachineOffset))
        return fail(why, QStringLiteral("%1 is built for another machine (ELF machine %2)")
                             .arg(path)
                             .arg(half(candidate, kMachineOffset)));
    return true;
}
