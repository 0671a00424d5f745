#pragma once
// Room in the working folder for a run: what the backup and its archive will take, checked against
// the folder's free space before the backup starts, so that a full disk fails the run at once with
// a clear reason instead of part-way through the backup or the compression.
#include <QString>
#include <QtGlobal>

namespace orvo {

// Bytes a run puts into the working folder at most: the new backup (no larger than the database's
// files), the restored copy's files when purging, and the archive (no larger than what it packs:
// the new backup, or the existing backup file of ADatabaseBytes' stead).
qint64 RequiredWorkingSpace(qint64 ADatabaseBytes, bool ANewBackup, qint64 AExistingBackupBytes, bool APurge);

// Free bytes for this user on the file system that holds AFolder (or, while the folder does not
// exist yet, its nearest existing parent); -1 when that cannot be told.
qint64 FreeWorkingSpace(const QString& AFolder);

// Empty when AAvailable bytes hold ARequired; otherwise the run-log line that says why the run
// stops. An unknown amount (-1) is no reason to stop.
QString WorkingSpaceProblem(const QString& AFolder, qint64 ARequired, qint64 AAvailable);

} // namespace orvo
