// The HTML report: its lines for the cases that shape it, and the page as real readers see it:
// html5lib (an independent HTML5 parser) and headless Chromium's DOM, with hostile cell values.
#include "moOrvoAnalysisHTMLGenerator.h"

#include "platform/Clock.h"
#include "platform/Exception.h"

#include "SmallDisk.h"
#include "TestSupport.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>
#include <gtest/gtest.h>

using namespace orvo;

namespace {

TAnalysisData result(const QString& ACategory, const QString& ATitle, bool AFailed,
                     TStringArray AHeaders = {}, TStringMatrix AData = {}) {
    return {ATitle,
            AFailed ? QStringLiteral("Fix it") : QStringLiteral("None"),
            std::move(AHeaders),
            std::move(AData),
            AFailed,
            ACategory};
}

QStringList page(const TAnalysisDataArray& AResults, const QStringList& AErrors = {}) {
    THTMLGenerator report;
    report.Initialize(1234, QStringLiteral("Medlow Pizza"), QStringLiteral("Greenpoint"));
    report.AddAnalysisData(AResults, AErrors);
    return report.Document();
}

QJsonObject readDom(const QStringList& AArgs) {
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"),
            QStringList{QStringLiteral(HC_FIXTURE_DIR "/report_dom.py")} + AArgs);
    p.waitForFinished(60000);
    const QByteArray out = p.readAllStandardOutput();
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    return QJsonDocument::fromJson(out).object();
}

QList<QStringList> rowsOf(const QJsonValue& ATable) {
    QList<QStringList> rows;
    for (const QJsonValue& row : ATable.toArray()) {
        QStringList cells;
        for (const QJsonValue& cell : row.toArray())
            cells << cell.toString();
        rows << cells;
    }
    return rows;
}

class HtmlReport : public ::testing::Test {
protected:
    void SetUp() override { clock::setFixed(QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7))); }
    void TearDown() override { clock::reset(); }
};

TEST_F(HtmlReport, WithoutFailuresThePageSaysAllPassed) {
    const QStringList empty = page({});
    const qsizetype heading = empty.indexOf(QStringLiteral("<h2>Recommendation Summary</h2>"));
    ASSERT_GE(heading, 0);
    EXPECT_EQ(empty.mid(heading, 4),
              (QStringList{QStringLiteral("<h2>Recommendation Summary</h2>"), QString(),
                           QStringLiteral("All queries passed, there are no recommendations to make"),
                           QStringLiteral("</center>")}));
    EXPECT_FALSE(empty.contains(QStringLiteral("<h2>Details</h2>")));
    EXPECT_FALSE(empty.contains(QStringLiteral("<h2>Error Summary</h2>")));
    EXPECT_TRUE(empty.contains(QStringLiteral("<tr> <td class=\"td_noborder\"><b>Date</b></td>     <td "
                                              "class=\"td_noborder\">2026-03-04 05:06:07</td>  "
                                              "<td class=\"td_noborder\"><b>Store Name</b></td>   <td "
                                              "class=\"td_noborder\">Medlow Pizza</td> </tr>")));
    // Passed results appear nowhere.
    EXPECT_EQ(page({result(QStringLiteral("A"), QStringLiteral("ok"), false, {QStringLiteral("X")},
                           {{QStringLiteral("1")}})}),
              empty);
}

