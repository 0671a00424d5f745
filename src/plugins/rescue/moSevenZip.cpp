#include "moSevenZip.h"

#include "platform/WriteFailure.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QStorageInfo>
#include <archive.h>
#include <archive_entry.h>
#include <cerrno>
#include <limits>
#include <memory>

namespace {

struct ArchiveCloser {
    void operator()(archive* a) const { archive_read_free(a); }
};
using ArchivePtr = std::unique_ptr<archive, ArchiveCloser>;

QString archiveError(archive* a, const QString& AArchive) {
    const char* text = archive_error_string(a);
    return QStringLiteral("Cannot read the archive %1: %2")
        .arg(AArchive, text ? QString::fromUtf8(text) : QStringLiteral("unknown error"));
}

ArchivePtr open7z(const QString& AArchive) {
    ArchivePtr a(archive_read_new());
    archive_read_support_format_7zip(a.get());
    archive_read_support_filter_all(a.get());
    if (archive_read_open_filename(a.get(), QFile::encodeName(AArchive).constData(), 64 * 1024) != ARCHIVE_OK)
        throw EArchiveError(archiveError(a.get(), AArchive));
    return a;
}

QString entryName(archive_entry* AEntry) {
    if (const wchar_t* wide = archive_entry_pathname_w(AEntry))
        return QString::fromWCharArray(wide);
    const char* narrow = archive_entry_pathname(AEntry);
    return narrow ? QString::fromUtf8(narrow) : QString();
}

// The item's path below the folder, or an error for a name that would leave it.
QString safeRelativePath(const QString& AName) {
    QString name = AName;
    name.replace(QLatin1Char('\\'), QLatin1Char('/'));
    const bool absolute =
        name.startsWith(QLatin1Char('/')) || (name.size() >= 2 && name[1] == QLatin1Char(':'));
    QStringList parts = name.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    parts.removeAll(QStringLiteral("."));
    if (absolute || parts.isEmpty() || parts.contains(QStringLiteral("..")))
        throw EArchiveError(
            QStringLiteral("The archive item \"%1\" would be written outside the folder").arg(AName));
    return parts.join(QLatin1Char('/'));
}

} // namespace

QStringList moListArchive(const QString& AArchive) {
    ArchivePtr a = open7z(AArchive);
    QStringList names;
    archive_entry* entry = nullptr;
    int rc = ARCHIVE_OK;
    while ((rc = archive_read_next_header(a.get(), &entry)) == ARCHIVE_OK)
        names << entryName(entry);
    if (rc != ARCHIVE_EOF)
        throw EArchiveError(archiveError(a.get(), AArchive));
    return names;
}

namespace {

// Names that Windows gives to devices (with any extension): an archive made on the product's
// machines never holds one, so one that does was not made there.
bool isDeviceName(const QString& ARelative) {
    static const QRegularExpression device(QStringLiteral(R"(^(con|prn|aux|nul|com[0-9]|lpt[0-9])(\..*)?$)"),
                                           QRegularExpression::CaseInsensitiveOption);
    for (const QString& part : ARelative.split(QLatin1Char('/')))
        if (device.match(part.trimmed()).hasMatch())
            return true;
    return false;
}

QString megabytes(qint64 ABytes) {
    return QStringLiteral("%1 MB").arg(static_cast<double>(ABytes) / (1024.0 * 1024.0), 0, 'f', 1);
}

// Everything that the first pass learns from the item headers, before a byte is written.
struct TArchivePlan {
    qint64 DeclaredBytes = 0;
};

TArchivePlan checkItems(const QString& AArchive, const QDir& AFolder) {
    TArchivePlan plan;
    QSet<QString> names;
    ArchivePtr a = open7z(AArchive);
    archive_entry* entry = nullptr;
    int rc = ARCHIVE_OK;
    while ((rc = archive_read_next_header(a.get(), &entry)) == ARCHIVE_OK) {
        const QString relative = safeRelativePath(entryName(entry));
        const auto type = archive_entry_filetype(entry);
        if ((type != AE_IFREG && type != AE_IFDIR) || archive_entry_hardlink(entry) ||
            archive_entry_symlink(entry))
            throw EArchiveError(QStringLiteral("The archive item \"%1\" is not a plain file").arg(relative));
        if (isDeviceName(relative))
            throw EArchiveError(
                QStringLiteral("The archive item \"%1\" has the name of a device").arg(relative));
        if (names.contains(relative))
            throw EArchiveError(QStringLiteral("The archive holds the item \"%1\" twice").arg(relative));
        names.insert(relative);
        if (type == AE_IFREG && QFileInfo::exists(AFolder.filePath(relative)))
            throw EArchiveError(QStringLiteral("The file %1 exists already and is not overwritten")
                                    .arg(AFolder.filePath(relative)));
        if (type == AE_IFREG && archive_entry_size_is_set(entry)) {
            const qint64 size = archive_entry_size(entry);
            if (size < 0 || plan.DeclaredBytes > std::numeric_limits<qint64>::max() - size)
                throw EArchiveError(
                    QStringLiteral("The archive item \"%1\" declares an impossible size").arg(relative));
            plan.DeclaredBytes += size;
        }
    }
    if (rc != ARCHIVE_EOF)
        throw EArchiveError(archiveError(a.get(), AArchive));
    return plan;
}

// What one extraction made, removed again when it does not finish: a half-extracted archive must
// not be taken for a whole one by a later run.
class TExtractionUndo {
public:
    explicit TExtractionUndo(const QDir& AFolder) : FFolder(QDir::cleanPath(AFolder.absolutePath()) + u'/') {}
    ~TExtractionUndo() {
        if (FDone)
            return;
        for (const QString& file : FFiles)
            QFile::remove(file);
        for (auto it = FFolders.crbegin(); it != FFolders.crend(); ++it)
            QDir().rmdir(*it);
    }
    // Makes the folder and every missing one above it, remembering those it made.
    void makeFolder(const QString& APath) {
        QStringList missing;
        for (QString path = QDir::cleanPath(QFileInfo(APath).absoluteFilePath());
             !QFileInfo::exists(path) && path.startsWith(FFolder); path = QFileInfo(path).path())
            missing.prepend(path);
        for (const QString& path : missing) {
            if (!QDir().mkdir(path))
                throw EArchiveError(QStringLiteral("Cannot create the folder %1").arg(path));
            FFolders << path;
        }
    }
    void fileCreated(const QString& APath) { FFiles << APath; }
    void finished() { FDone = true; }

private:
    QString FFolder; // absolute, with a trailing '/'
    QStringList FFiles;
    QStringList FFolders;
    bool FDone = false;
};

// The system's reason (ENOSPC reads "No space left on device") and the free space left in the
// file's folder.
EArchiveError writeError(const QFile& AFile, int AErrno) {
    return EArchiveError(
        QStringLiteral("Cannot write %1: %2")
            .arg(AFile.fileName(), orvo::writeFailureReason(AErrno, AFile.errorString(), AFile.fileName())));
}

} // namespace

