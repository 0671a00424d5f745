#include "moInterruptedSwitch.h"

#include "database/moDatabase.h"
#include "platform/AppFolder.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

QString TInterruptedSwitch::MarkerFile() {
    return QDir(orvo::appfolder::writableFolder()).filePath(QStringLiteral("RescueSwitch.pending"));
}

bool TInterruptedSwitch::Write(const QString& ASource, const QList<TDatabaseFile>& AFiles, QString& AError) {
    QStringList lines{ASource};
    for (const TDatabaseFile& f : AFiles)
        lines << f.PhysicalName;
    QSaveFile file(MarkerFile());
    if (file.open(QIODevice::WriteOnly) && file.write((lines.join(u'\n') + u'\n').toUtf8()) >= 0 &&
        file.commit())
        return true;
    AError = QStringLiteral("%1: %2").arg(MarkerFile(), file.errorString());
    return false;
}

std::optional<TInterruptedSwitch> TInterruptedSwitch::Read() {
    QFile file(MarkerFile());
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
    if (lines.isEmpty())
        return std::nullopt;
    TInterruptedSwitch pending;
    pending.Source = lines.takeFirst();
    pending.Files = lines;
    return pending;
}

void TInterruptedSwitch::Clear() {
    QFile::remove(MarkerFile());
}

bool TmoBaseDatabaseThread::AttachSourceLeftDetached() {
    const std::optional<TInterruptedSwitch> pending = TInterruptedSwitch::Read();
    if (!pending)
        return true;
    if (FindDatabaseState(pending->Source)) {
        // The switch finished (or never detached the source): nothing is missing.
        TInterruptedSwitch::Clear();
        return true;
    }
    LogFmt(TMessageEventType::metError,
           QStringLiteral("An earlier run stopped while it put a copy in the place of the database %s: "
                          "%s was detached and is missing on the server. It is attached again from %s"),
           pending->Source, pending->Source, pending->Files.join(QStringLiteral(", ")));
    return AttachAgain(pending->Source, pending->Files);
}

bool TmoBaseDatabaseThread::AttachAgain(const QString& ASource, const QStringList& AFiles) {
    QStringList files;
    for (const QString& f : AFiles)
        files << QStringLiteral("( FILENAME = %1)").arg(moQuotedSQLText(f));
    if (files.isEmpty() ||
        !Connection().ExecQuery_Long(QStringLiteral("CREATE DATABASE %1 ON %2 FOR ATTACH")
                                         .arg(moQuotedSQLIdent(ASource), files.join(QStringLiteral(", "))),
                                     600)) {
        LogFmt(TMessageEventType::metError,
               QStringLiteral("[ERROR] The database %s could not be attached again: %s; its files are still "
                              "on disk"),
               ASource, Connection().ConnectionError());
        return false;
    }
    TInterruptedSwitch::Clear();
    LogFmt(TMessageEventType::metInfo, QStringLiteral("The database %s was attached again under its name"),
           ASource);
    return true;
}
