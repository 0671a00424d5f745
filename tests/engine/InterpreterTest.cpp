// The interpreter through an in-process session: control of flow, variable scopes, errors and
// their rules, transactions, dynamic SQL and procedures, with SQL Server's documented results.
#include "InterpreterTestSupport.h"

using namespace sqlstandin;
using namespace sqlstandin::test;

namespace {

void expectTranscripts(EngineSession& self, const std::vector<ScriptCase>& cases,
                       const std::function<QString(const QString&)>& run) {
    (void)self;
    for (const ScriptCase& c : cases)
        EXPECT_EQ(run(QString::fromUtf8(c.script)).toStdString(), std::string(c.transcript)) << c.script;
}

} // namespace

TEST_F(EngineSession, ControlOfFlowAndScopes) {
    const std::vector<ScriptCase> cases = {
        {"DECLARE @i int = 0, @s int = 0\nWHILE @i < 5\nBEGIN\n SET @i += 1\n IF @i = 2 CONTINUE\n"
         " IF @i = 4 BREAK\n SET @s += @i\nEND\nSELECT @s",
         "4"},
        {"IF 1 = 0 SELECT 'a' ELSE SELECT 'b'", "b"},
        {"IF NULL = NULL SELECT 'unknown is not true' ELSE SELECT 'else'", "else"},
        // A variable exists from its DECLARE on in the text, whether the DECLARE ran or not.
        {"IF 1 = 0 BEGIN DECLARE @x int = 5 END\nSELECT @x", "NULL"},
        // DECLARE in a loop does not reset the variable; its initializer assigns each time.
        {"DECLARE @n int = 0\nWHILE @n < 3 BEGIN DECLARE @keep int SET @keep = ISNULL(@keep, 0) + 1 SET @n "
         "+= 1 END\n"
         "SELECT @keep",
         "3"},
        {"SELECT 1\nRETURN\nSELECT 2", "1"},
        {"BEGIN SELECT 1 END\nBEGIN BEGIN SELECT 2 END END", "1|2"},
        {"WAITFOR DELAY '00:00:00.050'\nSELECT 'waited'", "waited"},
    };
    expectTranscripts(*this, cases, [this](const QString& s) { return run(s); });
}

TEST_F(EngineSession, VariablesAreCheckedBeforeAnythingRuns) {
    const std::vector<ScriptCase> cases = {
        {"PRINT 'first'\nSELECT @nope", "E137"},
        {"SET @x = 1\nDECLARE @x int", "E137"},
        {"DECLARE @a int\nSELECT 1\nDECLARE @A int", "E134"},
        {"SELECT * FROM @missing", "E1087"},
        // Dynamic SQL has a scope of its own: the outer variable is unknown there, the outer batch goes on.
        {"DECLARE @x int = 1\nEXEC('SELECT @x')\nSELECT 'after'", "E137|after"},
    };
    expectTranscripts(*this, cases, [this](const QString& s) { return run(s); });
    const RecordingOutput out = runOne(QStringLiteral("PRINT 'x'\nSELECT @undeclared"));
    ASSERT_EQ(out.messages.size(), 1u);
    EXPECT_EQ(out.messages[0].text, QStringLiteral("Must declare the scalar variable \"@undeclared\"."));
    EXPECT_EQ(out.messages[0].line, 2);
    EXPECT_EQ(out.messages[0].severity, 15);
}

TEST_F(EngineSession, SyntaxErrorRefusesTheWholeBatch) {
    const RecordingOutput out = runOne(QStringLiteral("PRINT 'never'\nSELECT 1 +"));
    ASSERT_FALSE(out.messages.empty());
    EXPECT_EQ(out.messages[0].severity, 15);
    EXPECT_TRUE(out.sets.empty());
    EXPECT_FALSE(out.transcript.contains(QStringLiteral("P:never")));
}