TEST_F(HtmlReport, SectionsFollowTheSortedResults) {
    const QStringList lines =
        page({result(QStringLiteral("ZED"), QStringLiteral("Last"), true),
              result(QStringLiteral("DATA INTEGRITY"), QStringLiteral("B check"), true, {QStringLiteral("H")},
                     {{QStringLiteral("1")}, {QStringLiteral("2")}}),
              result(QStringLiteral("DATA INTEGRITY"), QStringLiteral("A check"), true),
              result(QStringLiteral("  padded  "), QStringLiteral("Spaces"), true),
              result(QStringLiteral("AAA"), QStringLiteral("passed"), false)},
             {QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three")});
    const qsizetype details = lines.indexOf(QStringLiteral("<h2>Details</h2>"));
    ASSERT_GE(details, 0);
    // Category (ordinal, so "  padded  " first), then title; one heading per category run.
    QStringList headings;
    for (const QString& line : lines.mid(details + 1))
        if (line.startsWith(QStringLiteral("<h3>")) || line.startsWith(QStringLiteral("<h4>")))
            headings << line;
    EXPECT_EQ(headings, (QStringList{QStringLiteral("<h3>padded</h3>"), QStringLiteral("<h4>Spaces</h4>"),
                                     QStringLiteral("<h3>DATA INTEGRITY</h3>"),
                                     QStringLiteral("<h4>A check</h4>"), QStringLiteral("<h4>B check</h4>"),
                                     QStringLiteral("<h3>ZED</h3>"), QStringLiteral("<h4>Last</h4>")}));
    // The summary keeps the untrimmed category.
    EXPECT_TRUE(lines.mid(0, details).contains(QStringLiteral("    <td>  padded  </td>")));
    // A result without headers or rows gets an empty table.
    const qsizetype spaces = lines.indexOf(QStringLiteral("<h4>Spaces</h4>"));
    EXPECT_EQ(lines.mid(spaces + 2, 4),
              (QStringList{QStringLiteral("<center>"), QStringLiteral("<table>"), QStringLiteral("</table>"),
                           QStringLiteral("</center>")}));
    const qsizetype b = lines.indexOf(QStringLiteral("<h4>B check</h4>"));
    EXPECT_EQ(
        lines.mid(b + 4, 12),
        (QStringList{QStringLiteral(" <tr>"), QStringLiteral("  <th>H</th>"), QStringLiteral(" </tr>"),
                     QStringLiteral("  <tr>"), QStringLiteral("    <td>1</td>"), QStringLiteral("  </tr>"),
                     QStringLiteral("  <tr>"), QStringLiteral("    <td>2</td>"), QStringLiteral("  </tr>"),
                     QStringLiteral("</table>"), QStringLiteral("</center>"),
                     QStringLiteral("<font color=\"red\">")}));
    EXPECT_EQ(lines.filter(QStringLiteral("<tr><td>")),
              (QStringList{QStringLiteral("<tr><td>one</td></tr>"), QStringLiteral("<tr><td>two</td></tr>"),
                           QStringLiteral("<tr><td>three</td></tr>")}));
}

TEST_F(HtmlReport, TheWholePageLineByLine) {
    // Typed from the report's layout, not produced by the generator: style block, title, store rows,
    // both summaries, one detail section, the closing lines, each ended by CR LF.
    // The head naming the code page (windows-1252 unless set) is the one addition to the layout.
    // clang-format off
    const QStringList expected = {
        "<html>", "<head>", "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=windows-1252\">",
        "</head>", "<body>", "<style>", "",
        "body", "{", " font-family:\"Trebuchet MS\", Arial, Helvetica, sans-serif;", " background-color:#F0F0F0;",
        " font-size:0.8em;", "}", "",
        "h1", "{", " color:black;", " text-align:center;", " font-size:2.4em;", "}", "",
        "h2", "{", " color:black;", " text-align:center;", " font-size:1.8em;", " text-decoration:underline;", "}",
        "",
        "h3", "{", " color:black;", " text-align:center;", " font-size:1.6em;", "}", "",
        "h4", "{", " color:black;", " text-align:center;", " font-size:1.2em;", " font-weight:bold;", "}", "",
        "table", "{", " border-collapse:collapse;", "}", "",
        "td", "{", " font-size:0.8em;", " border:1px solid #AAAAFF;", " padding:3px 7px 2px 7px;", "}", "",
        ".td_noborder", "{", " font-size:0.8em;", " border:0px solid #AAAAFF;", " padding:3px 7px 2px 7px;", "}",
        "",
        "th", "{", " font-size:1em;", " text-align:left;", " padding:3px 7px 2px 7px;",
        " background-color:#AAAAFF;", " color:#ffffff;", "border:1px solid #AAAAFF;", "}", "",
        "hr", "{", " border: 1;", " color: #AAAAFF;", " background-color: #AAAAFF;", "}",
        "</style>",
        "<h1>Orvo Data Analysis Tool</h1>", "<center>", "<table>",
        "<tr> <td class=\"td_noborder\"><b>Date</b></td>     <td class=\"td_noborder\">2026-03-04 05:06:07</td>  "
        "<td class=\"td_noborder\"><b>Store Name</b></td>   <td class=\"td_noborder\">Medlow Pizza</td> </tr>",
        "<tr> <td class=\"td_noborder\"><b>Store ID</b></td> <td class=\"td_noborder\">1234</td>  "
        "<td class=\"td_noborder\"><b>Store Branch</b></td> <td class=\"td_noborder\">Greenpoint</td> </tr>",
        "</table>", "</center>",
        "<center>", "</br>", "<h2>Recommendation Summary</h2>", "",
        "<table>", "  <tr>", "    <th>Category</th>", "    <th>Title</th>", "    <th>Recommendation</th>", "  </tr>",
        "  <tr>", "    <td>STOCK</td>", "    <td>Negative counts</td>", "    <td>Fix it</td>", "  </tr>",
        "</table>", "</center>",
        "<center>", "</br>", "<h2>Error Summary</h2>", "",
        "The following errors occured while running, so their analysis results will not be displayed: </br>",
        "<table>", "  <tr>", "    <th>Errors</th>", "  </tr>", "<tr><td>Broken Error: no table</td></tr>",
        "</table>", "</center>",
        "</br>", "<center>", "<h2>Details</h2>", "</center>",
        "</br>", "<center>", "<h3>STOCK</h3>", "</center>",
        "<center>", "<h4>Negative counts</h4>", "</center>",
        "<center>", "<table>", " <tr>", "  <th>Item</th>", "  <th>Count</th>", " </tr>",
        "  <tr>", "    <td>Flour</td>", "    <td>-4</td>", "  </tr>", "</table>", "</center>",
        "<font color=\"red\">", "<center>", "<b>Recommendation: </b>Fix it", "</center>", "</font>",
        "", "</body>", "</html>"};
    // clang-format on
    THTMLGenerator report;
    report.Initialize(1234, QStringLiteral("Medlow Pizza"), QStringLiteral("Greenpoint"));
    report.AddAnalysisData({result(QStringLiteral("STOCK"), QStringLiteral("Negative counts"), true,
                                   {QStringLiteral("Item"), QStringLiteral("Count")},
                                   {{QStringLiteral("Flour"), QStringLiteral("-4")}})},
                           {QStringLiteral("Broken Error: no table")});
    test::TempFolder dir;
    const QString file = dir.file(QStringLiteral("report.htm"));
    report.SaveToFile(file);
    EXPECT_EQ(QString::fromLatin1(test::readFile(file)),
              expected.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n"));
}

// The report folder's disk is full: the report is refused with the reason, the previous report
// stays whole and no half-written file is left beside it.
TEST_F(HtmlReport, AFullReportFolderKeepsThePreviousReport) {
    test::SmallDisk disk(1024 * 1024);
    if (!disk.mounted())
        GTEST_SKIP() << disk.why().toStdString();
    const QString file = disk.file(QStringLiteral("report.htm"));
    test::writeFile(file, "the previous report");
    ASSERT_TRUE(disk.fill(0));
    THTMLGenerator report;
    report.Initialize(1234, QStringLiteral("Medlow Pizza"), QStringLiteral("Greenpoint"));
    TStringMatrix rows;
    for (int i = 0; i < 2000; ++i)
        rows << TStringArray{QStringLiteral("Item %1").arg(i), QString::number(-i)};
    report.AddAnalysisData({result(QStringLiteral("STOCK"), QStringLiteral("Negative counts"), true,
                                   {QStringLiteral("Item"), QStringLiteral("Count")}, rows)},
                           {});
    QString error;
    try {
        report.SaveToFile(file);
    } catch (const orvo::Exception& e) {
        error = e.Message();
    }
    EXPECT_TRUE(
        error.startsWith(QStringLiteral("Cannot write the report \"%1\": No space left on device").arg(file)))
        << error.toStdString();
    EXPECT_EQ(test::readFile(file), QByteArray("the previous report"));
    QStringList left = QDir(disk.path()).entryList(QDir::Files | QDir::Hidden);
    left.removeAll(QStringLiteral(".filler"));
    EXPECT_EQ(left, QStringList{QStringLiteral("report.htm")});
}

// Values from the database, titles and error texts that a browser must show as text.
const QString kHostile[] = {
    QStringLiteral("<script>document.title='pwned'</script>"),
    QStringLiteral("Fish & Chips <b>bold</b>"),
    QStringLiteral("\"quoted\" 'single' </td></tr></table>"),
    QStringLiteral("Ζήτα 東京 Müller – €5 😀"),
};

QString writeHostileReport(const QString& AFolder) {
    TAnalysisData failed =
        result(QStringLiteral("CUSTOMERS <i>"), kHostile[1], true, {QStringLiteral("Value")});
    for (const QString& value : kHostile)
        failed.Data << TStringArray{value};
    THTMLGenerator report;
    report.Initialize(7, kHostile[3], kHostile[0]);
    report.AddAnalysisData({failed}, {kHostile[0] + QStringLiteral(" Error: ") + kHostile[2]});
    const QString file = AFolder + QStringLiteral("/report.htm");
    report.SaveToFile(file);
    return file;
}

void expectHostileTextsShown(const QJsonObject& ADom) {
    EXPECT_EQ(ADom.value(QStringLiteral("scripts")).toInt(), 0);
    EXPECT_NE(ADom.value(QStringLiteral("title")).toString(), QStringLiteral("pwned"));
    const QJsonArray tables = ADom.value(QStringLiteral("tables")).toArray();
    ASSERT_EQ(tables.size(), 4); // header, recommendation summary, errors, the failed result
    EXPECT_EQ(rowsOf(tables[0]),
              (QList<QStringList>{{QStringLiteral("Date"), QStringLiteral("2026-03-04 05:06:07"),
                                   QStringLiteral("Store Name"), kHostile[3]},
                                  {QStringLiteral("Store ID"), QStringLiteral("7"),
                                   QStringLiteral("Store Branch"), kHostile[0]}}));
    EXPECT_EQ(rowsOf(tables[1]).value(1),
              (QStringList{QStringLiteral("CUSTOMERS <i>"), kHostile[1], QStringLiteral("Fix it")}));
    EXPECT_EQ(rowsOf(tables[2]),
              (QList<QStringList>{{QStringLiteral("Errors")},
                                  {kHostile[0] + QStringLiteral(" Error: ") + kHostile[2]}}));
    QList<QStringList> expected{{QStringLiteral("Value")}};
    for (const QString& value : kHostile)
        expected << QStringList{value};
    EXPECT_EQ(rowsOf(tables[3]), expected);
    EXPECT_TRUE(ADom.value(QStringLiteral("headings")).toArray().contains(QStringLiteral("CUSTOMERS <i>")));
}

TEST_F(HtmlReport, Html5ParserReadsEveryTextAsText) {
    test::TempFolder dir;
    const QString file = writeHostileReport(dir.path());
    const QByteArray bytes = test::readFile(file);
    // Code page bytes with CR LF lines; what the code page cannot hold is a character reference.
    EXPECT_TRUE(bytes.endsWith("</body>\r\n</html>\r\n"));
    EXPECT_TRUE(bytes.contains("M\xfcller \x96 \x80"
                               "5 &#128512;"))
        << bytes.toStdString();
    const QJsonObject dom = readDom({file});
    EXPECT_EQ(dom.value(QStringLiteral("encoding")).toString(), QStringLiteral("windows-1252"));
    expectHostileTextsShown(dom);
}

TEST_F(HtmlReport, HeadlessChromiumShowsTheTextsAndRunsNoScript) {
    const QString chromium = QStandardPaths::findExecutable(QStringLiteral("chromium"));
    if (chromium.isEmpty())
        GTEST_SKIP() << "chromium is not installed (./run setup installs it)";
    test::TempFolder dir;
    const QString file = writeHostileReport(dir.path());
    QTemporaryDir profile;
    QProcess browser;
    browser.start(chromium,
                  {QStringLiteral("--headless"), QStringLiteral("--no-sandbox"),
                   QStringLiteral("--disable-gpu"), QStringLiteral("--user-data-dir=") + profile.path(),
                   QStringLiteral("--dump-dom"), QUrl::fromLocalFile(file).toString()});
    ASSERT_TRUE(browser.waitForFinished(120000));
    const QByteArray dom = browser.readAllStandardOutput();
    ASSERT_TRUE(dom.contains("</html>")) << browser.readAllStandardError().toStdString();
    const QString dumped = dir.file(QStringLiteral("dom.html"));
    test::writeFile(dumped, dom);
    expectHostileTextsShown(readDom({QStringLiteral("--utf8"), dumped}));
}

} // namespace
