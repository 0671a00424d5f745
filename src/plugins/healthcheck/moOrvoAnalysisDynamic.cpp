#include "moOrvoAnalysisDynamic.h"

#include "moOrvoAnalysisTypes.h"

#include "platform/AppFolder.h"
#include "runtime/moFileSystem.h"

#include <QDir>
#include <QFileInfo>

QString AnalysisFolder() {
    return moPathAppendWithSeperator(orvo::appfolder::applicationFolder(), QStringLiteral("Analysis"));
}

bool ListDynamicAnalyses(QStringList& AList, QString& AError) {
    return ListDynamicAnalyses(AnalysisFolder(), AList, AError);
}

bool ListDynamicAnalyses(const QString& AFolder, QStringList& AList, QString& AError) {
    AError.clear();
    if (!QFileInfo(AFolder).isDir()) {
        AError = QStringLiteral("The Analyis folder does not exists, there are no dynamic queries to read");
        return false;
    }
    TAnalysisConfig definition;
    for (const QString& file : moGetDirectoryList(AFolder, QStringLiteral("*.mo"), true)) {
        QString error;
        if (definition.LoadFromFile(file, error))
            AList << QStringLiteral("[%1] %2=%3").arg(definition.Category(), definition.Title(), file);
        else // listed anyway, so that the run reports why it cannot be read
            AList << QStringLiteral("[unreadable] %1=%2").arg(QFileInfo(file).fileName(), file);
    }
    return true;
}
