#include "compression/moCompressZIP.h"

#include "platform/Exception.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <archive.h>
#include <archive_entry.h>
#include <memory>
#include <sys/stat.h>
#include <vector>

namespace {

constexpr qint64 kChunkSize = 1 << 20;

struct ArchiveFree {
    void operator()(archive* a) const { archive_write_free(a); }
};
struct EntryFree {
    void operator()(archive_entry* e) const { archive_entry_free(e); }
};

la_ssize_t writeToSaveFile(archive*, void* AClientData, const void* ABuffer, size_t ALength) {
    auto* file = static_cast<QSaveFile*>(AClientData);
    const qint64 written = file->write(static_cast<const char*>(ABuffer), static_cast<qint64>(ALength));
    return written < 0 ? -1 : static_cast<la_ssize_t>(written);
}

[[noreturn]] void fail(archive* AArchive, const QString& AWhat) {
    const char* reason = AArchive ? archive_error_string(AArchive) : nullptr;
    throw orvo::Exception(reason ? QStringLiteral("%1: %2").arg(AWhat, QString::fromLocal8Bit(reason))
                                 : AWhat);
}

void addFile(archive* AArchive, const QString& AFileName, std::vector<char>& ABuffer) {
    QFile input(AFileName);
    if (!input.open(QIODevice::ReadOnly))
        throw orvo::Exception(
            QStringLiteral("Cannot open the file %1: %2").arg(AFileName, input.errorString()));
    const QFileInfo info(AFileName);
    if (!info.isFile())
        throw orvo::Exception(QStringLiteral("%1 is not a file").arg(AFileName));

    std::unique_ptr<archive_entry, EntryFree> entry(archive_entry_new());
    archive_entry_set_pathname_utf8(entry.get(), info.fileName().toUtf8().constData());
    archive_entry_set_filetype(entry.get(), AE_IFREG);
    archive_entry_set_perm(entry.get(), 0644);
    archive_entry_set_size(entry.get(), input.size());
    archive_entry_set_mtime(entry.get(), info.lastModified().toSecsSinceEpoch(), 0);
    if (archive_write_header(AArchive, entry.get()) != ARCHIVE_OK)
        fail(AArchive, QStringLiteral("Cannot add %1 to the archive").arg(AFileName));

    qint64 total = 0;
    for (;;) {
        const qint64 n = input.read(ABuffer.data(), static_cast<qint64>(ABuffer.size()));
        if (n < 0)
            throw orvo::Exception(
                QStringLiteral("Cannot read the file %1: %2").arg(AFileName, input.errorString()));
        if (n == 0)
            break;
        if (archive_write_data(AArchive, ABuffer.data(), static_cast<size_t>(n)) !=
            static_cast<la_ssize_t>(n))
            fail(AArchive, QStringLiteral("Cannot write %1 into the archive").arg(AFileName));
        total += n;
    }
    // The header announced the size; a file that changed under us would make a wrong entry.
    if (total != archive_entry_size(entry.get()))
        throw orvo::Exception(
            QStringLiteral("The file %1 changed while it was being compressed").arg(AFileName));
    if (archive_write_finish_entry(AArchive) != ARCHIVE_OK)
        fail(AArchive, QStringLiteral("Cannot finish %1 in the archive").arg(AFileName));
}

} // namespace

void CompressFilesZIP(const QString& AArchiveFileName, const QStringList& AFileNames) {
    QSaveFile output(AArchiveFileName);
    if (!output.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        throw orvo::Exception(
            QStringLiteral("Cannot create the archive %1: %2").arg(AArchiveFileName, output.errorString()));

    std::unique_ptr<archive, ArchiveFree> zip(archive_write_new());
    archive* a = zip.get();
    // Entry names in UTF-8 with the flag that says so, whatever the process locale.
    const QByteArray options =
        QByteArray("zip:hdrcharset=UTF-8,zip:compression-level=") + QByteArray::number(kZIPCompressionLevel);
    if (archive_write_set_format_zip(a) != ARCHIVE_OK ||
        archive_write_zip_set_compression_deflate(a) != ARCHIVE_OK ||
        archive_write_set_options(a, options.constData()) != ARCHIVE_OK ||
        archive_write_set_bytes_per_block(a, static_cast<int>(kChunkSize)) != ARCHIVE_OK ||
        archive_write_set_bytes_in_last_block(a, 1) != ARCHIVE_OK) // no padding after the directory
        fail(a, QStringLiteral("Cannot set up the ZIP writer"));
    if (archive_write_open2(a, &output, nullptr, writeToSaveFile, nullptr, nullptr) != ARCHIVE_OK)
        fail(a, QStringLiteral("Cannot create the archive %1").arg(AArchiveFileName));

    std::vector<char> buffer(static_cast<size_t>(kChunkSize));
    for (const QString& fileName : AFileNames)
        addFile(a, fileName, buffer);

    if (archive_write_close(a) != ARCHIVE_OK)
        fail(a, QStringLiteral("Cannot complete the archive %1").arg(AArchiveFileName));
    if (!output.commit())
        throw orvo::Exception(
            QStringLiteral("Cannot write the archive %1: %2").arg(AArchiveFileName, output.errorString()));
}
