#pragma once
// Putting a copy in the place of its source detaches the source before it renames the copy: a
// server that dies in between leaves the product without a database of its name (the source's files
// stay on disk, but the server no longer knows them). Before the detach the source's files are
// written down in the tool's writable folder; the next rescue operation attaches them again under
// the source's name when the source is still missing, and says so.
#include "moDataIntegrityCheckThread.h"

#include <QStringList>
#include <optional>

struct TInterruptedSwitch {
    QString Source;
    QStringList Files;

    // "RescueSwitch.pending" in the tool's writable folder.
    static QString MarkerFile();
    // Writes the note before the detach; false (with the reason) when it cannot be written.
    static bool Write(const QString& ASource, const QList<TDatabaseFile>& AFiles, QString& AError);
    static std::optional<TInterruptedSwitch> Read();
    static void Clear();
};
