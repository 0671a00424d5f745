#include "platform/WriteFailure.h"

#include <QFileInfo>
#include <QStorageInfo>
#include <cstring>

namespace orvo {

QString writeFailureReason(int AErrno, const QString& AFileError, const QString& AFileName) {
    const QString reason = AErrno != 0 ? QString::fromLocal8Bit(std::strerror(AErrno)) : AFileError;
    const QString folder = QFileInfo(AFileName).absolutePath();
    return QStringLiteral("%1 (%2 bytes free in %3)")
        .arg(reason)
        .arg(QStorageInfo(folder).bytesAvailable())
        .arg(folder);
}

} // namespace orvo
