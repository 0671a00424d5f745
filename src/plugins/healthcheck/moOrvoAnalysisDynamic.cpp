#include "moOrvoAnalysisDynamic.h"

#include "moOrvoAnalysisTypes.h"

#include "platform/AppFolder.h"
#include "runtime/moFileSystem.h"

#include <QFileInfo>

QString AnalysisFolder() {
    return moPathAppendWithSeperator(orvo::appfolder::applicationFolder(), QStringLiteral("Analysis"));
}

bool ListDynamicAnalyses(const QString& AFolder, QList<TDynamicAnalysis>& AList, QString& AError) {
    AError.clear();
    if (!QFileInfo(AFolder).isDir()) {
        AError = QStringLiteral("The Analyis folder does not exists, there are no dynamic queries to read");
        return false;
    }
    TAnalysisConfig definition;
    for (const QString& file : moGetDirectoryList(AFolder, QStringLiteral("*.mo"), true)) {
        QString error;
        if (definition.LoadFromFile(file, error))
            AList.append({QStringLiteral("[%1] %2").arg(definition.Category(), definition.Title()), file});
        else // listed anyway, so that the run reports why it cannot be read
            AList.append({QStringLiteral("[unreadable] %1").arg(QFileInfo(file).fileName()), file});
    }
    return true;
}

bool ListDynamicAnalyses(QStringList& AList, QString& AError) {
    QList<TDynamicAnalysis> analyses;
    const bool listed = ListDynamicAnalyses(AnalysisFolder(), analyses, AError);
    for (const TDynamicAnalysis& analysis : analyses)
        AList << analysis.Caption + u'=' + analysis.FileName;
    return listed;
}
