#include "compression/ZipRecords.h"

#include <QDateTime>
#include <QtEndian>

namespace {

constexpr quint32 kMax32 = 0xFFFFFFFFu;
constexpr quint16 kMax16 = 0xFFFFu;
constexpr quint16 kUtf8NameFlag = 1u << 11;
constexpr quint16 kEncryptedFlag = 1u << 0;
constexpr quint16 kMethodDeflate = 8;
constexpr quint16 kMethodWinZipAes = 99;
constexpr quint16 kVersionWinZipAes = 51;
constexpr quint16 kVersionDeflate = 20;
constexpr quint16 kVersionZip64 = 45;
constexpr quint16 kMadeOnUnix = 3u << 8;
constexpr quint32 kRegularFile0644 = 0100644u;

// Little-endian appends.
class Bytes {
public:
    Bytes& u16(quint16 AValue) { return put(AValue); }
    Bytes& u32(quint32 AValue) { return put(AValue); }
    Bytes& u64(quint64 AValue) { return put(AValue); }
    Bytes& raw(const QByteArray& AData) {
        FData += AData;
        return *this;
    }
    const QByteArray& data() const { return FData; }

private:
    template <typename T>
    Bytes& put(T AValue) {
        char buffer[sizeof(T)];
        qToLittleEndian(AValue, buffer);
        FData.append(buffer, sizeof(T));
        return *this;
    }
    QByteArray FData;
};

quint32 clamp32(quint64 AValue) {
    return AValue >= kMax32 ? kMax32 : static_cast<quint32>(AValue);
}

// MS-DOS date and time in local time, as ZIP tools show and set them; DOS dates start in 1980.
quint32 dosDateTime(qint64 ASeconds) {
    QDateTime local = QDateTime::fromSecsSinceEpoch(ASeconds).toLocalTime();
    if (local.date().year() < 1980)
        local = QDateTime(QDate(1980, 1, 1), QTime(0, 0));
    if (local.date().year() > 2107)
        local = QDateTime(QDate(2107, 12, 31), QTime(23, 59, 58));
    const QDate d = local.date();
    const QTime t = local.time();
    const quint32 date = static_cast<quint32>(((d.year() - 1980) << 9) | (d.month() << 5) | d.day());
    const quint32 time = static_cast<quint32>((t.hour() << 11) | (t.minute() << 5) | (t.second() / 2));
    return (date << 16) | time;
}

// The modification time in UTC (Info-ZIP's "extended timestamp"), so that readers do not depend
// on the writer's time zone.
QByteArray extendedTimestamp(qint64 ASeconds) {
    Bytes b;
    b.u16(0x5455).u16(5);
    b.raw(QByteArray(1, '\x01')).u32(static_cast<quint32>(ASeconds));
    return b.data();
}

quint16 versionNeeded(const TZipEntryRecord& AEntry, bool AZip64) {
    if (AEntry.Aes256)
        return kVersionWinZipAes;
    return AZip64 ? kVersionZip64 : kVersionDeflate;
}

// WinZip's AES field: vendor version 2 (AE-2), vendor "AE", strength 3 (256 bits), and the method
// the data was compressed with before it was encrypted.
QByteArray aesField(const TZipEntryRecord& AEntry) {
    if (!AEntry.Aes256)
        return {};
    Bytes b;
    b.u16(0x9901).u16(7).u16(2).raw(QByteArrayLiteral("AE")).raw(QByteArray(1, '\x03')).u16(kMethodDeflate);
    return b.data();
}

// The fields both headers share, from "version needed" to the name's length.
void commonFields(Bytes& AOut, const TZipEntryRecord& AEntry, bool AZip64) {
    const quint32 stamp = dosDateTime(AEntry.Modified);
    AOut.u16(versionNeeded(AEntry, AZip64))
        .u16(AEntry.Aes256 ? kUtf8NameFlag | kEncryptedFlag : kUtf8NameFlag)
        .u16(AEntry.Aes256 ? kMethodWinZipAes : kMethodDeflate)
        .u16(static_cast<quint16>(stamp & 0xFFFF))
        .u16(static_cast<quint16>(stamp >> 16))
        .u32(AEntry.Aes256 ? 0 : AEntry.Crc);
    if (AEntry.Zip64Sizes)
        AOut.u32(kMax32).u32(kMax32);
    else
        AOut.u32(static_cast<quint32>(AEntry.CompressedSize)).u32(static_cast<quint32>(AEntry.Size));
    AOut.u16(static_cast<quint16>(AEntry.Name.size()));
}

} // namespace

