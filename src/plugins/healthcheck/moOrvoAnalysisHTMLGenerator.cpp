#include "moOrvoAnalysisHTMLGenerator.h"

#include "platform/Clock.h"
#include "platform/CodePage.h"
#include "platform/Exception.h"
#include "platform/WriteFailure.h"

#include <QSaveFile>
#include <algorithm>
#include <cerrno>

namespace {
struct TRule {
    const char* Selector;
    std::initializer_list<const char*> Declarations;
};

// The report's style sheet, one declaration a line.
const TRule kStyle[] = {
    {"body",
     {" font-family:\"Trebuchet MS\", Arial, Helvetica, sans-serif;", " background-color:#F0F0F0;",
      " font-size:0.8em;"}},
    {"h1", {" color:black;", " text-align:center;", " font-size:2.4em;"}},
    {"h2", {" color:black;", " text-align:center;", " font-size:1.8em;", " text-decoration:underline;"}},
    {"h3", {" color:black;", " text-align:center;", " font-size:1.6em;"}},
    {"h4", {" color:black;", " text-align:center;", " font-size:1.2em;", " font-weight:bold;"}},
    {"table", {" border-collapse:collapse;"}},
    {"td", {" font-size:0.8em;", " border:1px solid #AAAAFF;", " padding:3px 7px 2px 7px;"}},
    {".td_noborder", {" font-size:0.8em;", " border:0px solid #AAAAFF;", " padding:3px 7px 2px 7px;"}},
    {"th",
     {" font-size:1em;", " text-align:left;", " padding:3px 7px 2px 7px;", " background-color:#AAAAFF;",
      " color:#ffffff;", "border:1px solid #AAAAFF;"}},
    {"hr", {" border: 1;", " color: #AAAAFF;", " background-color: #AAAAFF;"}},
};
} // namespace

THTMLGenerator::THTMLGenerator() {
    Clear();
}

QString THTMLGenerator::HtmlEscape(const QString& AText) {
    return AText.toHtmlEscaped(); // & < > "
}

void THTMLGenerator::Initialize(int AStoreID, const QString& AStoreName, const QString& AStoreBranch) {
    FStoreID = QString::number(AStoreID);
    FStoreName = AStoreName;
    FStoreBranch = AStoreBranch;
    Clear();
}

void THTMLGenerator::Clear() {
    FDocument.clear();
    Add(QStringLiteral("<html>"));
    // The file is written in the code page; the browser must not guess it.
    Add(QStringLiteral("<head>"));
    Add(QStringLiteral("<meta http-equiv=\"Content-Type\" content=\"text/html; charset=%1\">")
            .arg(HtmlEscape(orvo::codepage::name())));
    Add(QStringLiteral("</head>"));
    Add(QStringLiteral("<body>"));
    AddStyle();
    AddHeader();
}

void THTMLGenerator::AddStyle() {
    Add(QStringLiteral("<style>"));
    Add(QString());
    for (const TRule& rule : kStyle) {
        Add(QString::fromLatin1(rule.Selector));
        Add(QStringLiteral("{"));
        for (const char* declaration : rule.Declarations)
            Add(QString::fromLatin1(declaration));
        Add(QStringLiteral("}"));
        if (&rule != &kStyle[std::size(kStyle) - 1])
            Add(QString());
    }
    Add(QStringLiteral("</style>"));
}

void THTMLGenerator::AddHeader() {
    const QString now = orvo::clock::now().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    Add(QStringLiteral("<h1>Orvo Data Analysis Tool</h1>"));
    Add(QStringLiteral("<center>"));
    Add(QStringLiteral("<table>"));
    Add(QStringLiteral(
            "<tr> <td class=\"td_noborder\"><b>Date</b></td>     <td class=\"td_noborder\">%1</td>  "
            "<td class=\"td_noborder\"><b>Store Name</b></td>   <td class=\"td_noborder\">%2</td> </tr>")
            .arg(HtmlEscape(now), HtmlEscape(FStoreName)));
    Add(QStringLiteral(
            "<tr> <td class=\"td_noborder\"><b>Store ID</b></td> <td class=\"td_noborder\">%1</td>  "
            "<td class=\"td_noborder\"><b>Store Branch</b></td> <td class=\"td_noborder\">%2</td> </tr>")
            .arg(HtmlEscape(FStoreID), HtmlEscape(FStoreBranch)));
    Add(QStringLiteral("</table>"));
    Add(QStringLiteral("</center>"));
}

void THTMLGenerator::AddCell(const char* AFormat, const QString& AText) {
    Add(QString::fromLatin1(AFormat).arg(HtmlEscape(AText)));
}

void THTMLGenerator::AddAnalysisData(const TAnalysisDataArray& AAnalysisResult,
                                     const QStringList& AErrorList) {
    TAnalysisDataArray sorted = AAnalysisResult;
    std::stable_sort(sorted.begin(), sorted.end(), [](const TAnalysisData& a, const TAnalysisData& b) {
        const int byCategory = QString::compare(a.Category, b.Category, Qt::CaseSensitive);
        return byCategory != 0 ? byCategory < 0 : QString::compare(a.Title, b.Title, Qt::CaseSensitive) < 0;
    });
    AddRecommendationSummary(sorted);
    AddErrorSummary(AErrorList);
    if (std::any_of(sorted.cbegin(), sorted.cend(), [](const TAnalysisData& r) { return r.Failed; })) {
        Add(QStringLiteral("</br>"));
        Add(QStringLiteral("<center>"));
        Add(QStringLiteral("<h2>Details</h2>"));
        Add(QStringLiteral("</center>"));
    }
    for (const TAnalysisData& result : sorted)
        AddSection(result);
}

