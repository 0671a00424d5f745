// The query window end to end against the stand-in server through the real ODBC stack.
#include "ColumnChooser.h"
#include "DialogRecorder.h"
#include "FMain.h"
#include "OdbcClient.h"
#include "ResultModel.h"
#include "SqlEditor.h"
#include "StandinTestEnv.h"
#include "TestSupport.h"
#include "database/moOrvoRegistry.h"
#include "dialogs/moAPIMessageBox.h"
#include "dialogs/moFileDialogs.h"
#include "platform/Settings.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QClipboard>
#include <QCompleter>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QProcess>
#include <QProgressDialog>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

using gridexport::TfrmMain;

namespace {

// Rows as Python's csv module reads the text (dialect "excel", or tab-separated).
QList<QStringList> pythonCsv(const QByteArray& ABytes, bool ATabs) {
    QProcess python;
    python.start(QStringLiteral("python3"),
                 {QStringLiteral("-c"),
                  QStringLiteral("import csv, io, json, sys\n"
                                 "text = sys.stdin.buffer.read().decode('utf-8-sig')\n"
                                 "rows = list(csv.reader(io.StringIO(text, newline=''), %1))\n"
                                 "print(json.dumps(rows))")
                      .arg(ATabs ? QStringLiteral("delimiter='\\t'") : QStringLiteral("dialect='excel'"))});
    python.write(ABytes);
    python.closeWriteChannel();
    EXPECT_TRUE(python.waitForFinished(30000));
    QList<QStringList> rows;
    for (const QJsonValue& row : QJsonDocument::fromJson(python.readAllStandardOutput()).array()) {
        QStringList fields;
        for (const QJsonValue& field : row.toArray())
            fields << field.toString();
        rows << fields;
    }
    return rows;
}

class QueryWindow : public ::testing::Test {
protected:
    static void SetUpTestSuite() { orvo::test::StandinEnv::startWithOrvoRegistry(50); }

    static std::unique_ptr<orvo::test::OdbcClient> admin() {
        return orvo::test::StandinEnv::current()->odbc(QStringLiteral("kxSQL"));
    }
    static long long count(const QString& ATable) {
        const auto r = admin()->exec(QStringLiteral("SELECT COUNT(*) FROM %1").arg(ATable));
        return r.rows.empty() ? -1 : r.rows[0][0].toLongLong();
    }
    void run(TfrmMain& AWindow, const QString& AScript) {
        AWindow.Editor()->setPlainText(AScript);
        AWindow.btnExecuteClick();
    }

    orvo::test::DialogRecorder FDialogs;
    std::vector<MessageBoxRequest>& Boxes = FDialogs.Boxes;
    std::optional<QString>& DialogAnswer = FDialogs.DialogAnswer;
};

} // namespace

TEST_F(QueryWindow, ASelectShowsItsRowsAndASyntaxErrorKeepsThem) {
    TfrmMain window;
    const long long streets = count(QStringLiteral("Street"));
    ASSERT_GT(streets, 0);
    run(window, QStringLiteral("SELECT ID, LOWERBOUND FROM Street ORDER BY ID"));
    ASSERT_TRUE(Boxes.empty()) << Boxes[0].text.toStdString();
    window.Model()->FetchAll();
    EXPECT_EQ(window.Model()->rowCount(), streets);
    EXPECT_EQ(window.Model()->headerData(1, Qt::Horizontal).toString(), QStringLiteral("LOWERBOUND"));
    const QString first = window.Model()->CellText(0, 0);

    run(window, QStringLiteral("SELEC ID FROM Street"));
    ASSERT_EQ(Boxes.size(), 1u);
    EXPECT_EQ(Boxes[0].caption, QStringLiteral("DB Error"));
    EXPECT_TRUE(Boxes[0].text.contains(QStringLiteral("Incorrect syntax"))) << Boxes[0].text.toStdString();
    EXPECT_EQ(window.Model()->rowCount(), streets);
    EXPECT_EQ(window.Model()->CellText(0, 0), first);
}

