// 10,000 statements drawn at random from a grammar of the T-SQL the engine knows (and some it
// does not), run one after another on one session: whatever they do, every batch ends, the session keeps
// answering and the server's process lives on. Loops are bounded by a client time-out, as on the
// server.
#include "InterpreterTestSupport.h"

#include <QElapsedTimer>
#include <random>

using namespace sqlstandin;
using namespace sqlstandin::test;

namespace {

class Grammar {
public:
    explicit Grammar(unsigned seed) : FRandom(seed) {}

    QString statement() {
        switch (pick(18)) {
        case 0:
            return QStringLiteral("SELECT %1, %2").arg(expr(0), expr(0));
        case 1:
            return QStringLiteral("SELECT %1 FROM %2 WHERE %3").arg(expr(0), table(), condition(0));
        case 2:
            return QStringLiteral("INSERT INTO %1 VALUES (%2, %3, %4)")
                .arg(table(), expr(1), expr(1), expr(1));
        case 3:
            return QStringLiteral("UPDATE %1 SET %2 = %3 WHERE %4")
                .arg(table(), column(), expr(0), condition(0));
        case 4:
            return QStringLiteral("DELETE FROM %1 WHERE %2").arg(table(), condition(0));
        case 5:
            return QStringLiteral("SET @v = %1").arg(expr(0));
        case 6:
            return QStringLiteral("IF %1 PRINT %2 ELSE PRINT %3").arg(condition(0), expr(1), expr(1));
        case 7:
            return QStringLiteral("WHILE %1 BEGIN SET @v = ISNULL(@v, 0) + 1 IF @v > 50 BREAK END")
                .arg(expr(0));
        case 8:
            return pickOf({"BEGIN TRAN", "COMMIT", "ROLLBACK", "SAVE TRAN s1", "ROLLBACK TRAN s1",
                           "SET XACT_ABORT ON", "SET XACT_ABORT OFF", "SET NOCOUNT ON",
                           "SET IDENTITY_INSERT t1 ON"});
        case 9:
            return QStringLiteral("SET @s = %1 EXEC('SELECT ' + @s)").arg(quoted(expr(1)));
        case 10:
            return QStringLiteral(
                       "BEGIN TRY SELECT %1 END TRY BEGIN CATCH SELECT ERROR_NUMBER(), ERROR_MESSAGE() "
                       "END CATCH")
                .arg(expr(0));
        case 11:
            return QStringLiteral("CREATE TABLE #t%1 (a int, b varchar(10))").arg(pick(5));
        case 12:
            return QStringLiteral("DROP TABLE #t%1").arg(pick(5));
        case 13:
            return QStringLiteral("TRUNCATE TABLE %1").arg(table());
        case 14:
            return QStringLiteral("EXEC sp_executesql N'SELECT @p + 1', N'@p int', @p = %1").arg(expr(1));
        case 15:
            return QStringLiteral("RAISERROR('r %%d', %1, 1, %2)").arg(pick(20)).arg(pick(100));
        case 16:
            return QStringLiteral("INSERT INTO @tv SELECT TOP (%1) a FROM %2 ORDER BY %3")
                .arg(pick(4))
                .arg(table(), column());
        default: {
            // Token soup: the parser must refuse it with an error, never fall over.
            QStringList words;
            const int n = 1 + pick(12);
            for (int i = 0; i < n; ++i)
                words << pickOf({"SELECT", "FROM", "(",  ")", ",",  "@v", "'x", "[a", "BEGIN", "END",
                                 "CASE",   "WHEN", "1",  "+", "*",  "/",  "N'", "--", "/*",    ";",
                                 "EXEC",   "GO",   "0x", "$", "@@", "::", "=",  "IF", "ELSE"});
            return words.join(u' ');
        }
        }
    }

private:
    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(FRandom); }
    QString pickOf(std::initializer_list<const char*> options) {
        const int i = pick(int(options.size()));
        return QString::fromLatin1(*(options.begin() + i));
    }
    QString table() { return pickOf({"t1", "t2", "#t0", "#t1", "@tv", "nosuch", "sys.tables", "dbo.t1"}); }
    QString column() { return pickOf({"a", "b", "c", "nosuch", "name"}); }
    static QString quoted(const QString& e) { return QStringLiteral("CAST(%1 AS varchar(50))").arg(e); }
    QString condition(int depth) {
        switch (pick(depth > 2 ? 3 : 5)) {
        case 0:
            return QStringLiteral("%1 %2 %3")
                .arg(expr(depth + 1), pickOf({"=", "<>", "<", ">=", "LIKE"}), expr(depth + 1));
        case 1:
            return QStringLiteral("%1 IS %2NULL").arg(expr(depth + 1), pickOf({"", "NOT "}));
        case 2:
            return QStringLiteral("EXISTS (SELECT 1 FROM %1 WHERE %2)").arg(table(), condition(depth + 1));
        case 3:
            return QStringLiteral("(%1 %2 %3)")
                .arg(condition(depth + 1), pickOf({"AND", "OR"}), condition(depth + 1));
        default:
            return QStringLiteral("NOT %1 IN (%2, %3)")
                .arg(expr(depth + 1), expr(depth + 1), expr(depth + 1));
        }
    }
    QString expr(int depth) {
        const int limit = depth > 3 ? 3 : 9;
        switch (pick(limit)) {
        case 0:
            return pickOf({"1", "0", "-7", "2147483647", "'x'", "N'\u00e9'", "NULL", "1.5", "0x1F", "$3",
                           "'20240101'", "1e308", "''"});
        case 1:
            return column();
        case 2:
            return pickOf({"@v", "@@ROWCOUNT", "@@ERROR", "@@TRANCOUNT", "@undeclared"});
        case 3:
            return QStringLiteral("(%1 %2 %3)")
                .arg(expr(depth + 1), pickOf({"+", "-", "*", "/", "%", "=", "<", "LIKE", "AND", "OR"}),
                     expr(depth + 1));
        case 4:
            return QStringLiteral("%1(%2)").arg(pickOf({"LEN", "UPPER", "ABS", "QUOTENAME", "YEAR"}),
                                                expr(depth + 1));
        case 5:
            return QStringLiteral("CAST(%1 AS %2)")
                .arg(expr(depth + 1), pickOf({"int", "varchar(5)", "datetime", "money"}));
        case 6:
            return QStringLiteral("(SELECT TOP 1 %1 FROM %2)").arg(column(), table());
        case 7:
            return QStringLiteral("CASE WHEN %1 THEN %2 ELSE %3 END")
                .arg(expr(depth + 1), expr(depth + 1), expr(depth + 1));
        default:
            return QStringLiteral("ISNULL(%1, %2)").arg(expr(depth + 1), expr(depth + 1));
        }
    }
    std::mt19937 FRandom;
};

