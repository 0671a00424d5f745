#pragma once
// Extraction of a 7-Zip archive (libarchive) into a folder. Items keep their stored folders below
// the target; an item with an absolute path or a ".." part, a link, or one whose file exists already
// stops the extraction with an error before anything of it is written.
#include "platform/Exception.h"

#include <QString>
#include <QStringList>

class EArchiveError : public orvo::Exception {
public:
    using Exception::Exception;
};

// The stored names of the archive's items, in archive order.
QStringList moListArchive(const QString& AArchive);
// Extracts every file item; answers the full paths written, in archive order.
QStringList moExtractArchive(const QString& AArchive, const QString& AFolder);
