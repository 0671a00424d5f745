// sp_help through ODBC: the result sets and messages SQL Server's procedure gives for a table, in
// their order, with the blank PRINT lines between the parts. The creation time and the database
// name vary from run to run; they are put in place before the comparison.
#include "StandinTestEnv.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

using namespace orvo::test;

namespace {

class StandinHelp : public ::testing::Test {
protected:
    static void SetUpTestSuite() { StandinEnv::start(); }
    static void TearDownTestSuite() { StandinEnv::stop(); }
    StandinEnv& env() { return *StandinEnv::current(); }
};

// Rows of the object's line carry its creation time: "<created>" in the expected lines.
QStringList withCreated(QStringList lines) {
    static const QRegularExpression created(
        QStringLiteral(R"(\| \d{4}-\d\d-\d\d[ T]\d\d:\d\d:\d\d(\.\d+)?$)"));
    for (QString& l : lines)
        if (l.startsWith(u"row: "))
            l.replace(created, QStringLiteral("| <created>"));
    return lines;
}

TEST_F(StandinHelp, ATableIsDescribedInSqlServersResultSets) {
    auto admin = env().odbc();
    ASSERT_TRUE(admin->exec(QStringLiteral("CREATE DATABASE help_probe")).ok);
    auto db = env().odbc(QStringLiteral("help_probe"));
    const OdbcResult made = db->exec(QStringLiteral(
        "CREATE TABLE Region (Code char(4) NOT NULL CONSTRAINT PK_Region PRIMARY KEY, Name varchar(40) NULL) "
        "CREATE TABLE Shop ("
        " ID int IDENTITY(1, 1) NOT NULL CONSTRAINT PK_Shop PRIMARY KEY,"
        " Name nvarchar(50) NOT NULL CONSTRAINT UQ_Shop_Name UNIQUE,"
        " Region char(4) NULL CONSTRAINT FK_Shop_Region REFERENCES Region (Code) ON DELETE CASCADE,"
        " Turnover decimal(12, 2) NOT NULL CONSTRAINT DF_Shop_Turnover DEFAULT (0)"
        " CONSTRAINT CK_Shop_Turnover CHECK (Turnover >= 0),"
        " Opened datetime NULL, Rate float NULL, Total AS (Turnover + Turnover)) "
        "CREATE INDEX IX_Shop_Opened ON Shop (Opened, Region) "
        "CREATE TABLE Plain (a int)"));
    ASSERT_TRUE(made.ok) << made.diagnosticText().toStdString();

    const QString head = QStringLiteral("columns: Name | Owner | Type | Created_datetime");
    const QString columns = QStringLiteral(
        "columns: Column_name | Type | Computed | Length | Prec | Scale | Nullable | TrimTrailingBlanks | "
        "FixedLenNullInSource | Collation");
    const QString identity = QStringLiteral("columns: Identity | Seed | Increment | Not For Replication");
    const QString constraints =
        QStringLiteral("columns: constraint_type | constraint_name | delete_action | update_action | "
                       "status_enabled | status_for_replication | constraint_keys");
    const QString blank = QStringLiteral("info 0:  ");
    const QStringList rowGuidAndFilegroup{blank,
                                          QStringLiteral("columns: RowGuidCol"),
                                          QStringLiteral("row: No rowguidcol column defined."),
                                          blank,
                                          QStringLiteral("columns: Data_located_on_filegroup"),
                                          QStringLiteral("row: PRIMARY"),
                                          blank};
    struct Case {
        const char* name;
        QStringList expected;
    };
    const Case cases[] = {
        {"Shop",
         QStringList{
             head, QStringLiteral("row: Shop | dbo | user table | <created>"), blank, blank, columns,
             QStringLiteral("row: ID | int | no | 4 | 10    | 0     | no | (n/a) | (n/a) | NULL"),
             QStringLiteral("row: Name | nvarchar | no | 100 |       |       | no | (n/a) | (n/a) | "
                            "SQL_Latin1_General_CP1_CI_AS"),
             QStringLiteral("row: Region | char | no | 4 |       |       | yes | no | yes | "
                            "SQL_Latin1_General_CP1_CI_AS"),
             QStringLiteral("row: Turnover | decimal | no | 9 | 12    | 2     | no | (n/a) | (n/a) | NULL"),
             QStringLiteral("row: Opened | datetime | no | 8 |       |       | yes | (n/a) | (n/a) | NULL"),
             QStringLiteral("row: Rate | float | no | 8 | 53    | NULL | yes | (n/a) | (n/a) | NULL"),
             QStringLiteral("row: Total | decimal | yes | 9 | 13    | 2     | yes | (n/a) | (n/a) | NULL"),
             blank, identity, QStringLiteral("row: ID | 1 | 1 | 0")} +
             rowGuidAndFilegroup +
             QStringList{
                 QStringLiteral("columns: index_name | index_description | index_keys"),
                 QStringLiteral("row: IX_Shop_Opened | nonclustered located on PRIMARY | Opened, Region"),
                 QStringLiteral("row: PK_Shop | clustered, unique, primary key located on PRIMARY | ID"),
                 QStringLiteral(
                     "row: UQ_Shop_Name | nonclustered, unique, unique key located on PRIMARY | Name"),
                 blank, constraints,
                 QStringLiteral(
                     "row: CHECK on column Turnover | CK_Shop_Turnover | (n/a) | (n/a) | Enabled | "
                     "Is_For_Replication | ([Turnover]>=(0))"),
                 QStringLiteral(
                     "row: DEFAULT on column Turnover | DF_Shop_Turnover | (n/a) | (n/a) | (n/a) | "
                     "(n/a) | ((0))"),
                 QStringLiteral("row: FOREIGN KEY | FK_Shop_Region | Cascade | No Action | Enabled | "
                                "Is_For_Replication | Region"),
                 QStringLiteral("row:   |   |   |   |   |   | REFERENCES help_probe.dbo.Region (Code)"),
                 QStringLiteral(
                     "row: PRIMARY KEY (clustered) | PK_Shop | (n/a) | (n/a) | (n/a) | (n/a) | ID"),
                 QStringLiteral(
                     "row: UNIQUE (non-clustered) | UQ_Shop_Name | (n/a) | (n/a) | (n/a) | (n/a) | Name"),
                 QStringLiteral("info 15470: No foreign keys reference table 'Shop', or you do not have "
                                "permissions on referencing tables."),
                 QStringLiteral("info 15647: No views with schema binding reference table 'Shop'.")}},
        {"dbo.Region",
         QStringList{
             head, QStringLiteral("row: Region | dbo | user table | <created>"), blank, blank, columns,
             QStringLiteral("row: Code | char | no | 4 |       |       | no | no | no | "
                            "SQL_Latin1_General_CP1_CI_AS"),
             QStringLiteral("row: Name | varchar | no | 40 |       |       | yes | no | yes | "
                            "SQL_Latin1_General_CP1_CI_AS"),
             blank, identity, QStringLiteral("row: No identity column defined. | NULL | NULL | NULL")} +
             rowGuidAndFilegroup +
             QStringList{
                 QStringLiteral("columns: index_name | index_description | index_keys"),
                 QStringLiteral("row: PK_Region | clustered, unique, primary key located on PRIMARY | Code"),
                 blank, constraints,
                 QStringLiteral(
                     "row: PRIMARY KEY (clustered) | PK_Region | (n/a) | (n/a) | (n/a) | (n/a) | Code"),
                 QStringLiteral("columns: Table is referenced by foreign key"),
                 QStringLiteral("row: help_probe.dbo.Shop: FK_Shop_Region"),
                 QStringLiteral("info 15647: No views with schema binding reference table 'dbo.Region'.")}},
        {"Plain",
         QStringList{head, QStringLiteral("row: Plain | dbo | user table | <created>"), blank, blank, columns,
                     QStringLiteral("row: a | int | no | 4 | 10    | 0     | yes | (n/a) | (n/a) | NULL"),
                     blank, identity,
                     QStringLiteral("row: No identity column defined. | NULL | NULL | NULL")} +
             // The driver puts the messages after the last result set in number order.
             rowGuidAndFilegroup.mid(0, rowGuidAndFilegroup.size() - 1) +
             QStringList{
                 QStringLiteral(
                     "info 15472: The object 'Plain' does not have any indexes, or you do not have "
                     "permissions."),
                 QStringLiteral(
                     "info 15469: No constraints are defined on object 'Plain', or you do not have "
                     "permissions."),
                 QStringLiteral("info 15470: No foreign keys reference table 'Plain', or you do not have "
                                "permissions on referencing tables."),
                 QStringLiteral("info 15647: No views with schema binding reference table 'Plain'."), blank,
                 blank}},
        // A constraint is an object of its own: its row alone.
        {"CK_Shop_Turnover",
         QStringList{head, QStringLiteral("row: CK_Shop_Turnover | dbo | check cns | <created>"), blank}},
    };
    for (const Case& c : cases) {
        const OdbcResult r = db->exec(QStringLiteral("EXEC sp_help '%1'").arg(QLatin1String(c.name)));
        EXPECT_TRUE(r.ok) << c.name << r.diagnosticText().toStdString();
        EXPECT_EQ(withCreated(r.transcript).join(u'\n').toStdString(), c.expected.join(u'\n').toStdString())
            << c.name;
    }

    // Without a name: the objects, owner then type (descending) then name, and the user-defined
    // types (none).
    const OdbcResult all = db->exec(QStringLiteral("EXEC sp_help"));
    EXPECT_EQ(
        all.transcript.join(u'\n').toStdString(),
        (QStringList{QStringLiteral("columns: Name | Owner | Object_type"),
                     QStringLiteral("row: Plain | dbo | user table"),
                     QStringLiteral("row: Region | dbo | user table"),
                     QStringLiteral("row: Shop | dbo | user table"),
                     QStringLiteral("row: UQ_Shop_Name | dbo | unique key cns"),
                     QStringLiteral("row: PK_Region | dbo | primary key cns"),
                     QStringLiteral("row: PK_Shop | dbo | primary key cns"),
                     QStringLiteral("row: FK_Shop_Region | dbo | foreign key cns"),
                     QStringLiteral("row: DF_Shop_Turnover | dbo | default (maybe cns)"),
                     QStringLiteral("row: CK_Shop_Turnover | dbo | check cns"), blank,
                     QStringLiteral("columns: User_type | Storage_type | Length | Prec | Scale | Nullable | "
                                    "Default_name | Rule_name | Collation")})
            .join(u'\n')
            .toStdString());
    db.reset();
    admin->exec(QStringLiteral("DROP DATABASE help_probe"));
}

} // namespace