TEST_F(QueryWindow, ARunningQueryCanBeCancelled) {
    TfrmMain window;
    run(window, QStringLiteral("SELECT 1 AS n"));
    ASSERT_EQ(window.Model()->rowCount(), 1);
    QTimer::singleShot(300, &window, &TfrmMain::CancelQuery);
    QElapsedTimer timer;
    timer.start();
    run(window, QStringLiteral("WAITFOR DELAY '00:00:20' SELECT 2 AS n"));
    const qint64 elapsed = timer.elapsed();
    ASSERT_EQ(Boxes.size(), 1u);
    EXPECT_EQ(Boxes[0].caption, QStringLiteral("DB Error"));
    // Stopped by the cancel, not refused at once nor ended by its own course.
    EXPECT_GE(elapsed, 250);
    EXPECT_LT(elapsed, 10000);
    EXPECT_TRUE(Boxes[0].text.contains(QStringLiteral("cancel"), Qt::CaseInsensitive))
        << Boxes[0].text.toStdString();
    EXPECT_EQ(window.Model()->rowCount(), 1); // the rows before stay
    // The window runs the next query as usual.
    Boxes.clear();
    run(window, QStringLiteral("SELECT 3 AS n"));
    EXPECT_TRUE(Boxes.empty());
    EXPECT_EQ(window.Model()->CellText(0, 0), QStringLiteral("3"));
}

TEST_F(QueryWindow, RefusedScriptsNeverReachTheServer) {
    TfrmMain window;
    for (const char* script : {"SELECT UpdatedBy FROM Customer", "SELECT 1 -- then delete it",
                               "insert into Street (StreetRef) values (1)"}) {
        SCOPED_TRACE(script);
        Boxes.clear();
        run(window, QString::fromUtf8(script));
        ASSERT_EQ(Boxes.size(), 1u);
        EXPECT_EQ(Boxes[0].caption, QStringLiteral("Query Error"));
        EXPECT_EQ(Boxes[0].text,
                  QStringLiteral("Your script may not contains any insert, update or delete commands"));
    }
    EXPECT_EQ(window.Model()->columnCount(), 0);
}

TEST_F(QueryWindow, ScriptsThatWouldChangeDataLeaveItUnchanged) {
    auto setup = admin();
    ASSERT_TRUE(
        setup
            ->exec(QStringLiteral("CREATE TABLE dbo.Probe (id INT, v NVARCHAR(20)) "
                                  "INSERT INTO dbo.Probe VALUES (1, N'kept'), (2, N'kept'), (3, N'kept')"))
            .ok);
    ASSERT_TRUE(
        setup
            ->exec(QStringLiteral("CREATE PROCEDURE dbo.RenameProbes AS BEGIN UPDATE dbo.Probe SET v = "
                                  "N'gone' SELECT COUNT(*) AS n FROM dbo.Probe WHERE v = N'gone' END"))
            .ok);
    TfrmMain window;
    struct Case {
        const char* script;
        bool yieldsRows;
    };
    const Case cases[] = {
        {"DROP TABLE dbo.Probe SELECT COUNT(*) AS n FROM sys.tables", true},
        {"TRUNCATE TABLE dbo.Probe SELECT COUNT(*) AS n FROM dbo.Probe", true},
        {"EXEC dbo.RenameProbes", true},
        {"ROLLBACK TRANSACTION DROP TABLE dbo.Probe SELECT 1 AS n", true},
        {"DROP TABLE dbo.Probe", false}, // runs, then fails for want of a result set
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        Boxes.clear();
        run(window, QString::fromUtf8(c.script));
        EXPECT_EQ(Boxes.empty(), c.yieldsRows) << (Boxes.empty() ? "" : Boxes[0].text.toStdString());
        window.Model()->FetchAll();
        const auto kept = admin()->exec(QStringLiteral("SELECT COUNT(*) FROM dbo.Probe WHERE v = N'kept'"));
        ASSERT_FALSE(kept.rows.empty());
        EXPECT_EQ(kept.rows[0][0].toLongLong(), 3);
    }
}

// 50 x 50 x 2 = 5000 rows, more than one block.
const QString kManyRows = QStringLiteral("SELECT a.ID AS a, b.ID AS b, c.n FROM (SELECT TOP 50 ID FROM "
                                         "StreetNames) a CROSS JOIN (SELECT TOP 50 ID FROM "
                                         "StreetNames) b CROSS JOIN (SELECT 1 AS n UNION ALL SELECT 2) c");

