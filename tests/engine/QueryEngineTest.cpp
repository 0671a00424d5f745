// The query engine against SQL Server's documented behaviour: values and types of expressions on
// both evaluation paths, name resolution errors, the assigning SELECT, identity, OUTPUT with
// triggers, foreign keys, and statement atomicity.
#include "QueryEngineFixture.h"

#include <QElapsedTimer>
#include <sqlite3.h>

using namespace sqlstandin;
using namespace sqlstandin::test;
using namespace sqlstandin::test::build;
using B = ast::BinaryOp;

namespace {

// The value of one expression through a compiled SELECT (the path every query takes).
QVariant selected(QueryEngineTest& t, TestContext& ctx, ast::ExprPtr e, Column* column = nullptr) {
    Spec spec;
    spec.items.push_back(item(std::move(e)));
    ctx.output.sets.clear();
    executeQueryStatement(ctx, *select(std::move(spec)));
    if (column)
        *column = ctx.output.sets.back().columns[0];
    (void)t;
    return ctx.output.sets.back().rows.at(0).at(0);
}

int errorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const SqlError& e) {
        return e.message().number;
    }
    return 0;
}

} // namespace

TEST_F(QueryEngineTest, StringComparisonIgnoresCaseAndTrailingBlanksLiteralToLiteralToo) {
    struct Case {
        const char* left;
        const char* right;
        B op;
        bool expected;
    };
    const Case cases[] = {
        {"abc", "ABC  ", B::Equal, true}, {"abc", "abd", B::Less, true},  {"a ", "A", B::NotEqual, false},
        {"B", "a", B::Greater, true},     {"abc", "ab", B::Equal, false},
    };
    for (const Case& c : cases) {
        const QString what =
            QStringLiteral("'%1' vs '%2'").arg(QLatin1String(c.left), QLatin1String(c.right));
        // The interpreter's direct path...
        const auto direct =
            evaluateCondition(*ctx, *bin(c.op, str(QLatin1String(c.left)), str(QLatin1String(c.right))));
        ASSERT_TRUE(direct.has_value()) << what.toStdString();
        EXPECT_EQ(*direct, c.expected) << what.toStdString();
        // ...and the compiled one agree.
        Spec spec;
        spec.items.push_back(item(num(1)));
        spec.where = bin(c.op, str(QLatin1String(c.left)), str(QLatin1String(c.right)));
        ctx->output.sets.clear();
        executeQueryStatement(*ctx, *select(std::move(spec)));
        EXPECT_EQ(ctx->output.sets.back().rows.size(), c.expected ? 1u : 0u) << what.toStdString();
    }
}

TEST_F(QueryEngineTest, LikeWithCharacterRangeMatches) {
    struct Case {
        const char* value;
        const char* pattern;
        bool expected;
    };
    const Case cases[] = {{"abc", "[a-b]%", true}, {"bcd", "[a-b]%", true}, {"cde", "[a-b]%", false},
                          {"ABC", "a%", true},     {"x_y", "x[_]y", true},  {"xzy", "x[_]y", false}};
    for (const Case& c : cases) {
        const auto r =
            evaluateCondition(*ctx, *like(str(QLatin1String(c.value)), str(QLatin1String(c.pattern))));
        ASSERT_TRUE(r.has_value());
        EXPECT_EQ(*r, c.expected) << c.value << " LIKE " << c.pattern;
    }
}

