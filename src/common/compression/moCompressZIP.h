#pragma once
// ZIP archives of whole files (the backup upload archive).
#include <QString>
#include <QStringList>
#include <functional>

// The deflate level used (zlib's default).
constexpr int kZIPCompressionLevel = 6;
// Files are deflated in blocks of this size, several at a time.
constexpr qint64 kZIPBlockSize = 512 * 1024;

struct TZIPOptions {
    int Threads = 0;                 // compressing threads; 0: one per processor core
    std::function<bool()> Cancelled; // asked between blocks; true ends the work with orvo::Exception
    // Not empty: every entry is encrypted with AES-256 in WinZip's AE-2 form under this password
    // (as UTF-8), which 7-Zip and libarchive read. Never part of an error message.
    QString Password;
};

// Writes a standard ZIP archive (deflate, encrypted only with a password, one volume) holding one entry per
// file, in the order given, each under its bare file name. Each file is deflated on all cores into one
// ordinary deflate stream; memory holds a few blocks per thread, whatever the file's size; Zip64
// records are used where sizes need them. The archive is written beside its final name and renamed
// over any existing archive only when complete: on any failure (an input that cannot be read, a
// full disk, a cancel) orvo::Exception is raised, no partial archive is left and an older archive
// of that name is untouched.
void CompressFilesZIP(const QString& AArchiveFileName, const QStringList& AFileNames,
                      const TZIPOptions& AOptions = {});