TEST_F(EngineSession, TryCatchAndErrorFunctions) {
    const std::vector<ScriptCase> cases = {
        {"DECLARE @v int\nBEGIN TRY\n SET @v = 1 / 0\n SELECT 'not reached'\nEND TRY\nBEGIN CATCH\n"
         " SELECT ERROR_NUMBER(), ERROR_SEVERITY(), ERROR_STATE(), ERROR_LINE()\nEND CATCH",
         "8134,16,1,3"},
        {"SELECT ERROR_NUMBER(), ERROR_MESSAGE()", "NULL,NULL"},
        {"BEGIN TRY RAISERROR('bad %d', 16, 3, 42) END TRY BEGIN CATCH SELECT ERROR_MESSAGE(), "
         "ERROR_NUMBER(), "
         "ERROR_STATE() END CATCH",
         "bad 42,50000,3"},
        {"BEGIN TRY\n BEGIN TRY THROW 50001, 'inner', 1 END TRY\n BEGIN CATCH THROW END CATCH\nEND TRY\n"
         "BEGIN CATCH SELECT ERROR_NUMBER(), ERROR_MESSAGE() END CATCH",
         "50001,inner"},
        // The CATCH block sees @@ERROR of the failed statement; after CATCH the functions are null again.
        {"BEGIN TRY RAISERROR('x', 16, 1) END TRY BEGIN CATCH SELECT @@ERROR END CATCH\nSELECT "
         "ERROR_NUMBER()",
         "50000|NULL"},
        // Severity 10 and below is a message, not an error: TRY does not catch it.
        {"BEGIN TRY RAISERROR('note', 10, 1) SELECT 'went on' END TRY BEGIN CATCH SELECT 'caught' END CATCH",
         "I50000:note|went on"},
        // A name resolution error in the TRY's own scope is not caught; from a lower level it is.
        {"BEGIN TRY EXEC('SELECT * FROM dbo.NoSuchTable') END TRY BEGIN CATCH SELECT ERROR_NUMBER() END "
         "CATCH",
         "208"},
    };
    expectTranscripts(*this, cases, [this](const QString& s) { return run(s); });
}

TEST_F(EngineSession, ThrowAndRaisError) {
    const std::vector<ScriptCase> cases = {
        {"THROW 50002, 'stop', 1\nSELECT 'after'", "E50002"},
        {"THROW 49999, 'low', 1", "E35100"},
        {"THROW", "E10704"},
        {"RAISERROR('note %s', 10, 1, 'x')\nSELECT 'after'", "I50000:note x|after"},
        {"RAISERROR('oops', 16, 1)\nSELECT @@ERROR", "E50000|50000"},
        {"RAISERROR('%5d|%-4s|%x|%X|%o|%u|%%', 10, 1, 42, 'ab', 255, 255, 8, -1)",
         "I50000:   42|ab  |ff|FF|10|4294967295|%"},
        {"RAISERROR('%s and %d', 10, 1)", "I50000:(null) and (null)"},
        {"RAISERROR('%d', 10, 1, 'text')", "E2786"},
        {"RAISERROR('too severe', 19, 1)", "E2754"},
    };
    expectTranscripts(*this, cases, [this](const QString& s) { return run(s); });
    const RecordingOutput out = runOne(QStringLiteral("RAISERROR('s', 12, 7)"));
    ASSERT_EQ(out.messages.size(), 1u);
    EXPECT_EQ(out.messages[0].severity, 12);
    EXPECT_EQ(out.messages[0].state, 7);
}

TEST_F(EngineSession, PrintIsMessageZero) {
    const RecordingOutput out = runOne(QStringLiteral("PRINT 'hello ' + CAST(5 AS varchar(2))"));
    ASSERT_EQ(out.messages.size(), 1u);
    EXPECT_EQ(out.messages[0].number, 0);
    EXPECT_EQ(out.messages[0].severity, 0);
    EXPECT_EQ(out.messages[0].state, 1);
    EXPECT_EQ(out.messages[0].text, QStringLiteral("hello 5"));
}

TEST_F(EngineSession, ErrorsEndTheStatementOrTheBatchAsOnTheServer) {
    const std::vector<ScriptCase> cases = {
        {"DECLARE @v int\nSET @v = 1 / 0\nSELECT 'after', @@ERROR", "E8134|after,8134"},
        {"DECLARE @v int\nSET @v = CONVERT(int, 'abc')\nSELECT 'after'", "E245"},
        {"EXEC dbo.NoSuchProcedure\nSELECT 'after'", "E2812|after"},
        {"SELECT * FROM dbo.NoSuchTable\nSELECT 'after'", "E208"},
        {"RAISERROR('e', 16, 1)\nIF @@ERROR <> 0 SELECT @@ERROR", "E50000|0"},
        {"GOTO somewhere", "E40000"},
    };
    expectTranscripts(*this, cases, [this](const QString& s) { return run(s); });
}