TEST_F(QueryEngineTest, ExpressionValuesAndTypesAsTheServerGivesThem) {
    Column column;
    EXPECT_EQ(selected(*this, *ctx, bin(B::Divide, num(7), num(2)), &column), QVariant(qint64(3)));
    EXPECT_EQ(column.type, SqlType::Int);
    EXPECT_EQ(selected(*this, *ctx, bin(B::Add, str(QStringLiteral("4")), num(2)), &column),
              QVariant(qint64(6)));
    EXPECT_EQ(column.type, SqlType::Int);
    EXPECT_EQ(selected(*this, *ctx, bin(B::Add, str(QStringLiteral("a")), str(QStringLiteral("bc"), true)),
                       &column),
              QVariant(QStringLiteral("abc")));
    EXPECT_EQ(column.type, SqlType::NVarChar);
    EXPECT_EQ(column.maxChars, 3);
    EXPECT_EQ(selected(*this, *ctx, dec(QStringLiteral("1.50")), &column).toDouble(), 1.5);
    EXPECT_EQ(column.type, SqlType::Decimal);
    EXPECT_EQ(column.precision, 3);
    EXPECT_EQ(column.scale, 2);
    EXPECT_EQ(
        selected(*this, *ctx, fn(QStringLiteral("isnull"), list(null(), str(QStringLiteral("x")))), &column),
        QVariant(QStringLiteral("x")));
    EXPECT_TRUE(selected(*this, *ctx, null(), &column).isNull());
    EXPECT_EQ(column.type, SqlType::Int); // SELECT NULL is an int column
    EXPECT_EQ(selected(*this, *ctx, cast(num(5), QStringLiteral("bigint")), &column), QVariant(qint64(5)));
    EXPECT_EQ(column.type, SqlType::BigInt);
}

TEST_F(QueryEngineTest, DivisionByZeroRaises8134OnBothPaths) {
    EXPECT_EQ(errorOf([&] { evaluateScalar(*ctx, *bin(B::Divide, num(1), num(0))); }), 8134);
    EXPECT_EQ(errorOf([&] { selected(*this, *ctx, bin(B::Modulo, num(1), num(0))); }), 8134);
}

TEST_F(QueryEngineTest, ResultColumnNamesAreAliasColumnOrEmpty) {
    makeTable(QStringLiteral("Item"), {{QStringLiteral("name"), QStringLiteral("varchar(20)")}});
    Spec spec;
    spec.items.push_back(item(col(QStringLiteral("name"))));
    spec.items.push_back(item(col(QStringLiteral("id")), QStringLiteral("key")));
    spec.items.push_back(item(bin(B::Add, col(QStringLiteral("id")), num(1))));
    spec.from.push_back(table(QStringLiteral("Item")));
    ASSERT_EQ(run(*select(std::move(spec))), 0);
    const auto& cols = ctx->output.sets.back().columns;
    ASSERT_EQ(cols.size(), 3u);
    EXPECT_EQ(cols[0].name, QStringLiteral("name"));
    EXPECT_EQ(cols[0].maxChars, 20);
    EXPECT_EQ(cols[1].name, QStringLiteral("key"));
    EXPECT_EQ(cols[2].name, QString());
}

TEST_F(QueryEngineTest, NameResolutionErrors) {
    makeTable(QStringLiteral("A"), {{QStringLiteral("x"), QStringLiteral("int")}});
    makeTable(QStringLiteral("B"), {{QStringLiteral("x"), QStringLiteral("int")}});
    auto twoTables = [&](ast::ExprPtr e) {
        Spec spec;
        spec.items.push_back(item(std::move(e)));
        spec.from.push_back(table(QStringLiteral("A")));
        spec.from.push_back(table(QStringLiteral("B"), QStringLiteral("q")));
        return run(*select(std::move(spec)));
    };
    EXPECT_EQ(twoTables(col(QStringLiteral("x"))), 209);
    EXPECT_EQ(twoTables(col(QStringLiteral("nope"))), 207);
    EXPECT_EQ(twoTables(col(QStringLiteral("B"), QStringLiteral("x"))), 4104); // the alias hides the name
    EXPECT_EQ(twoTables(col(QStringLiteral("Q"), QStringLiteral("x"))), 0);    // names ignore case
    EXPECT_EQ(twoTables(col(QStringLiteral("A"), QStringLiteral("nope"))), 207);
    Spec missing;
    missing.items.push_back(star());
    missing.from.push_back(table(QStringLiteral("Nowhere")));
    EXPECT_EQ(run(*select(std::move(missing))), 208);
}

TEST_F(QueryEngineTest, ScalarSubqueryWithTwoRowsRaises512) {
    makeTable(QStringLiteral("T"), {});
    sqlite(QStringLiteral("INSERT INTO \"T\" VALUES (1), (2)"));
    auto sub = [&](ast::ExprPtr where) {
        Spec inner;
        inner.items.push_back(item(col(QStringLiteral("id"))));
        inner.from.push_back(table(QStringLiteral("T")));
        inner.where = std::move(where);
        return subquery(query(std::move(inner)));
    };
    EXPECT_EQ(errorOf([&] { evaluateScalar(*ctx, *sub(nullptr)); }), 512);
    EXPECT_EQ(evaluateScalar(*ctx, *sub(bin(B::Equal, col(QStringLiteral("id")), num(2)))).toInt(), 2);
    EXPECT_TRUE(evaluateScalar(*ctx, *sub(bin(B::Equal, col(QStringLiteral("id")), num(9)))).isNull());
}

