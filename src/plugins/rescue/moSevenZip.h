#pragma once
// Extraction of a 7-Zip archive (libarchive) into a folder. Items keep their stored folders below
// the target. An item with an absolute path or a ".." part, a link or device, a device's name, a
// name stored twice, one whose file exists already, or declared sizes beyond the folder's free space
// stop the extraction with an error before anything of it is written; an item that holds more than
// it declares, damaged data or a failed write stop it later, and what it wrote is removed.
#include "platform/Exception.h"

#include <QString>
#include <QStringList>
#include <functional>

class EArchiveError : public orvo::Exception {
public:
    using Exception::Exception;
};

// The stored names of the archive's items, in archive order.
QStringList moListArchive(const QString& AArchive);
// Extracts every file item; answers the full paths written, in archive order. AFileWritten, when
// set, is called with each file's path once the file is whole.
QStringList moExtractArchive(const QString& AArchive, const QString& AFolder,
                             const std::function<void(const QString&)>& AFileWritten = {});