TEST_F(EngineSession, RowCountFollowsTheDocumentedRules) {
    const std::vector<ScriptCase> cases = {
        {"DECLARE @v int\nSET @v = 1\nSELECT @@ROWCOUNT", "1"},
        {"CREATE TABLE #r (a int)\nINSERT #r VALUES (1), (2), (3)\nSELECT @@ROWCOUNT", "3"},
        {"CREATE TABLE #q (a int)\nINSERT #q VALUES (1), (2)\nUPDATE #q SET a = a\nIF 1 = 1 SELECT "
         "@@ROWCOUNT",
         "0"},
        {"CREATE TABLE #w (a int)\nINSERT #w VALUES (1), (2)\nEXEC('UPDATE #w SET a = 0')\nSELECT @@ROWCOUNT",
         "2"},
        {"CREATE TABLE #b (a int)\nINSERT #b VALUES (1)\nBEGIN TRAN\nSELECT @@ROWCOUNT\nROLLBACK", "0"},
    };
    expectTranscripts(*this, cases, [this](const QString& s) { return run(s); });
}

TEST_F(EngineSession, TransactionsUndoForReal) {
    const std::vector<ScriptCase> cases = {
        {"CREATE TABLE #t (a int)\nBEGIN TRAN\nINSERT #t VALUES (1)\nROLLBACK\nSELECT COUNT(*) FROM #t", "0"},
        {"BEGIN TRAN\nBEGIN TRAN\nSELECT @@TRANCOUNT\nCOMMIT\nSELECT @@TRANCOUNT\nCOMMIT\nSELECT @@TRANCOUNT",
         "2|1|0"},
        {"BEGIN TRAN\nBEGIN TRAN\nROLLBACK\nSELECT @@TRANCOUNT", "0"},
        {"COMMIT", "E3902"},
        {"ROLLBACK", "E3903"},
        {"SAVE TRAN s", "E628"},
        {"CREATE TABLE #s (a int)\nBEGIN TRAN\nINSERT #s VALUES (1)\nSAVE TRAN p\nINSERT #s VALUES (2)\n"
         "ROLLBACK TRAN p\nCOMMIT\nSELECT COUNT(*) FROM #s",
         "1"},
        {"BEGIN TRAN\nROLLBACK TRAN nosuch\nSELECT @@TRANCOUNT\nROLLBACK", "E6401|1"},
        // XACT_ABORT: the error ends the batch and the transaction is rolled back.
        {"CREATE TABLE #x (a int)\nSET XACT_ABORT ON\nBEGIN TRAN\nINSERT #x VALUES (1)\nDECLARE @v int\n"
         "SET @v = 1 / 0\nSELECT 'not reached'\nGO\nSET XACT_ABORT OFF\nSELECT COUNT(*), @@TRANCOUNT FROM #x",
         "E8134|0,0"},
        // XACT_ABORT inside TRY: the transaction is doomed and only a rollback is allowed.
        {"SET XACT_ABORT ON\nBEGIN TRAN\nBEGIN TRY DECLARE @v int = 1 / 0 END TRY\nBEGIN CATCH SELECT "
         "XACT_STATE() "
         "END CATCH\nROLLBACK\nSET XACT_ABORT OFF",
         "-1"},
        {"SET IMPLICIT_TRANSACTIONS ON\nCREATE TABLE #i (a int)\nSELECT @@TRANCOUNT\nROLLBACK\n"
         "SET IMPLICIT_TRANSACTIONS OFF\nSELECT OBJECT_ID('tempdb..#i')",
         "1|NULL"},
    };
    expectTranscripts(*this, cases, [this](const QString& s) { return run(s); });
}

TEST_F(EngineSession, DynamicSql) {
    const std::vector<ScriptCase> cases = {
        {"EXEC('SELECT 1') SELECT 2", "1|2"},
        {"EXEC('EXEC(''SELECT @@NESTLEVEL'')')", "2"},
        {"DECLARE @n nvarchar(10) = N'7'\nEXEC('SELECT ' + @n + ' * 6')", "42"},
        {"DECLARE @out int\nEXEC sp_executesql N'SET @q = @p * 2', N'@p int, @q int OUTPUT', @p = 21, "
         "@q = @out OUTPUT\nSELECT @out",
         "42"},
        {"EXEC sp_executesql N'SELECT @a + @b', N'@a int, @b int', 1, 2", "3"},
        {"EXEC sp_executesql N'SELECT @a', N'@a int'", "E8178"},
        {"EXEC sp_executesql 'SELECT 1'", "E214"},
        {"CREATE TABLE #d (a int)\nEXEC('INSERT #d VALUES (5)')\nSELECT a FROM #d", "5"},
        {"EXEC('USE tempdb')\nSELECT DB_NAME()", "I5701:Changed database context to 'tempdb'.|master"},
        {"EXEC('SELECT 1 +')\nSELECT 'outer goes on'", "E102|outer goes on"},
    };
    expectTranscripts(*this, cases, [this](const QString& s) { return run(s); });
}

