#pragma once
// Path joining and file listing. Masks use "*" and "?" ("*.*" matches every name, as on Windows)
// and match names case-sensitively, as the Linux file system does.
#include <QString>
#include <QStringList>

// The path ending in the separator (default "/"; an empty separator means the default).
QString moPathAddSeperator(const QString& path, const QString& separator = QStringLiteral("/"));
QString moPathAppendWithSeperator(const QString& path, const QString& name,
                                  const QString& separator = QStringLiteral("/"));

// Size in bytes from the file's attributes, without opening it. Raises orvo::EOSError when the
// attributes cannot be read (missing file, no access).
qint64 moLocalFileSize(const QString& path);

// Full paths of the folder's entries (not its subfolders' contents) that match the mask, in the
// order the file system gives them; with excludeFolders, folders are left out.
QStringList moGetDirectoryList(const QString& folder, const QString& mask, bool excludeFolders);

// Appends the full paths of every entry, file or folder, that matches the mask in the folder, and
// with recursive also in every subfolder.
void moFindFiles(const QString& folder, const QString& mask, QStringList& list, bool recursive);

// True when the name matches the mask ("*" and "?").
bool moMatchesMask(const QString& name, const QString& mask);