TEST_F(QueryEngineTest, AssigningSelectConcatenatesRowByRowInOrder) {
    makeTable(QStringLiteral("Col"), {{QStringLiteral("name"), QStringLiteral("varchar(10)")}});
    sqlite(QStringLiteral("INSERT INTO \"Col\" VALUES (1, 'b'), (2, 'c'), (3, 'a')"));
    ctx->declare(QStringLiteral("@c"), TypeSpec(TypeId::VarChar, 100));
    // SELECT @c = COALESCE(@c + ', ', '') + name FROM Col ORDER BY name
    auto concat = [&](ast::ExprPtr where) {
        Spec spec;
        spec.items.push_back(assign(
            QStringLiteral("@c"),
            bin(B::Add,
                fn(QStringLiteral("coalesce"),
                   list(bin(B::Add, var(QStringLiteral("@c")), str(QStringLiteral(", "))), str(QString()))),
                col(QStringLiteral("name")))));
        spec.from.push_back(table(QStringLiteral("Col")));
        spec.where = std::move(where);
        std::vector<ast::OrderItem> order;
        order.push_back(orderBy(col(QStringLiteral("name"))));
        return select(std::move(spec), std::move(order));
    };
    ASSERT_EQ(run(*concat(nullptr)), 0);
    EXPECT_EQ(ctx->variable(QStringLiteral("@c"))->value.value(), QVariant(QStringLiteral("a, b, c")));
    EXPECT_TRUE(ctx->output.sets.empty()); // an assigning SELECT sends no result set
    EXPECT_EQ(ctx->output.counts.back(), 3u);
    // No row: the variable keeps its value.
    ASSERT_EQ(run(*concat(bin(B::Equal, col(QStringLiteral("id")), num(99)))), 0);
    EXPECT_EQ(ctx->variable(QStringLiteral("@c"))->value.value(), QVariant(QStringLiteral("a, b, c")));
}

TEST_F(QueryEngineTest, IdentityRules) {
    makeTable(QStringLiteral("Inv"), {{QStringLiteral("note"), QStringLiteral("varchar(10)")}}, true);
    EXPECT_EQ(run(*insertValues(QStringLiteral("Inv"), {QStringLiteral("id"), QStringLiteral("note")},
                                [] {
                                    std::vector<std::vector<ast::ExprPtr>> rows;
                                    rows.push_back(row(num(5), str(QStringLiteral("x"))));
                                    return rows;
                                }())),
              544);
    ASSERT_EQ(run(*insertValues(QStringLiteral("Inv"), {QStringLiteral("note")},
                                [] {
                                    std::vector<std::vector<ast::ExprPtr>> rows;
                                    rows.push_back(row(str(QStringLiteral("a"))));
                                    rows.push_back(row(str(QStringLiteral("b"))));
                                    return rows;
                                }())),
              0);
    EXPECT_EQ(ctx->output.counts.back(), 2u);
    EXPECT_EQ(ctx->scopeIdentity(), std::optional<qint64>(2));
    EXPECT_EQ(FSession->state().lastIdentity, std::optional<qint64>(2));

    auto& ii = FSession->state().identityInsert;
    ii.database = QStringLiteral("shop");
    ii.table = QStringLiteral("Inv");
    // With IDENTITY_INSERT on, a column list is required...
    EXPECT_EQ(run(*insertValues(QStringLiteral("Inv"), {},
                                [] {
                                    std::vector<std::vector<ast::ExprPtr>> rows;
                                    rows.push_back(row(num(10), str(QStringLiteral("c"))));
                                    return rows;
                                }())),
              545);
    // ...and an explicit value moves the next generated one past it.
    ASSERT_EQ(run(*insertValues(QStringLiteral("Inv"), {QStringLiteral("id"), QStringLiteral("note")},
                                [] {
                                    std::vector<std::vector<ast::ExprPtr>> rows;
                                    rows.push_back(row(num(10), str(QStringLiteral("c"))));
                                    return rows;
                                }())),
              0);
    EXPECT_EQ(ctx->scopeIdentity(), std::optional<qint64>(10));
    ii = {};
    ASSERT_EQ(run(*insertValues(QStringLiteral("Inv"), {QStringLiteral("note")},
                                [] {
                                    std::vector<std::vector<ast::ExprPtr>> rows;
                                    rows.push_back(row(str(QStringLiteral("d"))));
                                    return rows;
                                }())),
              0);
    EXPECT_EQ(ctx->scopeIdentity(), std::optional<qint64>(11));
}

