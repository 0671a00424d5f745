/*
 * Estimates the bytes a run will write to its working folder, measures the free space there, and
 * turns a shortfall into a run-log line. WorkingSpaceProblem compares the results of
 * RequiredWorkingSpace and FreeWorkingSpace.
 */
#include "backupcourier/moWorkingSpace.h"

#include "runtime/moFormat.h"

#include <QDir>
#include <QFileInfo>
#include <QStorageInfo>

namespace orvo {

namespace {

// Megabytes, rounded up, as the Windows product shows sizes.
QString megabytes(qint64 ABytes) {
    // Adding one byte short of a megabyte before dividing rounds any remainder up: 1,048,576 bytes
    // give 1 MB and 1,048,577 give 2 MB.
    return QStringLiteral("%1 MB").arg((ABytes + 1024 * 1024 - 1) / (1024 * 1024));
}

} // namespace

qint64 RequiredWorkingSpace(qint64 ADatabaseBytes, bool ANewBackup, qint64 AExistingBackupBytes,
                            bool APurge) {
    const qint64 backup = ANewBackup ? ADatabaseBytes : 0;
    const qint64 restoredCopy = APurge ? ADatabaseBytes : 0;
    // Example: a 100 MB database with a new backup and a purge needs 100 + 100 + 100 = 300 MB.
    const qint64 archive = ANewBackup ? ADatabaseBytes : AExistingBackupBytes;
    return backup + restoredCopy + archive;
}

qint64 FreeWorkingSpace(const QString& AFolder) {
    QFileInfo at(QDir::cleanPath(QDir(AFolder).absolutePath()));
    while (!at.exists() && !at.isRoot())
        at = QFileInfo(at.absolutePath());
    const QStorageInfo storage(at.absoluteFilePath());
    return storage.isValid() && storage.isReady() ? storage.bytesAvailable() : -1;
}

QString WorkingSpaceProblem(const QString& AFolder, qint64 ARequired, qint64 AAvailable) {
    if (AAvailable < 0 || AAvailable >= ARequired)
        return {};
    return Format(QStringLiteral("Not enough free space in the working folder %s: the backup and its archive "
                                 "need up to %s, only %s are free"),
                  AFolder, megabytes(ARequired), megabytes(AAvailable));
}

} // namespace orvo
