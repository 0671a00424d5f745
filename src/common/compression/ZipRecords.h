#pragma once
// The byte layout of ZIP archive records (PKWARE's format): local and central headers of one
// deflated entry and the end-of-archive records, with the Zip64 forms where sizes or offsets
// pass 32 bits.
#include <QByteArray>
#include <QtGlobal>

// One entry as the headers describe it.
struct TZipEntryRecord {
    QByteArray Name;            // UTF-8 (the header says so)
    qint64 Modified = 0;        // seconds since the epoch (UTC)
    quint32 Crc = 0;            // CRC-32 of the uncompressed bytes
    quint64 CompressedSize = 0; // deflate stream length
    quint64 Size = 0;           // uncompressed length
    quint64 LocalHeaderOffset = 0;
    // Sizes carried in a Zip64 extra field. Fixed before compressing, since the local header is
    // written first and later overwritten in place with the final sizes: it must keep its length.
    bool Zip64Sizes = false;
    // Encrypted with WinZip's AES-256 (AE-2): the CRC field reads 0 (the authentication code
    // protects the data instead) and CompressedSize counts the encryption's own bytes too.
    bool Aes256 = false;
};

// Inputs of this many bytes or more take Zip64 sizes: their deflate stream (at worst a little larger
// than the input) might not fit the 32-bit fields.
constexpr quint64 kZip64SizeThreshold = 0xFF000000u;

QByteArray ZipLocalHeader(const TZipEntryRecord& AEntry);
QByteArray ZipCentralHeader(const TZipEntryRecord& AEntry);
// Zip64 end records (when needed) followed by the end-of-central-directory record.
QByteArray ZipEndRecords(quint64 AEntryCount, quint64 ADirectoryOffset, quint64 ADirectorySize);
