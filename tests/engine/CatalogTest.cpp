// The catalog against the sample database: name resolution, catalog views of another database,
// identity values, foreign key rules of TRUNCATE and DROP, NOCHECK flags, OBJECTPROPERTY and
// sp_MSforeachtable. Expected values are SQL Server's documented behaviour.
#include "CatalogTestSupport.h"

#include "engine/Schema.h"
#include "engine/SystemProcedures.h"

using namespace sqlstandin;
using namespace sqlstandin::test;

namespace {

class CatalogTest : public CatalogFixture {
protected:
    QStringList values(const TableInfo& view, const QString& column, const QString& where = {}) {
        QStringList out;
        for (const QVariantList& r :
             rows(QStringLiteral("SELECT %1 FROM %2%3")
                      .arg(column, view.sqliteName,
                           where.isEmpty() ? QString() : QStringLiteral(" WHERE ") + where)))
            out << r[0].toString();
        return out;
    }
    void run(const ast::Stmt& s) { executeSchemaStatement(ctx, s); }
    // A table T (ID int IDENTITY(seed, 1) PRIMARY KEY, v int) in the sample database.
    void makeIdentityTable(qint64 seed = 1) {
        auto s = createTable(QStringLiteral("T"), {});
        s->columns.push_back(identityColumn(QStringLiteral("ID"), seed));
        s->columns.push_back(column(QStringLiteral("v"), QStringLiteral("int")));
        run(*s);
    }
    QVariant lastValue() {
        const TableInfo v = resolveTable(ctx, name(QStringLiteral("sys.identity_columns")));
        return scalar(
            QStringLiteral("SELECT last_value FROM %1 WHERE name = 'ID' AND object_id = ?").arg(v.sqliteName),
            {resolveTable(ctx, name(QStringLiteral("T"))).objectId});
    }
    qint64 insertRow() {
        batch(QStringLiteral("INSERT INTO T (v) VALUES (7)"));
        return scalar(QStringLiteral("SELECT max(ID) FROM %1").arg(qualified(QStringLiteral("T"))))
            .toLongLong();
    }
};

TEST_F(CatalogTest, CatalogViewsReadTheDatabaseTheNameSays) {
    auto s = createTable(QStringLiteral("probe.dbo.Only"), {});
    s->columns.push_back(column(QStringLiteral("a"), QStringLiteral("nvarchar"), {QStringLiteral("20")}));
    run(*s);

    const QStringList probeTables =
        values(resolveTable(ctx, name(QStringLiteral("probe.sys.tables"))), QStringLiteral("name"));
    EXPECT_EQ(probeTables, QStringList{QStringLiteral("Only")});
    const QStringList here =
        values(resolveTable(ctx, name(QStringLiteral("sys.tables"))), QStringLiteral("name"));
    EXPECT_TRUE(here.contains(QStringLiteral("Customer")));
    EXPECT_FALSE(here.contains(QStringLiteral("Only")));
    for (const QString& t : here)
        EXPECT_FALSE(t.startsWith(QStringLiteral("standin_"))) << t.toStdString();

    // nvarchar(20) is 40 bytes in sys.columns, with the server's collation
    const TableInfo cols = resolveTable(ctx, name(QStringLiteral("probe.sys.columns")));
    const auto r =
        rows(QStringLiteral(
                 "SELECT system_type_id, max_length, collation_name, is_nullable FROM %1 WHERE name = 'a'")
                 .arg(cols.sqliteName));
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0][0].toInt(), 231);
    EXPECT_EQ(r[0][1].toInt(), 40);
    EXPECT_EQ(r[0][2].toString(), QStringLiteral("SQL_Latin1_General_CP1_CI_AS"));
    EXPECT_EQ(r[0][3].toInt(), 1);
    EXPECT_EQ(cols.columns.at(1).type, TypeSpec(TypeId::NVarChar, 128)); // name is sysname
}