TEST_F(QueryEngineTest, OutputInsertedOnTableWithEnabledTriggerRaises334) {
    TableInfo t = makeTable(QStringLiteral("Audited"), {{QStringLiteral("v"), QStringLiteral("int")}});
    auto insertWithOutput = [&] {
        auto s = insertValues(QStringLiteral("Audited"), {QStringLiteral("id"), QStringLiteral("v")}, [] {
            std::vector<std::vector<ast::ExprPtr>> rows;
            rows.push_back(row(num(1), num(7)));
            return rows;
        }());
        s->output = outputInserted(QStringLiteral("v"));
        return s;
    };
    // Without a trigger OUTPUT sends the inserted rows.
    ASSERT_EQ(run(*insertWithOutput()), 0) << lastError.toStdString();
    ASSERT_EQ(ctx->output.sets.size(), 1u);
    EXPECT_EQ(ctx->output.sets[0].rows.at(0).at(0), QVariant(qint64(7)));

    TriggerInfo trigger;
    trigger.name = QStringLiteral("trAudit");
    trigger.onInsert = true;
    declaredTable(QStringLiteral("Audited")).triggers.push_back(trigger);
    EXPECT_EQ(run(*insertWithOutput()), 334);
    EXPECT_EQ(sqliteValue(QStringLiteral("SELECT count(*) FROM \"Audited\"")).toInt(), 1);

    declaredTable(QStringLiteral("Audited")).triggers.back().enabled = false;
    EXPECT_EQ(run(*insertWithOutput()), 0);
}

TEST_F(QueryEngineTest, AfterTriggerSeesInsertedRowsOncePerStatementEvenWithNone) {
    makeTable(QStringLiteral("Log"), {{QStringLiteral("v"), QStringLiteral("int")}});
    TriggerInfo trigger;
    trigger.name = QStringLiteral("trLog");
    trigger.onDelete = true;
    declaredTable(QStringLiteral("Log")).triggers.push_back(trigger);
    sqlite(QStringLiteral("INSERT INTO \"Log\" VALUES (1, 10), (2, 20), (3, 30)"));
    std::vector<qint64> seen;
    ctx->onTrigger = [&](const TriggerInfo&, const TableInfo&, const QString&, const QString& deleted) {
        seen.push_back(sqliteValue(QStringLiteral("SELECT count(*) FROM %1").arg(deleted)).toLongLong());
    };
    ASSERT_EQ(run(*deleteWhere(QStringLiteral("Log"), bin(B::Greater, col(QStringLiteral("v")), num(15)))),
              0);
    ASSERT_EQ(run(*deleteWhere(QStringLiteral("Log"), bin(B::Greater, col(QStringLiteral("v")), num(99)))),
              0);
    EXPECT_EQ(seen, (std::vector<qint64>{2, 0}));
    EXPECT_EQ(ctx->output.counts, (std::vector<std::uint64_t>{2, 0}));
}

