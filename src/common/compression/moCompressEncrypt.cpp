#include "compression/moCompressEncrypt.h"

#include "platform/CodePage.h"
#include "platform/Exception.h"
#include "platform/XorCipher.h"

#include <QFile>
#include <QSaveFile>
#include <vector>
#include <zlib.h>

namespace {

constexpr int kChunk = 64 * 1024;
constexpr int kGzipWindowBits = 15 + 16; // deflate window with a gzip wrapper
char kMemberName[] = "..\\Stream.0";

// XOR of the bytes from AFrom to the end, key byte 0 on the first of them.
void scramble(QBuffer& AStream, qint64 AFrom, const QString& AKey) {
    QByteArray& data = AStream.buffer();
    const qsizetype from = qBound<qsizetype>(0, AFrom, data.size());
    const QByteArray key = orvo::codepage::encode(AKey);
    const QByteArray mixed = orvo::cipher::xorBytes(QByteArrayView(data).sliced(from), key);
    std::copy(mixed.cbegin(), mixed.cend(), data.begin() + from);
}

void openBuffer(QBuffer& ABuffer) {
    if (!ABuffer.isOpen() && !ABuffer.open(QIODevice::ReadWrite))
        throw orvo::Exception(QStringLiteral("Cannot open the memory stream"));
}

void writeAll(QIODevice& ADevice, const char* AData, qint64 ALength) {
    if (ALength > 0 && ADevice.write(AData, ALength) != ALength)
        throw orvo::Exception(QStringLiteral("Cannot write the stream: %1").arg(ADevice.errorString()));
}

QByteArray readFile(const QString& AFileName) {
    QFile file(AFileName);
    if (!file.open(QIODevice::ReadOnly))
        throw orvo::Exception(
            QStringLiteral("Cannot open the file %1: %2").arg(AFileName, file.errorString()));
    return file.readAll();
}

} // namespace

void EncodeStream(QBuffer& AStream, const QString& AKey) {
    openBuffer(AStream);
    scramble(AStream, 0, AKey);
    AStream.seek(AStream.size());
}

void DecodeStream(QBuffer& AStream, const QString& AKey) {
    openBuffer(AStream);
    scramble(AStream, AStream.pos(), AKey);
    AStream.seek(0);
}

void CompressStreamGZIP(QIODevice& ASource, QBuffer& ADestination) {
    openBuffer(ADestination);
    if (!ASource.seek(0) || !ADestination.seek(0))
        throw orvo::Exception(QStringLiteral("Cannot rewind the streams for compression"));
    z_stream z{};
    if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, kGzipWindowBits, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw orvo::Exception(QStringLiteral("Cannot start the gzip compressor"));
    gz_header header{};
    header.name = reinterpret_cast<Bytef*>(kMemberName);
    header.os = 255; // unknown
    deflateSetHeader(&z, &header);
    std::vector<char> in(kChunk), out(kChunk);
    try {
        int flush = Z_NO_FLUSH;
        do {
            const qint64 n = ASource.read(in.data(), kChunk);
            if (n < 0)
                throw orvo::Exception(
                    QStringLiteral("Cannot read the stream: %1").arg(ASource.errorString()));
            flush = n == 0 ? Z_FINISH : Z_NO_FLUSH;
            z.next_in = reinterpret_cast<Bytef*>(in.data());
            z.avail_in = static_cast<uInt>(n);
            do {
                z.next_out = reinterpret_cast<Bytef*>(out.data());
                z.avail_out = kChunk;
                deflate(&z, flush);
                writeAll(ADestination, out.data(), kChunk - z.avail_out);
            } while (z.avail_out == 0);
        } while (flush != Z_FINISH);
    } catch (...) {
        deflateEnd(&z);
        throw;
    }
    deflateEnd(&z);
}

void DecompressStreamGZIP(QBuffer& ASource, QIODevice& ADestination) {
    openBuffer(ASource);
    if (!ASource.seek(0) || !ADestination.seek(0))
        throw orvo::Exception(QStringLiteral("Cannot rewind the streams for decompression"));
    const QByteArray& data = ASource.buffer();
    z_stream z{};
    if (inflateInit2(&z, kGzipWindowBits) != Z_OK)
        throw orvo::Exception(QStringLiteral("Cannot start the gzip decompressor"));
    std::vector<char> out(kChunk);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    z.avail_in = static_cast<uInt>(data.size());
    int status = Z_OK;
    try {
        // Only the first member is wanted: inflate stops at its end.
        while (status != Z_STREAM_END) {
            z.next_out = reinterpret_cast<Bytef*>(out.data());
            z.avail_out = kChunk;
            status = inflate(&z, Z_NO_FLUSH);
            if (status == Z_STREAM_ERROR || status == Z_NEED_DICT || status == Z_DATA_ERROR ||
                status == Z_MEM_ERROR)
                throw orvo::Exception(QStringLiteral("The data is not a valid gzip stream: %1")
                                          .arg(QString::fromLatin1(z.msg ? z.msg : "damaged data")));
            writeAll(ADestination, out.data(), kChunk - z.avail_out);
            if (status == Z_BUF_ERROR || (status == Z_OK && z.avail_in == 0 && z.avail_out != 0))
                throw orvo::Exception(QStringLiteral("The gzip stream is incomplete"));
        }
    } catch (...) {
        inflateEnd(&z);
        throw;
    }
    inflateEnd(&z);
}

void EncryptAndCompressGZIP(QIODevice& ASource, QBuffer& ADestination, const QString& AKey) {
    CompressStreamGZIP(ASource, ADestination);
    EncodeStream(ADestination, AKey);
}

void EncryptAndCompressGZIP(QIODevice& ASource, const QString& AFileName, const QString& AKey) {
    QBuffer memory;
    memory.open(QIODevice::ReadWrite);
    EncryptAndCompressGZIP(ASource, memory, AKey);
    const QByteArray& bytes = memory.buffer();
    QSaveFile file(AFileName);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw orvo::Exception(
            QStringLiteral("Cannot write the file %1: %2").arg(AFileName, file.errorString()));
}

void DecryptAndDecompressGZIP(QBuffer& ASource, QIODevice& ADestination, const QString& AKey) {
    DecodeStream(ASource, AKey);
    DecompressStreamGZIP(ASource, ADestination);
}

void DecryptAndDecompressGZIP(const QString& AFileName, QIODevice& ADestination, const QString& AKey) {
    QByteArray bytes = readFile(AFileName);
    QBuffer memory(&bytes);
    memory.open(QIODevice::ReadWrite);
    DecryptAndDecompressGZIP(memory, ADestination, AKey);
}