TEST_F(CatalogTest, UnknownNamesAreRefusedWithTheNameAsWritten) {
    struct Case {
        const char* name;
        int number;
        const char* text;
    } cases[] = {
        {"dbo.NoSuch", 208, "Invalid object name 'dbo.NoSuch'."},
        {"NoSuch", 208, "Invalid object name 'NoSuch'."},
        {"sales.Customer", 208, "Invalid object name 'sales.Customer'."},
        {"nodb.dbo.Customer", 911,
         "Database 'nodb' does not exist. Make sure that the name is entered correctly."},
        {"elsewhere.kxSQL.dbo.Customer", 7202, nullptr},
    };
    for (const Case& c : cases) {
        const ServerMessage m = errorOf([&] { resolveTable(ctx, name(QLatin1String(c.name))); });
        EXPECT_EQ(m.number, c.number) << c.name;
        if (c.text) {
            EXPECT_EQ(m.text, QLatin1String(c.text));
        }
    }
    EXPECT_EQ(resolveTable(ctx, name(QStringLiteral("SQLSTANDIN.kxSQL.dbo.Customer"))).name,
              QStringLiteral("Customer"));
}

TEST_F(CatalogTest, IdentityLastValueIsNullUntilARowAndAfterTruncate) {
    makeIdentityTable();
    EXPECT_TRUE(lastValue().isNull());
    EXPECT_EQ(insertRow(), 1);
    EXPECT_EQ(insertRow(), 2);
    EXPECT_EQ(lastValue().toLongLong(), 2);

    auto truncate = std::make_unique<ast::TruncateStmt>();
    truncate->table = name(QStringLiteral("T"));
    run(*truncate);
    EXPECT_TRUE(lastValue().isNull());
    EXPECT_EQ(insertRow(), 1); // the seed again
}

TEST_F(CatalogTest, FirstRowGetsTheSeed) {
    makeIdentityTable(100);
    EXPECT_EQ(insertRow(), 100);
    EXPECT_EQ(insertRow(), 101);
}

TEST_F(CatalogTest, CheckIdentReseedFollowsTheDocumentedRules) {
    makeIdentityTable();
    // No row since creation: the next row gets the new value itself.
    batch(QStringLiteral("DBCC CHECKIDENT ('T', RESEED, 10)"));
    EXPECT_EQ(insertRow(), 10);
    // Rows inserted since: the next row gets the value plus the increment.
    batch(QStringLiteral("DBCC CHECKIDENT ('dbo.T', RESEED, 20)"));
    EXPECT_EQ(insertRow(), 21);
    // Without a value: a current value below the column's largest is raised to it.
    batch(QStringLiteral("INSERT INTO T (v) VALUES (1); DBCC CHECKIDENT (T, RESEED, 0)"));
    const CollectingOutput out = batch(QStringLiteral("DBCC CHECKIDENT ('T', RESEED)"));
    ASSERT_EQ(out.messages.size(), 2u);
    EXPECT_EQ(out.messages[0].text,
              QStringLiteral(
                  "Checking identity information: current identity value '0', current column value '22'."));
    EXPECT_EQ(out.messages[1].number, 2528);
    EXPECT_EQ(insertRow(), 23);
}

TEST_F(CatalogTest, CheckIdentReportsWithoutChangingAndRefusesTablesWithoutIdentity) {
    makeIdentityTable();
    const CollectingOutput fresh = batch(QStringLiteral("DBCC CHECKIDENT ('T', NORESEED)"));
    ASSERT_FALSE(fresh.messages.empty());
    EXPECT_EQ(
        fresh.messages[0].text,
        QStringLiteral(
            "Checking identity information: current identity value 'NULL', current column value 'NULL'."));
    EXPECT_TRUE(batch(QStringLiteral("DBCC CHECKIDENT ('T', NORESEED) WITH NO_INFOMSGS")).messages.empty());

    const CollectingOutput none = batch(QStringLiteral("DBCC CHECKIDENT ('SysData')"));
    ASSERT_FALSE(none.messages.empty());
    EXPECT_EQ(none.messages[0].number, 7997);
    EXPECT_EQ(batch(QStringLiteral("DBCC CHECKIDENT ('NoSuch')")).messages.at(0).number, 2501);
}

