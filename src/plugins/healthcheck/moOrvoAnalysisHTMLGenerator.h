#pragma once
// The HTML report of a run: the store's identity, a summary of the failed analyses with their
// recommendations, a summary of errors and one section per failed analysis with its rows. Every
// inserted text is escaped, so database values show as text and never as markup; characters the
// code page cannot hold are written as numeric character references.
#include "moOrvoAnalysisTypes.h"

#include <QStringList>

class THTMLGenerator {
public:
    THTMLGenerator();

    void Initialize(int AStoreID, const QString& AStoreName, const QString& AStoreBranch);
    void Clear();
    void AddSection(const TAnalysisData& AAnalysisResult);
    void AddAnalysisData(const TAnalysisDataArray& AAnalysisResult, const QStringList& AErrorList);
    // Closes the page and writes it (replacing the file); raises orvo::Exception on failure.
    void SaveToFile(const QString& AFullFileName);

    // The page so far, one entry per line.
    const QStringList& Document() const { return FDocument; }
    // The closed page as the file holds it: the code page, CR LF after every line.
    QByteArray PageBytes() const;

    // Text for insertion into the page: & < > " as entities.
    static QString HtmlEscape(const QString& AText);

private:
    void AddStyle();
    void AddHeader();
    void AddCategory(const QString& ACategory);
    void AddTitle(const QString& ATitle);
    void AddTable(const TAnalysisData& AAnalysisResult);
    void AddRecommendation(const QString& ARecommendation);
    void AddRecommendationSummary(const TAnalysisDataArray& AResults);
    void AddErrorSummary(const QStringList& AErrorList);
    void Add(const QString& ALine) { FDocument << ALine; }
    void AddCell(const char* AFormat, const QString& AText);

    QStringList FDocument;
    QString FCurrentCategory;
    QString FStoreName;
    QString FStoreBranch;
    QString FStoreID;
};