// Cancels a batch that runs longer than a client would wait.
class TimedOutput : public RecordingOutput {
public:
    TimedOutput() { FTimer.start(); }
    bool cancelled() override { return FTimer.elapsed() > 2000; }

private:
    QElapsedTimer FTimer;
};

} // namespace

TEST_F(EngineSession, TenThousandRandomStatementsNeverEndTheServer) {
    run(QStringLiteral("CREATE TABLE t1 (a int, b varchar(10), c datetime)\nCREATE TABLE t2 (a int, b "
                       "nvarchar(20), c money)"));
    Grammar grammar(20261216);
    int errors = 0, answers = 0;
    QElapsedTimer timer;
    timer.start();
    // One statement a batch, so that a syntax error refuses only its own statement.
    for (int i = 0; i < 10000; ++i) {
        TimedOutput out;
        FSession.executeBatch(QStringLiteral("DECLARE @v int, @s nvarchar(200), @tv TABLE (a int)\n") +
                                  grammar.statement(),
                              out);
        for (const ServerMessage& m : out.messages)
            errors += m.severity > 10 ? 1 : 0;
        answers += int(out.sets.size());
    }
    printf("10000 random statements in %lld ms: %d result sets, %d errors\n", qint64(timer.elapsed()),
           answers, errors);
    // The generator reached both the engine's answers and its refusals (random types mix badly, so
    // most statements end in a conversion, name or syntax error, as they would on the server).
    EXPECT_GT(answers, 200);
    EXPECT_GT(errors, 1000);
    EXPECT_EQ(run(QStringLiteral("IF @@TRANCOUNT > 0 ROLLBACK\nSELECT 1")), QStringLiteral("1"));
}