void THTMLGenerator::AddRecommendationSummary(const TAnalysisDataArray& AResults) {
    Add(QStringLiteral("<center>"));
    Add(QStringLiteral("</br>"));
    Add(QStringLiteral("<h2>Recommendation Summary</h2>"));
    Add(QString());
    bool tableStarted = false;
    for (const TAnalysisData& result : AResults) {
        if (!result.Failed)
            continue;
        if (!tableStarted) {
            tableStarted = true;
            for (const char* line : {"<table>", "  <tr>", "    <th>Category</th>", "    <th>Title</th>",
                                     "    <th>Recommendation</th>", "  </tr>"})
                Add(QString::fromLatin1(line));
        }
        Add(QStringLiteral("  <tr>"));
        AddCell("    <td>%1</td>", result.Category);
        AddCell("    <td>%1</td>", result.Title);
        AddCell("    <td>%1</td>", result.Recommendation);
        Add(QStringLiteral("  </tr>"));
    }
    Add(tableStarted ? QStringLiteral("</table>")
                     : QStringLiteral("All queries passed, there are no recommendations to make"));
    Add(QStringLiteral("</center>"));
}

void THTMLGenerator::AddErrorSummary(const QStringList& AErrorList) {
    if (AErrorList.isEmpty())
        return;
    for (const char* line : {"<center>", "</br>", "<h2>Error Summary</h2>", "",
                             "The following errors occured while running, so their analysis results will not "
                             "be displayed: </br>",
                             "<table>", "  <tr>", "    <th>Errors</th>", "  </tr>"})
        Add(QString::fromLatin1(line));
    for (const QString& error : AErrorList)
        AddCell("<tr><td>%1</td></tr>", error);
    Add(QStringLiteral("</table>"));
    Add(QStringLiteral("</center>"));
}

void THTMLGenerator::AddSection(const TAnalysisData& AAnalysisResult) {
    if (!AAnalysisResult.Failed)
        return;
    AddCategory(AAnalysisResult.Category);
    AddTitle(AAnalysisResult.Title);
    AddTable(AAnalysisResult);
    AddRecommendation(AAnalysisResult.Recommendation);
}

void THTMLGenerator::AddCategory(const QString& ACategory) {
    const QString category = ACategory.trimmed();
    if (category == FCurrentCategory)
        return;
    FCurrentCategory = category;
    Add(QStringLiteral("</br>"));
    Add(QStringLiteral("<center>"));
    AddCell("<h3>%1</h3>", category);
    Add(QStringLiteral("</center>"));
}

void THTMLGenerator::AddTitle(const QString& ATitle) {
    Add(QStringLiteral("<center>"));
    AddCell("<h4>%1</h4>", ATitle);
    Add(QStringLiteral("</center>"));
}

void THTMLGenerator::AddTable(const TAnalysisData& AAnalysisResult) {
    Add(QStringLiteral("<center>"));
    Add(QStringLiteral("<table>"));
    if (!AAnalysisResult.ColumnHeaders.isEmpty()) {
        Add(QStringLiteral(" <tr>"));
        for (const QString& header : AAnalysisResult.ColumnHeaders)
            AddCell("  <th>%1</th>", header);
        Add(QStringLiteral(" </tr>"));
    }
    for (const TStringArray& row : AAnalysisResult.Data) {
        Add(QStringLiteral("  <tr>"));
        for (const QString& cell : row)
            AddCell("    <td>%1</td>", cell);
        Add(QStringLiteral("  </tr>"));
    }
    Add(QStringLiteral("</table>"));
    Add(QStringLiteral("</center>"));
}

void THTMLGenerator::AddRecommendation(const QString& ARecommendation) {
    Add(QStringLiteral("<font color=\"red\">"));
    Add(QStringLiteral("<center>"));
    AddCell("<b>Recommendation: </b>%1", ARecommendation);
    Add(QStringLiteral("</center>"));
    Add(QStringLiteral("</font>"));
}

QByteArray THTMLGenerator::PageBytes() const {
    QByteArray out;
    for (const QString& line : FDocument) {
        for (const char32_t codePoint : line.toUcs4()) {
            if (codePoint < 0x80) {
                out += static_cast<char>(codePoint);
                continue;
            }
            // What the code page cannot hold becomes a character reference, so nothing is lost.
            const QByteArray encoded = orvo::codepage::encode(QString::fromUcs4(&codePoint, 1));
            if (encoded.size() == 1 && encoded != "?")
                out += encoded;
            else
                out += "&#" + QByteArray::number(static_cast<quint32>(codePoint)) + ';';
        }
        out += "\r\n";
    }
    return out;
}

void THTMLGenerator::SaveToFile(const QString& AFullFileName) {
    Add(QString());
    Add(QStringLiteral("</body>"));
    Add(QStringLiteral("</html>"));
    QSaveFile file(AFullFileName);
    const QByteArray bytes = PageBytes();
    errno = 0;
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        const int error = errno;
        throw orvo::Exception(
            QStringLiteral("Cannot write the report \"%1\": %2")
                .arg(AFullFileName, orvo::writeFailureReason(error, file.errorString(), AFullFileName)));
    }
}