TEST_F(EngineSession, Procedures) {
    const std::vector<ScriptCase> cases = {
        {"CREATE PROCEDURE dbo.p_add @a int, @b int = 10, @s int OUTPUT AS\nBEGIN\n SET @s = @a + @b\n "
         "RETURN 7\nEND\n"
         "GO\nDECLARE @r int, @s int\nEXEC @r = dbo.p_add 1, @s = @s OUTPUT\nSELECT @r, @s",
         "7,11"},
        {"CREATE PROCEDURE dbo.p_zero AS SELECT @@NESTLEVEL\nGO\nDECLARE @r int = 5\nEXEC @r = "
         "dbo.p_zero\nSELECT @r",
         "1|0"},
        {"CREATE PROCEDURE dbo.p_req @a int AS SELECT @a\nGO\nEXEC dbo.p_req", "E201"},
        {"CREATE PROCEDURE dbo.p_opens AS BEGIN TRAN\nGO\nEXEC dbo.p_opens\nSELECT @@TRANCOUNT\nROLLBACK",
         "E266|1"},
        {"CREATE PROCEDURE dbo.p_rec AS EXEC dbo.p_rec\nGO\nEXEC dbo.p_rec\nSELECT 'not reached'", "E217"},
        {"CREATE PROCEDURE dbo.p_notout @a int AS SELECT 1\nGO\nDECLARE @x int\nEXEC dbo.p_notout @x OUTPUT",
         "E8162"},
        {"CREATE PROCEDURE dbo.p_print AS PRINT 'from proc'\nGO\ndbo.p_print", "P:from proc"},
    };
    expectTranscripts(*this, cases, [this](const QString& s) { return run(s); });
    run(QStringLiteral("CREATE PROCEDURE dbo.p_fails AS\nSELECT 1\nRAISERROR('inside', 16, 1)"));
    const RecordingOutput out = runOne(QStringLiteral("EXEC dbo.p_fails"));
    ASSERT_FALSE(out.messages.empty());
    EXPECT_EQ(out.messages.back().procName, QStringLiteral("p_fails"));
    EXPECT_EQ(out.messages.back().line, 3);
}

TEST_F(EngineSession, TempTablesSurviveUseAndOptionsAreChecked) {
    const std::vector<ScriptCase> cases = {
        {"CREATE TABLE #u (a int)\nINSERT #u VALUES (1)\nUSE tempdb\nSELECT a FROM #u\nUSE master",
         "I5701:Changed database context to 'tempdb'.|1|I5701:Changed database context to 'master'."},
        {"CREATE TABLE #n (a int)\nSET IDENTITY_INSERT #n ON", "E8106"},
        {"SET IDENTITY_INSERT dbo.NoSuchTable ON", "E1088"},
        {"CREATE TABLE #i1 (id int IDENTITY, a int)\nCREATE TABLE #i2 (id int IDENTITY)\n"
         "SET IDENTITY_INSERT #i1 ON\nSET IDENTITY_INSERT #i2 ON",
         "E8107"},
        {"SET ANSI_WARNINGS OFF", "E40000"},
        {"SET NOCOUNT ON\nSELECT @@OPTIONS & 512\nSET NOCOUNT OFF", "512"},
        {"USE NoSuchDatabase", "E911"},
        {"SELECT SERVERPROPERTY('ProductVersion'), USER_NAME(), XACT_STATE(), @@MAX_PRECISION",
         "15.0.2000.5,dbo,0,38"},
    };
    expectTranscripts(*this, cases, [this](const QString& s) { return run(s); });
}

TEST_F(EngineSession, AttentionStopsAnEndlessLoop) {
    RecordingOutput out;
    out.cancelAfterMessages = 3;
    EXPECT_FALSE(FSession.executeBatch(QStringLiteral("WHILE 1 = 1 PRINT 'x'"), out));
    EXPECT_EQ(out.messages.size(), 3u);
}
