#pragma once
// Why writing a file failed, in words a user acts on: the system's reason (Qt's file classes give
// "Unknown error" for a write that a full disk stopped) and the space left in the file's folder.
#include <QString>

namespace orvo {

// AErrno: errno right after the failed call (0: take AFileError, the file class's own text).
QString writeFailureReason(int AErrno, const QString& AFileError, const QString& AFileName);

} // namespace orvo
