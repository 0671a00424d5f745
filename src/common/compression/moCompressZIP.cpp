#include "compression/moCompressZIP.h"

#include "compression/ParallelDeflate.h"
#include "compression/ZipAes.h"
#include "compression/ZipRecords.h"
#include "platform/Exception.h"
#include "platform/WriteFailure.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QThread>
#include <cerrno>
#include <memory>
#include <vector>

namespace {

class ArchiveOutput {
public:
    explicit ArchiveOutput(const QString& AFileName) : FFile(AFileName) {
        if (!FFile.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
            throw orvo::Exception(
                QStringLiteral("Cannot create the archive %1: %2").arg(AFileName, FFile.errorString()));
    }
    void Write(const char* AData, qint64 ALength) {
        errno = 0;
        if (FFile.write(AData, ALength) != ALength)
            fail();
        FPosition += static_cast<quint64>(ALength);
    }
    void Write(const QByteArray& AData) { Write(AData.constData(), AData.size()); }
    // Writes over earlier bytes (a header completed once its sizes are known) and comes back.
    void Overwrite(quint64 AOffset, const QByteArray& AData) {
        errno = 0;
        if (!FFile.seek(static_cast<qint64>(AOffset)) || FFile.write(AData) != AData.size() ||
            !FFile.seek(static_cast<qint64>(FPosition)))
            fail();
    }
    quint64 Position() const { return FPosition; }
    void Commit() {
        errno = 0;
        if (!FFile.commit())
            fail();
    }

private:
    [[noreturn]] void fail() {
        const int error = errno;
        throw orvo::Exception(QStringLiteral("Cannot write the archive %1: %2")
                                  .arg(FFile.fileName(), orvo::writeFailureReason(error, FFile.errorString(),
                                                                                  FFile.fileName())));
    }
    QSaveFile FFile;
    quint64 FPosition = 0;
};

TZipEntryRecord addFile(ArchiveOutput& AOutput, TParallelDeflate& ADeflate, const QString& AFileName,
                        const TZIPOptions& AOptions) {
    QFile input(AFileName);
    if (!input.open(QIODevice::ReadOnly))
        throw orvo::Exception(
            QStringLiteral("Cannot open the file %1: %2").arg(AFileName, input.errorString()));
    const QFileInfo info(AFileName);
    if (!info.isFile())
        throw orvo::Exception(QStringLiteral("%1 is not a file").arg(AFileName));

    TZipEntryRecord entry;
    entry.Name = info.fileName().toUtf8();
    entry.Modified = info.lastModified().toSecsSinceEpoch();
    entry.Size = static_cast<quint64>(input.size());
    entry.Zip64Sizes = entry.Size >= kZip64SizeThreshold;
    entry.Aes256 = !AOptions.Password.isEmpty();
    entry.LocalHeaderOffset = AOutput.Position();
    AOutput.Write(ZipLocalHeader(entry));
    // Each entry has a salt and keys of its own. The blocks are encrypted here, in order, as they
    // are written: the workers keep deflating meanwhile, and memory stays as it was.
    std::unique_ptr<TZipAesEncryptor> encryptor;
    if (entry.Aes256) {
        encryptor = std::make_unique<TZipAesEncryptor>(AOptions.Password.toUtf8());
        AOutput.Write(encryptor->Preamble());
    }

    // The header announced the size; a file that changed under us would make a wrong entry.
    const auto changed = [&AFileName] {
        return orvo::Exception(
            QStringLiteral("The file %1 changed while it was being compressed").arg(AFileName));
    };
    const auto read = [&](char* ABuffer, qint64 ALength) {
        qint64 done = 0;
        while (done < ALength) {
            const qint64 n = input.read(ABuffer + done, ALength - done);
            if (n < 0)
                throw orvo::Exception(
                    QStringLiteral("Cannot read the file %1: %2").arg(AFileName, input.errorString()));
            if (n == 0)
                throw changed();
            done += n;
        }
    };
    const auto write = [&AOutput, &encryptor](const char* AData, qint64 ALength) {
        AOutput.Write(encryptor ? encryptor->Encrypt(AData, ALength) : AData, ALength);
    };
    const TParallelDeflate::Result deflated =
        ADeflate.Deflate(static_cast<qint64>(entry.Size), read, write, AOptions.Cancelled);
    char probe;
    if (input.read(&probe, 1) != 0)
        throw changed();

    entry.Crc = deflated.Crc;
    entry.CompressedSize = deflated.CompressedSize;
    if (encryptor) {
        AOutput.Write(encryptor->Finish());
        entry.CompressedSize += TZipAesEncryptor::kOverhead;
    }
    if (!entry.Zip64Sizes && entry.CompressedSize >= 0xFFFFFFFFu)
        throw orvo::Exception(QStringLiteral("The file %1 does not fit the archive").arg(AFileName));
    AOutput.Overwrite(entry.LocalHeaderOffset, ZipLocalHeader(entry));
    return entry;
}

} // namespace

void CompressFilesZIP(const QString& AArchiveFileName, const QStringList& AFileNames,
                      const TZIPOptions& AOptions) {
    ArchiveOutput output(AArchiveFileName);
    const int threads = AOptions.Threads > 0 ? AOptions.Threads : QThread::idealThreadCount();
    TParallelDeflate deflate(threads, kZIPCompressionLevel, kZIPBlockSize);

    std::vector<TZipEntryRecord> entries;
    for (const QString& fileName : AFileNames)
        entries.push_back(addFile(output, deflate, fileName, AOptions));

    const quint64 directoryOffset = output.Position();
    for (const TZipEntryRecord& entry : entries)
        output.Write(ZipCentralHeader(entry));
    output.Write(ZipEndRecords(entries.size(), directoryOffset, output.Position() - directoryOffset));
    output.Commit();
}