TEST_F(QueryWindow, TheResultModelPassesTheModelTesterWhileItFetches) {
    TResultModel model;
    QString error;
    auto query = TReadOnlyQuery::Open(OrvoReg_MSDEConnectionString(), kManyRows, 30, &error);
    ASSERT_TRUE(query) << error.toStdString();
    model.SetQuery(std::move(query));
    // The tester fetches more from inside its own reset handler, before it marks the reset done,
    // so it watches from the first block on: every insertion and the final reset.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    EXPECT_EQ(model.columnCount(), 3);
    EXPECT_TRUE(model.FetchAll());
    EXPECT_GT(model.rowCount(), TResultModel::kFetchRows);
    model.SetQuery(nullptr);
    EXPECT_EQ(model.rowCount(), 0);
}

TEST_F(QueryWindow, RowsStreamInBlocksAndAllOfThemCanBeFetched) {
    TfrmMain window;
    run(window, kManyRows);
    ASSERT_TRUE(Boxes.empty()) << Boxes[0].text.toStdString();
    const long long names = std::min(50LL, count(QStringLiteral("StreetNames")));
    const long long total = names * names * 2;
    ASSERT_GT(total, TResultModel::kFetchRows);
    EXPECT_EQ(window.Model()->rowCount(), TResultModel::kFetchRows);
    EXPECT_TRUE(window.Model()->canFetchMore({}));
    EXPECT_TRUE(window.RowsLabel()->text().contains(QStringLiteral("so far")));
    window.FetchAll();
    EXPECT_EQ(window.Model()->rowCount(), total);
    EXPECT_FALSE(window.Model()->canFetchMore({}));
    EXPECT_FALSE(window.RowsLabel()->text().contains(QStringLiteral("so far")));
}

TEST_F(QueryWindow, F5AndCtrlEnterInTheEditorRunTheText) {
    struct Case {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        const char* value;
    };
    const Case cases[] = {{Qt::Key_F5, Qt::NoModifier, "5"},
                          {Qt::Key_Return, Qt::ControlModifier, "6"},
                          {Qt::Key_Enter, Qt::ControlModifier | Qt::KeypadModifier, "7"}};
    TfrmMain window;
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    window.Editor()->setFocus();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        window.Editor()->setPlainText(QStringLiteral("SELECT %1 AS n").arg(QLatin1String(c.value)));
        QTest::keyClick(window.Editor(), c.key, c.modifiers);
        ASSERT_TRUE(Boxes.empty()) << Boxes[0].text.toStdString();
        ASSERT_EQ(window.Model()->rowCount(), 1);
        EXPECT_EQ(window.Model()->CellText(0, 0), QLatin1String(c.value));
        // The key ran the text: it did not reach the editor as a line break.
        EXPECT_FALSE(window.Editor()->toPlainText().contains(u'\n'));
    }
}

// 1,000 rows at once, then rows that take the server long each: a Fetch All cancelled from its
// progress window stops while the driver still waits within a block.
TEST_F(QueryWindow, CancelStopsAFetchAllWithinABlock) {
    TfrmMain window;
    const QString slowCount = QStringLiteral(
        "(SELECT COUNT(*) FROM StreetNames x CROSS JOIN StreetNames y CROSS JOIN StreetNames z "
        "CROSS JOIN (SELECT TOP 5 ID FROM StreetNames) w WHERE x.ID <> a.ID)");
    run(window,
        QStringLiteral("SELECT TOP 1000 a.ID AS n, 0 AS slow FROM StreetNames a CROSS JOIN StreetNames b "
                       "UNION ALL SELECT a.ID, %1 FROM StreetNames a CROSS JOIN StreetNames b")
            .arg(slowCount));
    ASSERT_TRUE(Boxes.empty()) << Boxes[0].text.toStdString();
    ASSERT_EQ(window.Model()->rowCount(), TResultModel::kFetchRows);
    QTimer::singleShot(300, &window, [&window] {
        if (auto* progress = window.findChild<QProgressDialog*>())
            progress->cancel();
    });
    QElapsedTimer timer;
    timer.start();
    window.FetchAll();
    // The cancel waits kCancelGraceMs for rows before it stops the statement; a block of these
    // rows would take minutes.
    EXPECT_LT(timer.elapsed(), 15000);
    EXPECT_TRUE(Boxes.empty()) << Boxes[0].text.toStdString(); // no error for what the user asked
    EXPECT_LT(window.Model()->rowCount(), TResultModel::kFetchRows + TResultModel::kMoreRows);
    EXPECT_FALSE(window.Model()->canFetchMore({}));
    EXPECT_TRUE(window.RowsLabel()->text().contains(QStringLiteral("cancelled")))
        << window.RowsLabel()->text().toStdString();
    // The window runs the next query as usual.
    run(window, QStringLiteral("SELECT 3 AS n"));
    EXPECT_TRUE(Boxes.empty());
    EXPECT_EQ(window.Model()->CellText(0, 0), QStringLiteral("3"));
}

