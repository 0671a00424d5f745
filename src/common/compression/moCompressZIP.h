#pragma once
// ZIP archives of whole files (the backup upload archive).
#include <QString>
#include <QStringList>

// Writes a standard ZIP archive (deflate, no encryption, one volume) holding one entry per file,
// in the order given, each under its bare file name. Files are streamed in chunks, so memory does
// not grow with their size; Zip64 records are used where sizes need them. The archive is written
// beside its final name and renamed over any existing archive only when complete: on any failure
// (an input that cannot be read, a full disk) orvo::Exception is raised, no partial archive is
// left and an older archive of that name is untouched.
void CompressFilesZIP(const QString& AArchiveFileName, const QStringList& AFileNames);

// The deflate level used (zlib's default).
constexpr int kZIPCompressionLevel = 6;
