#pragma once
// The defined analyses: the definition files "*.mo" of the folder "Analysis" beside the host.
#include <QList>
#include <QString>
#include <QStringList>

// The folder of the definition files.
QString AnalysisFolder();

// One definition file as a list shows it: "[Category] Title", or "[unreadable] file name" for a file
// that cannot be read (the run reports why).
struct TDynamicAnalysis {
    QString Caption;
    QString FileName; // full path
};

// The definition files of a folder in the order the folder lists them; false with AError when the
// folder does not exist (the list is then empty).
bool ListDynamicAnalyses(const QString& AFolder, QList<TDynamicAnalysis>& AList, QString& AError);
// The same as "Caption=full path" entries, for the Analysis folder.
bool ListDynamicAnalyses(QStringList& AList, QString& AError);
