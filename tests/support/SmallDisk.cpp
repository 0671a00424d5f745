#include "SmallDisk.h"

#include <QFile>
#include <cerrno>
#include <cstring>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace orvo::test {

SmallDisk::SmallDisk(qint64 ABytes) {
    if (::geteuid() != 0) {
        FWhy = QStringLiteral("mounting a small file system needs root");
        return;
    }
    const QByteArray options = "size=" + QByteArray::number(ABytes) + ",mode=0777";
    if (::mount("orvo-test", QFile::encodeName(FDir.path()).constData(), "tmpfs", MS_NOSUID | MS_NODEV,
                options.constData()) != 0) {
        FWhy = QStringLiteral("mounting a tmpfs was refused: %1")
                   .arg(QString::fromLocal8Bit(std::strerror(errno)));
        return;
    }
    FMounted = true;
}

SmallDisk::~SmallDisk() {
    if (FMounted)
        ::umount2(QFile::encodeName(FDir.path()).constData(), MNT_DETACH);
}

qint64 SmallDisk::freeBytes() const {
    struct statvfs s {};
    if (::statvfs(QFile::encodeName(FDir.path()).constData(), &s) != 0)
        return -1;
    return qint64(s.f_bavail) * qint64(s.f_frsize);
}

bool SmallDisk::fill(qint64 ABytes) {
    QFile filler(file(QStringLiteral(".filler")));
    if (!filler.open(QIODevice::Append))
        return false;
    const QByteArray block(4096, 'x');
    while (freeBytes() > ABytes) {
        const qint64 want = std::min<qint64>(block.size(), freeBytes() - ABytes);
        if (filler.write(block.constData(), want) != want || !filler.flush())
            return false;
    }
    return true;
}

} // namespace orvo::test