QByteArray ZipLocalHeader(const TZipEntryRecord& AEntry) {
    Bytes extra;
    if (AEntry.Zip64Sizes)
        extra.u16(0x0001).u16(16).u64(AEntry.Size).u64(AEntry.CompressedSize);
    extra.raw(extendedTimestamp(AEntry.Modified)).raw(aesField(AEntry));

    Bytes b;
    b.u32(0x04034b50);
    commonFields(b, AEntry, AEntry.Zip64Sizes);
    b.u16(static_cast<quint16>(extra.data().size())).raw(AEntry.Name).raw(extra.data());
    return b.data();
}

QByteArray ZipCentralHeader(const TZipEntryRecord& AEntry) {
    // The Zip64 field holds, in this order, only the values whose 32-bit field reads all ones.
    const bool farOffset = AEntry.LocalHeaderOffset >= kMax32;
    Bytes zip64;
    if (AEntry.Zip64Sizes)
        zip64.u64(AEntry.Size).u64(AEntry.CompressedSize);
    if (farOffset)
        zip64.u64(AEntry.LocalHeaderOffset);
    Bytes extra;
    if (!zip64.data().isEmpty())
        extra.u16(0x0001).u16(static_cast<quint16>(zip64.data().size())).raw(zip64.data());
    extra.raw(extendedTimestamp(AEntry.Modified)).raw(aesField(AEntry));
    const bool zip64Used = !zip64.data().isEmpty();

    Bytes b;
    b.u32(0x02014b50).u16(kMadeOnUnix | versionNeeded(AEntry, zip64Used));
    commonFields(b, AEntry, zip64Used);
    b.u16(static_cast<quint16>(extra.data().size()))
        .u16(0)                      // comment
        .u16(0)                      // disk
        .u16(0)                      // internal attributes
        .u32(kRegularFile0644 << 16) // Unix mode in the high half
        .u32(clamp32(AEntry.LocalHeaderOffset))
        .raw(AEntry.Name)
        .raw(extra.data());
    return b.data();
}

QByteArray ZipEndRecords(quint64 AEntryCount, quint64 ADirectoryOffset, quint64 ADirectorySize) {
    Bytes b;
    if (AEntryCount >= kMax16 || ADirectoryOffset >= kMax32 || ADirectorySize >= kMax32) {
        const quint64 recordOffset = ADirectoryOffset + ADirectorySize;
        b.u32(0x06064b50)
            .u64(44) // the record's length after this field
            .u16(kMadeOnUnix | kVersionZip64)
            .u16(kVersionZip64)
            .u32(0)
            .u32(0)
            .u64(AEntryCount)
            .u64(AEntryCount)
            .u64(ADirectorySize)
            .u64(ADirectoryOffset);
        b.u32(0x07064b50).u32(0).u64(recordOffset).u32(1);
    }
    const quint16 count = AEntryCount >= kMax16 ? kMax16 : static_cast<quint16>(AEntryCount);
    b.u32(0x06054b50)
        .u16(0)
        .u16(0)
        .u16(count)
        .u16(count)
        .u32(clamp32(ADirectorySize))
        .u32(clamp32(ADirectoryOffset))
        .u16(0);
    return b.data();
}