TEST_F(QueryWindow, CopyAndCsvReadBackWithPythonsCsvModule) {
    TfrmMain window;
    run(window,
        QStringLiteral("SELECT 1 AS id, N'plain' AS txt UNION ALL SELECT 2, N'comma, \"quoted\"' UNION ALL "
                       "SELECT 3, N'two' + CHAR(13) + CHAR(10) + N'lines' UNION ALL SELECT 4, N'tab' + "
                       "CHAR(9) + N'Łódź' ORDER BY 1"));
    ASSERT_TRUE(Boxes.empty()) << Boxes[0].text.toStdString();
    const QList<QStringList> expected = {
        {QStringLiteral("id"), QStringLiteral("txt")},
        {QStringLiteral("1"), QStringLiteral("plain")},
        {QStringLiteral("2"), QStringLiteral("comma, \"quoted\"")},
        {QStringLiteral("3"), QStringLiteral("two\r\nlines")},
        {QStringLiteral("4"), QStringLiteral("tab\tŁódź")},
    };
    window.Grid()->selectAll();
    window.CopySelection(true);
    EXPECT_EQ(pythonCsv(QApplication::clipboard()->text().toUtf8(), true), expected);
    window.CopySelection(false);
    EXPECT_EQ(pythonCsv(QApplication::clipboard()->text().toUtf8(), true), expected.mid(1));

    orvo::test::TempFolder out;
    DialogAnswer = out.file(QStringLiteral("rows"));
    window.SaveAsCsv();
    const QByteArray bytes = orvo::test::readFile(out.file(QStringLiteral("rows.csv")));
    EXPECT_TRUE(bytes.startsWith("\xEF\xBB\xBF"));
    EXPECT_EQ(pythonCsv(bytes, false), expected);

    // A hidden column stays out of both.
    window.Grid()->setColumnHidden(0, true);
    window.CopySelection(true);
    EXPECT_TRUE(QApplication::clipboard()->text().startsWith(QStringLiteral("txt\r\n")));
}

TEST_F(QueryWindow, TheColumnChooserKeepsAtLeastOneColumnVisible) {
    TColumnChooser chooser({QStringLiteral("a"), QStringLiteral("b")}, {true, false});
    EXPECT_EQ(chooser.windowTitle(), QStringLiteral("Select columns"));
    chooser.SetVisible(0, false);
    chooser.accept();
    ASSERT_EQ(Boxes.size(), 1u);
    EXPECT_EQ(Boxes[0].text, QStringLiteral("At least one column must be visible!"));
    EXPECT_NE(chooser.result(), QDialog::Accepted);
    chooser.SetVisible(1, true);
    chooser.accept();
    EXPECT_EQ(chooser.result(), QDialog::Accepted);
    EXPECT_EQ(chooser.Visible(), (QList<bool>{false, true}));
}

TEST_F(QueryWindow, TheEditorTabKeyInsertsATabAndCompletesCatalogNames) {
    TfrmMain window;
    run(window, QStringLiteral("SELECT 1 AS n"));
    TSqlEditor* editor = window.Editor();
    editor->setPlainText(QStringLiteral("SELECT x"));
    QTextCursor cursor = editor->textCursor();
    cursor.setPosition(7);
    cursor.setPosition(8, QTextCursor::KeepAnchor);
    editor->setTextCursor(cursor);
    QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier, QStringLiteral("\t"));
    QApplication::sendEvent(editor, &tab);
    EXPECT_EQ(editor->toPlainText(), QStringLiteral("SELECT \t"));
    // The catalog read beside the first query's rows offers the database's tables.
    EXPECT_TRUE(QTest::qWaitFor([&] {
        editor->Completer()->setCompletionPrefix(QStringLiteral("StreetN"));
        return editor->Completer()->currentCompletion() == QStringLiteral("StreetNames");
    }));
}