TEST_F(QueryEngineTest, ForeignKeyConflictsRaise547UnlessNotChecked) {
    makeTable(QStringLiteral("Parent"), {});
    makeTable(QStringLiteral("Child"), {{QStringLiteral("parentId"), QStringLiteral("int")}});
    sqlite(QStringLiteral("INSERT INTO \"Parent\" VALUES (1)"));
    ForeignKeyInfo fk;
    fk.name = QStringLiteral("FK_Child_Parent");
    fk.database = fk.refDatabase = QStringLiteral("shop");
    fk.schema = fk.refSchema = QStringLiteral("dbo");
    fk.table = QStringLiteral("Child");
    fk.columns = {QStringLiteral("parentId")};
    fk.refTable = QStringLiteral("Parent");
    fk.refColumns = {QStringLiteral("id")};
    declaredTable(QStringLiteral("Child")).foreignKeys.push_back(fk);
    declaredTable(QStringLiteral("Parent")).referencedBy.push_back(fk);
    auto insertChild = [&](qint64 id, qint64 parent) {
        return insertValues(QStringLiteral("Child"), {QStringLiteral("id"), QStringLiteral("parentId")}, [&] {
            std::vector<std::vector<ast::ExprPtr>> rows;
            rows.push_back(row(num(id), num(parent)));
            return rows;
        }());
    };
    EXPECT_EQ(run(*insertChild(1, 1)), 0);
    try {
        executeQueryStatement(*ctx, *insertChild(2, 9));
        FAIL() << "a missing parent must be refused";
    } catch (const SqlError& e) {
        EXPECT_EQ(e.message().number, 547);
        EXPECT_EQ(
            e.message().text,
            QStringLiteral(
                "The INSERT statement conflicted with the FOREIGN KEY constraint \"FK_Child_Parent\". The "
                "conflict occurred in database \"shop\", table \"dbo.Parent\", column 'id'."));
    }
    EXPECT_EQ(run(*deleteWhere(QStringLiteral("Parent"), bin(B::Equal, col(QStringLiteral("id")), num(1)))),
              547);
    EXPECT_EQ(sqliteValue(QStringLiteral("SELECT count(*) FROM \"Parent\"")).toInt(), 1);

    // NOCHECK CONSTRAINT: the key is not enforced.
    declaredTable(QStringLiteral("Child")).foreignKeys.back().enabled = false;
    declaredTable(QStringLiteral("Parent")).referencedBy.back().enabled = false;
    EXPECT_EQ(run(*insertChild(3, 9)), 0);
    EXPECT_EQ(run(*deleteWhere(QStringLiteral("Parent"), bin(B::Equal, col(QStringLiteral("id")), num(1)))),
              0);
}

TEST_F(QueryEngineTest, OnDeleteCascadeRemovesChildren) {
    makeTable(QStringLiteral("P"), {});
    makeTable(QStringLiteral("C"), {{QStringLiteral("pid"), QStringLiteral("int")}});
    sqlite(QStringLiteral("INSERT INTO \"P\" VALUES (1), (2)"));
    sqlite(QStringLiteral("INSERT INTO \"C\" VALUES (1, 1), (2, 1), (3, 2)"));
    ForeignKeyInfo fk;
    fk.name = QStringLiteral("FK_C_P");
    fk.database = fk.refDatabase = QStringLiteral("shop");
    fk.schema = fk.refSchema = QStringLiteral("dbo");
    fk.table = QStringLiteral("C");
    fk.columns = {QStringLiteral("pid")};
    fk.refTable = QStringLiteral("P");
    fk.refColumns = {QStringLiteral("id")};
    fk.onDelete = ast::ReferentialAction::Cascade;
    declaredTable(QStringLiteral("P")).referencedBy.push_back(fk);
    ASSERT_EQ(run(*deleteWhere(QStringLiteral("P"), bin(B::Equal, col(QStringLiteral("id")), num(1)))), 0);
    EXPECT_EQ(sqliteValue(QStringLiteral("SELECT group_concat(id) FROM \"C\"")).toString(),
              QStringLiteral("3"));
}