QStringList moExtractArchive(const QString& AArchive, const QString& AFolder,
                             const std::function<void(const QString&)>& AFileWritten) {
    const QDir folder(AFolder);
    if (!folder.exists())
        throw EArchiveError(QStringLiteral("The folder %1 does not exist").arg(AFolder));
    // Every item is checked before the first byte is written, so a bad archive leaves nothing behind;
    // the sizes the archive declares must fit in the folder's free space.
    const TArchivePlan plan = checkItems(AArchive, folder);
    const qint64 available = QStorageInfo(AFolder).bytesAvailable();
    if (available >= 0 && plan.DeclaredBytes > available)
        throw EArchiveError(QStringLiteral("The archive %1 unpacks to %2, more than the %3 free in %4")
                                .arg(AArchive, megabytes(plan.DeclaredBytes), megabytes(available), AFolder));
    TExtractionUndo undo(folder);
    ArchivePtr a = open7z(AArchive);
    QStringList written;
    archive_entry* entry = nullptr;
    int rc = ARCHIVE_OK;
    while ((rc = archive_read_next_header(a.get(), &entry)) == ARCHIVE_OK) {
        const QString path = folder.filePath(safeRelativePath(entryName(entry)));
        if (archive_entry_filetype(entry) == AE_IFDIR) {
            undo.makeFolder(path);
            continue;
        }
        undo.makeFolder(QFileInfo(path).absolutePath());
        QFile out(path);
        if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            throw EArchiveError(QStringLiteral("Cannot create %1: %2").arg(path, out.errorString()));
        undo.fileCreated(path);
        // An item may not grow beyond the size it declared (the free space was checked for that).
        const qint64 declared = archive_entry_size_is_set(entry) ? archive_entry_size(entry) : -1;
        const void* block = nullptr;
        size_t size = 0;
        la_int64_t offset = 0;
        int r = ARCHIVE_OK;
        while ((r = archive_read_data_block(a.get(), &block, &size, &offset)) == ARCHIVE_OK) {
            if (declared >= 0 && (offset > declared || static_cast<qint64>(size) > declared - offset))
                throw EArchiveError(
                    QStringLiteral("The archive item %1 holds more than the %2 bytes it declares")
                        .arg(path)
                        .arg(declared));
            errno = 0;
            if (out.pos() != offset && !out.seek(offset))
                throw writeError(out, errno);
            if (out.write(static_cast<const char*>(block), static_cast<qint64>(size)) !=
                static_cast<qint64>(size))
                throw writeError(out, errno);
        }
        if (r != ARCHIVE_EOF)
            throw EArchiveError(archiveError(a.get(), AArchive));
        errno = 0;
        if (!out.flush())
            throw writeError(out, errno);
        out.close();
        if (out.error() != QFileDevice::NoError)
            throw writeError(out, 0);
        written << QFileInfo(path).absoluteFilePath();
        if (AFileWritten)
            AFileWritten(written.last());
    }
    if (rc != ARCHIVE_EOF)
        throw EArchiveError(archiveError(a.get(), AArchive));
    undo.finished();
    return written;
}
