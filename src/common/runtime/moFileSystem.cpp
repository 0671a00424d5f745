#include "runtime/moFileSystem.h"

#include "platform/Exception.h"
#include "runtime/moLogic.h"

#include <QFile>
#include <cerrno>
#include <dirent.h>
#include <memory>
#include <sys/stat.h>

namespace {

struct DirEntry {
    QString name;
    bool isFolder;
    bool isLink; // a link to a folder is listed but never descended into (no cycles)
};

// Entries of one folder in the order readdir gives them, without "." and "..".
std::vector<DirEntry> readFolder(const QString& folder) {
    std::vector<DirEntry> entries;
    const QByteArray native = QFile::encodeName(folder);
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(native.constData()), &::closedir);
    if (!dir)
        return entries;
    while (dirent* e = ::readdir(dir.get())) {
        const char* n = e->d_name;
        if (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0)))
            continue;
        bool isFolder = e->d_type == DT_DIR;
        if (e->d_type == DT_UNKNOWN || e->d_type == DT_LNK) {
            struct stat st {};
            const QByteArray full = native + '/' + n;
            isFolder = ::stat(full.constData(), &st) == 0 && S_ISDIR(st.st_mode);
        }
        entries.push_back({QFile::decodeName(n), isFolder, e->d_type == DT_LNK});
    }
    return entries;
}

QString join(const QString& folder, const QString& name) {
    return moPathAppendWithSeperator(folder, name);
}

} // namespace

QString moPathAddSeperator(const QString& path, const QString& separator) {
    const QString sep = IfEmpty(separator, QStringLiteral("/"));
    if (path.isEmpty() || path.back() != sep.back() || sep.size() > 1)
        return path + sep;
    return path;
}

QString moPathAppendWithSeperator(const QString& path, const QString& name, const QString& separator) {
    return moPathAddSeperator(path, separator) + name;
}

qint64 moLocalFileSize(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        throw orvo::EOSError::fromErrno(errno, path);
    return static_cast<qint64>(st.st_size);
}

bool moMatchesMask(const QString& name, const QString& mask) {
    const QString m = (mask == u"*.*") ? QStringLiteral("*") : mask;
    // Iterative wildcard match with back-tracking to the last "*".
    qsizetype n = 0, p = 0, star = -1, mark = 0;
    while (n < name.size()) {
        if (p < m.size() && (m[p] == QLatin1Char('?') || m[p] == name[n])) {
            ++n;
            ++p;
        } else if (p < m.size() && m[p] == QLatin1Char('*')) {
            star = p++;
            mark = n;
        } else if (star >= 0) {
            p = star + 1;
            n = ++mark;
        } else {
            return false;
        }
    }
    while (p < m.size() && m[p] == QLatin1Char('*'))
        ++p;
    return p == m.size();
}

QStringList moGetDirectoryList(const QString& folder, const QString& mask, bool excludeFolders) {
    QStringList list;
    for (const DirEntry& e : readFolder(folder)) {
        if (excludeFolders && e.isFolder)
            continue;
        if (moMatchesMask(e.name, mask))
            list << join(folder, e.name);
    }
    return list;
}

void moFindFiles(const QString& folder, const QString& mask, QStringList& list, bool recursive) {
    for (const DirEntry& e : readFolder(folder)) {
        if (moMatchesMask(e.name, mask))
            list << join(folder, e.name);
        if (recursive && e.isFolder && !e.isLink)
            moFindFiles(join(folder, e.name), mask, list, true);
    }
}