TEST_F(CatalogTest, ObjectPropertyOnTheSample) {
    registerCatalogFunctions(session, session.db());
    struct Case {
        const char* table;
        const char* property;
        int expected;
    } cases[] = {
        {"INVOICES", "TableHasIdentity", 1},   {"SysData", "TableHasIdentity", 0},
        {"INVOICES", "TableHasForeignRef", 1}, {"LINEITEM", "TableHasForeignRef", 0},
        {"LINEITEM", "TableHasForeignKey", 1}, {"Street", "TableHasForeignRef", 1},
        {"Customer", "IsUserTable", 1},        {"QVTSettings", "TableHasPrimaryKey", 1},
        {"SysData", "TableHasPrimaryKey", 0},  {"INVOICES", "TableHasUpdateTrigger", 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(scalar(QStringLiteral(
                             "SELECT tsql_objectproperty(tsql_object_id(?, 'varchar'), 'int', ?, 'varchar')"),
                         {QLatin1String(c.table), QLatin1String(c.property)})
                      .toInt(),
                  c.expected)
            << c.table << " " << c.property;
    EXPECT_EQ(scalar(QStringLiteral(
                         "SELECT tsql_object_id('[dbo].[TR_InvoicesAudit]', 'varchar', 'TR', 'varchar') = "
                         "tsql_object_id('TR_InvoicesAudit', 'varchar')"))
                  .toInt(),
              1);
    EXPECT_TRUE(scalar(QStringLiteral("SELECT tsql_object_id('TR_InvoicesAudit', 'varchar', 'U', 'varchar')"))
                    .isNull());
    EXPECT_EQ(
        scalar(QStringLiteral(
                   "SELECT tsql_columnproperty(tsql_object_id('LINEITEM', 'varchar'), 'int', 'LineTotal', "
                   "'varchar', 'IsComputed', 'varchar')"))
            .toInt(),
        1);
}

TEST_F(CatalogTest, TruncateIsRefusedForAReferencedTableEvenWithItsKeyDisabled) {
    for (const char* table : {"INVOICES", "Street"}) { // Customer's key to Street is NOCHECK
        auto s = std::make_unique<ast::TruncateStmt>();
        s->table = name(QLatin1String(table));
        const ServerMessage m = errorOf([&] { run(*s); });
        EXPECT_EQ(m.number, 4712);
        EXPECT_EQ(
            m.text,
            QStringLiteral("Cannot truncate table 'dbo.%1' because it is being referenced by a FOREIGN KEY "
                           "constraint.")
                .arg(QLatin1String(table)));
    }
    EXPECT_GT(
        scalar(QStringLiteral("SELECT count(*) FROM %1").arg(qualified(QStringLiteral("INVOICES")))).toInt(),
        0);
}

TEST_F(CatalogTest, DropTableRules) {
    auto drop = [&](const char* table, bool ifExists) {
        auto s = std::make_unique<ast::DropObjectsStmt>();
        s->names.push_back(name(QLatin1String(table)));
        s->ifExists = ifExists;
        return errorOf([&] { run(*s); });
    };
    const ServerMessage referenced = drop("INVOICES", false);
    EXPECT_EQ(referenced.number, 3726);
    EXPECT_EQ(
        referenced.text,
        QStringLiteral(
            "Could not drop object 'dbo.INVOICES' because it is referenced by a FOREIGN KEY constraint."));
    const ServerMessage missing = drop("NoSuch", false);
    EXPECT_EQ(missing.number, 3701);
    EXPECT_EQ(
        missing.text,
        QStringLiteral(
            "Cannot drop the table 'NoSuch', because it does not exist or you do not have permission."));
    EXPECT_EQ(drop("NoSuch", true).number, 0);
    // Without its referencing table, INVOICES goes, its keys' metadata with it.
    EXPECT_EQ(drop("LINEITEM", false).number, 0);
    EXPECT_EQ(drop("INVOICES", false).number, 0);
    EXPECT_FALSE(findTable(ctx, name(QStringLiteral("INVOICES"))));
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM %1 WHERE name IN ('FK_LINEITEM_INVOICES', "
                                    "'TR_InvoicesAudit', 'PK_INVOICES')")
                         .arg(qualified(QStringLiteral("standin_objects"))))
                  .toInt(),
              0);
}