TEST_F(QueryEngineTest, FailedStatementInsideOpenTransactionUndoesOnlyItself) {
    makeTable(QStringLiteral("Acc"), {{QStringLiteral("name"), QStringLiteral("varchar(5) not null")}});
    sqlite(QStringLiteral("BEGIN"));
    ASSERT_EQ(run(*insertValues(QStringLiteral("Acc"), {QStringLiteral("id"), QStringLiteral("name")},
                                [] {
                                    std::vector<std::vector<ast::ExprPtr>> rows;
                                    rows.push_back(row(num(1), str(QStringLiteral("ok"))));
                                    return rows;
                                }())),
              0);
    // Second row has a NULL for a NOT NULL column: the whole statement fails (515), its first row too.
    EXPECT_EQ(run(*insertValues(QStringLiteral("Acc"), {QStringLiteral("id"), QStringLiteral("name")},
                                [] {
                                    std::vector<std::vector<ast::ExprPtr>> rows;
                                    rows.push_back(row(num(2), str(QStringLiteral("fine"))));
                                    rows.push_back(row(num(3), null()));
                                    return rows;
                                }())),
              515);
    // Too long for varchar(5): 8152, nothing stored.
    EXPECT_EQ(run(*updateSet(QStringLiteral("Acc"), QStringLiteral("name"), str(QStringLiteral("toolong")))),
              8152);
    EXPECT_EQ(sqlite3_get_autocommit(FSession->db()), 0) << "the transaction must stay open";
    EXPECT_EQ(sqliteValue(QStringLiteral("SELECT group_concat(id || name) FROM \"Acc\"")).toString(),
              QStringLiteral("1ok"));
    sqlite(QStringLiteral("ROLLBACK"));
}

TEST_F(QueryEngineTest, CatalogViewsAreReadOnly) {
    makeTable(QStringLiteral("objects"), {});
    declaredTable(QStringLiteral("objects")).kind = TableInfo::Kind::CatalogView;
    declaredTable(QStringLiteral("objects")).readOnly = true;
    EXPECT_EQ(run(*deleteWhere(QStringLiteral("objects"), nullptr)), 259);
}

// Measures rather than asserts tight limits: the machine is shared. The bounds are generous
// multiples of what the design targets (a 10,000-iteration loop well under a second; a copy
// between tables as one SQLite statement).
TEST_F(QueryEngineTest, LoopOfScalarEvaluationsAndTableCopyAreFast) {
    ctx->declare(QStringLiteral("@i"), TypeSpec(TypeId::Int), SqlValue::ofInt(0));
    const auto condition = bin(B::Less, var(QStringLiteral("@i")), num(10000));
    const auto step = bin(B::Add, var(QStringLiteral("@i")), num(1));
    QElapsedTimer timer;
    timer.start();
    while (evaluateCondition(*ctx, *condition).value_or(false))
        ctx->variable(QStringLiteral("@i"))->value = evaluateScalar(*ctx, *step);
    const qint64 loopMs = timer.elapsed();
    EXPECT_EQ(ctx->variable(QStringLiteral("@i"))->value.toInt(), 10000);
    std::cout << "[ measure ] WHILE of 10,000 iterations: " << loopMs << " ms\n";
    EXPECT_LT(loopMs, 2000);

    makeTable(QStringLiteral("Src"),
              {{QStringLiteral("name"), QStringLiteral("nvarchar(40)")},
               {QStringLiteral("amount"), QStringLiteral("money")}},
              true);
    makeTable(QStringLiteral("Dst"),
              {{QStringLiteral("name"), QStringLiteral("nvarchar(40)")},
               {QStringLiteral("amount"), QStringLiteral("money")}},
              true);
    sqlite(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 100000) "
                          "INSERT INTO \"Src\" SELECT i, 'name ' || i, i * 1.25 FROM n"));
    auto& ii = FSession->state().identityInsert;
    ii.table = QStringLiteral("Dst");
    Spec spec;
    for (const char* c : {"id", "name", "amount"})
        spec.items.push_back(item(col(QLatin1String(c))));
    spec.from.push_back(table(QStringLiteral("Src")));
    timer.restart();
    ASSERT_EQ(run(*insertSelect(QStringLiteral("Dst"),
                                {QStringLiteral("id"), QStringLiteral("name"), QStringLiteral("amount")},
                                query(std::move(spec)))),
              0);
    const qint64 copyMs = qMax<qint64>(1, timer.elapsed());
    std::cout << "[ measure ] INSERT ... SELECT of 100,000 rows: " << copyMs << " ms ("
              << 100000 * 1000 / copyMs << " rows/s)\n";
    EXPECT_EQ(ctx->output.counts.back(), 100000u);
    EXPECT_EQ(sqliteValue(QStringLiteral("SELECT max(id) FROM \"Dst\"")).toLongLong(), 100000);
    EXPECT_LT(copyMs, 20000);
}
