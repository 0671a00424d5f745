#pragma once
// The defined analyses: the definition files "*.mo" of the folder "Analysis" beside the host.
#include <QString>
#include <QStringList>

// The folder of the definition files.
QString AnalysisFolder();

// One entry per definition file, "[Category] Title=full path", in the order the folder lists them;
// a file that cannot be read is listed as "[unreadable] file name" (the run reports its error).
// False with AError when the folder does not exist (the list is then empty).
bool ListDynamicAnalyses(QStringList& AList, QString& AError);
// The same for any folder (the command-line tool lists others).
bool ListDynamicAnalyses(const QString& AFolder, QStringList& AList, QString& AError);