TEST_F(CatalogTest, NoCheckAndCheckShowInSysForeignKeys) {
    auto flags = [&](const QString& fk) {
        const TableInfo v = resolveTable(ctx, name(QStringLiteral("sys.foreign_keys")));
        const auto r = rows(
            QStringLiteral("SELECT is_disabled, is_not_trusted FROM %1 WHERE name = ?").arg(v.sqliteName),
            {fk});
        return r.empty() ? std::pair(-1, -1) : std::pair(r[0][0].toInt(), r[0][1].toInt());
    };
    EXPECT_EQ(flags(QStringLiteral("FK_LINEITEM_INVOICES")), std::pair(0, 0));
    EXPECT_EQ(flags(QStringLiteral("FK_Customer_Street")), std::pair(1, 1));

    auto nocheck = alterTable(QStringLiteral("LINEITEM"), ast::AlterTableStmt::Action::CheckConstraints);
    nocheck->names = {QStringLiteral("FK_LINEITEM_INVOICES")};
    nocheck->enable = false;
    run(*nocheck);
    EXPECT_EQ(flags(QStringLiteral("FK_LINEITEM_INVOICES")), std::pair(1, 1));

    // CHECK CONSTRAINT alone enables the key but leaves it untrusted; WITH CHECK checks the rows.
    auto check = alterTable(QStringLiteral("LINEITEM"), ast::AlterTableStmt::Action::CheckConstraints);
    check->all = true;
    run(*check);
    EXPECT_EQ(flags(QStringLiteral("FK_LINEITEM_INVOICES")), std::pair(0, 1));
    check->withCheck = true;
    run(*check);
    EXPECT_EQ(flags(QStringLiteral("FK_LINEITEM_INVOICES")), std::pair(0, 0));
    EXPECT_TRUE(resolveTable(ctx, name(QStringLiteral("LINEITEM"))).foreignKeys.at(0).enabled);

    // Customer has rows with StreetLink 0: WITH CHECK finds them.
    auto customer = alterTable(QStringLiteral("Customer"), ast::AlterTableStmt::Action::CheckConstraints);
    customer->names = {QStringLiteral("FK_Customer_Street")};
    customer->withCheck = true;
    EXPECT_EQ(errorOf([&] { run(*customer); }).number, 547);

    auto unknown = alterTable(QStringLiteral("LINEITEM"), ast::AlterTableStmt::Action::CheckConstraints);
    unknown->names = {QStringLiteral("FK_Nothing")};
    const ServerMessage m = errorOf([&] { run(*unknown); });
    EXPECT_EQ(m.number, 4917);
    EXPECT_EQ(m.text, QStringLiteral("Constraint 'FK_Nothing' does not exist."));
}

TEST_F(CatalogTest, ForEachTableRunsEachCommandForTheSampleTablesByName) {
    const SystemProcedure* proc = findSystemProcedure(QStringLiteral("sp_MsForEachTable"));
    ASSERT_NE(proc, nullptr);
    std::vector<ProcArgument> args(proc->parameters.size());
    for (std::size_t i = 0; i < args.size(); ++i)
        args[i].value = proc->parameters[i].defaultValue.value_or(SqlValue());
    args[0].value = SqlValue::ofString(QStringLiteral("SELECT COUNT(*) FROM ?"));
    args[2].value = SqlValue::ofString(QStringLiteral("PRINT '?'"));
    QStringList ran;
    ProcCall call{session, ctx.out(), args, [&](const QString& sql) { ran << sql; }};
    EXPECT_EQ(proc->run(call), 0);

    const QStringList tables{"ACTIVITY",
                             "ATTEND",
                             "CASHPOST",
                             "CASHUP",
                             "Customer",
                             "GridRef",
                             "GRV",
                             "INVOICES",
                             "INVOICES_AUDIT",
                             "LINEITEM",
                             "ManufacturedStock",
                             "ProcessedStock",
                             "QVTSettings",
                             "STOCK1",
                             "STOCKPCH",
                             "StockTransfers",
                             "Street",
                             "StreetNames",
                             "Suburb",
                             "SysData",
                             "TILLPOST"};
    QStringList expected;
    for (const QString& t : tables)
        expected << QStringLiteral("SELECT COUNT(*) FROM [dbo].[%1]").arg(t)
                 << QStringLiteral("PRINT '[dbo].[%1]'").arg(t);
    EXPECT_EQ(ran, expected);
}

} // namespace
