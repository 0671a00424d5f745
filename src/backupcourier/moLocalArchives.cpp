#include "backupcourier/moLocalArchives.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>

namespace orvo {

QStringList ArchivesToDelete(const QString& AUploadedArchive, int AKeep, const QStringList& AKeepAlways) {
    const QFileInfo uploaded(AUploadedArchive);
    // The size part is what differs between runs of one store; the rest names the store.
    static const QRegularExpression storeName(QStringLiteral(R"(^(.+_)\d+\.zip$)"));
    const QRegularExpressionMatch match = storeName.match(uploaded.fileName());
    if (!match.hasMatch())
        return {};
    const QRegularExpression sameStore(
        QStringLiteral("^%1\\d+\\.zip$").arg(QRegularExpression::escape(match.captured(1))));

    const auto samePath = [](const QFileInfo& A, const QString& B) {
        return A.absoluteFilePath() == QFileInfo(B).absoluteFilePath();
    };
    QFileInfoList archives;
    for (const QFileInfo& file : uploaded.absoluteDir().entryInfoList(QDir::Files | QDir::NoSymLinks))
        if (sameStore.match(file.fileName()).hasMatch())
            archives << file;
    std::sort(archives.begin(), archives.end(), [](const QFileInfo& A, const QFileInfo& B) {
        if (A.lastModified() != B.lastModified())
            return A.lastModified() > B.lastModified();
        return A.fileName() > B.fileName();
    });

    const auto unfinished = [&](const QFileInfo& AFile) {
        return std::any_of(AKeepAlways.begin(), AKeepAlways.end(),
                           [&](const QString& APath) { return !APath.isEmpty() && samePath(AFile, APath); });
    };
    // The uploaded archive takes the first place; the newest others fill the rest.
    int places = std::max(AKeep, 1) - 1;
    QStringList doomed;
    for (const QFileInfo& file : archives) {
        if (samePath(file, AUploadedArchive) || unfinished(file))
            continue;
        if (places > 0) {
            --places;
            continue;
        }
        doomed << file.absoluteFilePath();
    }
    return doomed;
}

} // namespace orvo
