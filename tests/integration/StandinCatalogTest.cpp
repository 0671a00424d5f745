// ODBC's catalog functions (SQLTables, SQLColumns, SQLPrimaryKeys, SQLForeignKeys,
// SQLStatistics, SQLSpecialColumns, SQLGetTypeInfo) through unixODBC and the FreeTDS driver
// against the stand-in, and unixODBC's isql, whose "help" commands call SQLTables and SQLColumns.
// Expected codes are ODBC's own constants from its headers.
#include "StandinTestEnv.h"

#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>

using namespace orvo::test;

namespace {

constexpr const char* Database = "catalog_probe";

class StandinCatalog : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        StandinEnv::start();
        auto admin = StandinEnv::current()->odbc();
        ASSERT_TRUE(admin->exec(QStringLiteral("CREATE DATABASE catalog_probe")).ok);
        auto db = StandinEnv::current()->odbc(QLatin1String(Database));
        const OdbcResult r = db->exec(QStringLiteral(
            "CREATE TABLE Street (StreetID int IDENTITY(1,1) NOT NULL CONSTRAINT PK_Street PRIMARY KEY, "
            "Name nvarchar(40) NOT NULL CONSTRAINT UQ_Street_Name UNIQUE, Zip char(5) NULL)\n"
            "CREATE TABLE Customer (CustomerID int NOT NULL CONSTRAINT PK_Customer PRIMARY KEY, "
            "StreetID int NULL CONSTRAINT FK_Customer_Street REFERENCES Street (StreetID) ON DELETE CASCADE, "
            "Balance money NOT NULL CONSTRAINT DF_Customer_Balance DEFAULT 0, Born date NULL, "
            "Rate decimal(9,3) NULL, Code numeric(5,1) NULL, Seen datetime NULL, Note nvarchar(200) NULL)\n"
            "CREATE INDEX IX_Customer_Born ON Customer (Born)\n"
            "EXEC ('CREATE VIEW CustomerNames AS SELECT CustomerID FROM Customer')\n"
            "INSERT INTO Street (Name, Zip) VALUES (N'Main', '10115'), (N'Mill', NULL)\n"
            "INSERT INTO Customer (CustomerID, StreetID) VALUES (1, 1), (2, 1), (3, 2)"));
        ASSERT_TRUE(r.ok) << r.diagnosticText().toStdString();
    }
    static void TearDownTestSuite() { StandinEnv::stop(); }

    void SetUp() override { FDb = StandinEnv::current()->odbc(QLatin1String(Database)); }

    // Runs a catalog function whose text arguments are (catalog, schema, table[, last]).
    template <typename F>
    OdbcResult call(F f) {
        return FDb->catalog([&](void* st) { return short(f(static_cast<SQLHSTMT>(st))); });
    }

    static SQLCHAR* text(const char* s) { return reinterpret_cast<SQLCHAR*>(const_cast<char*>(s)); }

    // The values of one column of the first result set, as text ("NULL" for null).
    static QStringList column(const OdbcResult& r, int index) {
        QStringList out;
        for (const auto& row : r.rows)
            out << (row[std::size_t(index)].isValid() ? row[std::size_t(index)].toString()
                                                      : QStringLiteral("NULL"));
        return out;
    }

    // The row whose column `key` is `value`.
    static const std::vector<QVariant>* rowWhere(const OdbcResult& r, int key, const QString& value) {
        for (const auto& row : r.rows)
            if (row[std::size_t(key)].toString() == value)
                return &row;
        return nullptr;
    }

    std::unique_ptr<OdbcClient> FDb;
};

TEST_F(StandinCatalog, SQLTablesListsTablesAndViewsByType) {
    const OdbcResult tables = call([](SQLHSTMT st) {
        return SQLTables(st, nullptr, 0, nullptr, 0, text("%"), SQL_NTS, text("'TABLE'"), SQL_NTS);
    });
    ASSERT_TRUE(tables.ok) << tables.diagnosticText().toStdString();
    // ODBC 3 names of SQLTables' columns.
    EXPECT_EQ(tables.columns,
              QStringList({"TABLE_CAT", "TABLE_SCHEM", "TABLE_NAME", "TABLE_TYPE", "REMARKS"}));
    EXPECT_EQ(column(tables, 2), QStringList({"Customer", "Street"}));
    EXPECT_EQ(column(tables, 0), QStringList({Database, Database}));
    EXPECT_EQ(column(tables, 1), QStringList({"dbo", "dbo"}));

    const OdbcResult views = call([](SQLHSTMT st) {
        return SQLTables(st, nullptr, 0, text("dbo"), SQL_NTS, text("%"), SQL_NTS, text("'VIEW'"), SQL_NTS);
    });
    ASSERT_TRUE(views.ok) << views.diagnosticText().toStdString();
    EXPECT_EQ(column(views, 2), QStringList({"CustomerNames"}));
    EXPECT_EQ(column(views, 3), QStringList({"VIEW"}));

    // A name pattern with ODBC's escape: "Cust\_%" matches no table, "Cust%" one table and one view.
    const OdbcResult pattern = call([](SQLHSTMT st) {
        return SQLTables(st, nullptr, 0, nullptr, 0, text("Cust%"), SQL_NTS, nullptr, 0);
    });
    EXPECT_EQ(column(pattern, 2), QStringList({"Customer", "CustomerNames"}));

    // SQL_ALL_CATALOGS: the databases.
    const OdbcResult catalogs = call([](SQLHSTMT st) {
        return SQLTables(st, text(SQL_ALL_CATALOGS), SQL_NTS, text(""), SQL_NTS, text(""), SQL_NTS, nullptr,
                         0);
    });
    ASSERT_TRUE(catalogs.ok) << catalogs.diagnosticText().toStdString();
    EXPECT_TRUE(column(catalogs, 0).contains(QLatin1String(Database)));
    EXPECT_TRUE(column(catalogs, 0).contains(QStringLiteral("master")));
}

TEST_F(StandinCatalog, SQLColumnsDescribesEachColumnInOdbcTerms) {
    const OdbcResult r = call([](SQLHSTMT st) {
        return SQLColumns(st, nullptr, 0, nullptr, 0, text("Customer"), SQL_NTS, nullptr, 0);
    });
    ASSERT_TRUE(r.ok) << r.diagnosticText().toStdString();
    ASSERT_GE(r.columns.size(), 18);
    EXPECT_EQ(r.columns.mid(0, 6), QStringList({"TABLE_CAT", "TABLE_SCHEM", "TABLE_NAME", "COLUMN_NAME",
                                                "DATA_TYPE", "TYPE_NAME"}));
    EXPECT_EQ(column(r, 3),
              QStringList({"CustomerID", "StreetID", "Balance", "Born", "Rate", "Code", "Seen", "Note"}));
    struct Expected {
        const char* column;
        int dataType;
        const char* typeName;
        const char* size;   // COLUMN_SIZE
        const char* digits; // DECIMAL_DIGITS
        int nullable;
    };
    const Expected cases[] = {
        {"CustomerID", SQL_INTEGER, "int", "10", "0", SQL_NO_NULLS},
        {"Balance", SQL_DECIMAL, "money", "19", "4", SQL_NO_NULLS},
        {"Born", SQL_WVARCHAR, "date", "10", "NULL", SQL_NULLABLE},
        {"Rate", SQL_DECIMAL, "decimal", "9", "3", SQL_NULLABLE},
        {"Code", SQL_NUMERIC, "numeric", "5", "1", SQL_NULLABLE},
        {"Seen", SQL_TYPE_TIMESTAMP, "datetime", "23", "3", SQL_NULLABLE},
        {"Note", SQL_WVARCHAR, "nvarchar", "200", "NULL", SQL_NULLABLE},
    };
    for (const Expected& e : cases) {
        const auto* row = rowWhere(r, 3, QLatin1String(e.column));
        ASSERT_NE(row, nullptr) << e.column;
        auto cell = [&](int i) {
            return (*row)[std::size_t(i)].isValid() ? (*row)[std::size_t(i)].toString() : "NULL";
        };
        EXPECT_EQ((*row)[4].toInt(), e.dataType) << e.column;
        EXPECT_EQ(cell(5), QLatin1String(e.typeName)) << e.column;
        EXPECT_EQ(cell(6), QLatin1String(e.size)) << e.column;
        EXPECT_EQ(cell(8), QLatin1String(e.digits)) << e.column;
        EXPECT_EQ((*row)[10].toInt(), e.nullable) << e.column;
        EXPECT_EQ(cell(17), e.nullable == SQL_NULLABLE ? "YES" : "NO") << e.column;
    }
    // COLUMN_DEF as SQL Server stores a default's text; ORDINAL_POSITION from 1.
    EXPECT_EQ((*rowWhere(r, 3, "Balance"))[12].toString(), QStringLiteral("((0))"));
    EXPECT_EQ(column(r, 16).first(), QStringLiteral("1"));
    // An identity column's type name says so.
    const OdbcResult street = call([](SQLHSTMT st) {
        return SQLColumns(st, nullptr, 0, nullptr, 0, text("Street"), SQL_NTS, text("StreetID"), SQL_NTS);
    });
    EXPECT_EQ(column(street, 5), QStringList({"int identity"}));
}

TEST_F(StandinCatalog, SQLPrimaryKeysAndSQLForeignKeysNameTheKeys) {
    const OdbcResult pk =
        call([](SQLHSTMT st) { return SQLPrimaryKeys(st, nullptr, 0, nullptr, 0, text("Street"), SQL_NTS); });
    ASSERT_TRUE(pk.ok) << pk.diagnosticText().toStdString();
    ASSERT_EQ(pk.rows.size(), 1u);
    EXPECT_EQ(column(pk, 3), QStringList({"StreetID"}));
    EXPECT_EQ(column(pk, 4), QStringList({"1"}));
    EXPECT_EQ(column(pk, 5), QStringList({"PK_Street"}));

    const OdbcResult fk = call([](SQLHSTMT st) {
        return SQLForeignKeys(st, nullptr, 0, nullptr, 0, text("Street"), SQL_NTS, nullptr, 0, nullptr, 0,
                              nullptr, 0);
    });
    ASSERT_TRUE(fk.ok) << fk.diagnosticText().toStdString();
    ASSERT_EQ(fk.rows.size(), 1u);
    const auto& row = fk.rows[0];
    EXPECT_EQ(row[2].toString(), QStringLiteral("Street"));
    EXPECT_EQ(row[3].toString(), QStringLiteral("StreetID"));
    EXPECT_EQ(row[6].toString(), QStringLiteral("Customer"));
    EXPECT_EQ(row[7].toString(), QStringLiteral("StreetID"));
    EXPECT_EQ(row[8].toInt(), 1);
    EXPECT_EQ(row[9].toInt(), SQL_RESTRICT); // NO ACTION on update, as SQL Server reports it
    EXPECT_EQ(row[10].toInt(), SQL_CASCADE);
    EXPECT_EQ(row[11].toString(), QStringLiteral("FK_Customer_Street"));
    EXPECT_EQ(row[12].toString(), QStringLiteral("PK_Street"));

    // The same key found from the referencing side.
    const OdbcResult byChild = call([](SQLHSTMT st) {
        return SQLForeignKeys(st, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0,
                              text("Customer"), SQL_NTS);
    });
    EXPECT_EQ(column(byChild, 11), QStringList({"FK_Customer_Street"}));
}

TEST_F(StandinCatalog, SQLStatisticsAndSQLSpecialColumnsReadTheIndexes) {
    const OdbcResult all = call([](SQLHSTMT st) {
        return SQLStatistics(st, nullptr, 0, nullptr, 0, text("Customer"), SQL_NTS, SQL_INDEX_ALL, SQL_QUICK);
    });
    ASSERT_TRUE(all.ok) << all.diagnosticText().toStdString();
    // The table's own row first (TYPE SQL_TABLE_STAT, the row count), then each index column.
    ASSERT_EQ(all.rows.size(), 3u);
    EXPECT_EQ(all.rows[0][6].toInt(), SQL_TABLE_STAT);
    EXPECT_EQ(all.rows[0][10].toInt(), 3);
    const auto* pk = rowWhere(all, 5, "PK_Customer");
    const auto* ix = rowWhere(all, 5, "IX_Customer_Born");
    ASSERT_TRUE(pk && ix);
    EXPECT_EQ((*pk)[3].toInt(), SQL_FALSE); // NON_UNIQUE
    EXPECT_EQ((*pk)[8].toString(), QStringLiteral("CustomerID"));
    EXPECT_EQ((*ix)[3].toInt(), SQL_TRUE);
    EXPECT_EQ((*ix)[6].toInt(), SQL_INDEX_OTHER);
    EXPECT_EQ((*ix)[8].toString(), QStringLiteral("Born"));

    const OdbcResult unique = call([](SQLHSTMT st) {
        return SQLStatistics(st, nullptr, 0, nullptr, 0, text("Street"), SQL_NTS, SQL_INDEX_UNIQUE,
                             SQL_QUICK);
    });
    EXPECT_EQ(column(unique, 5), QStringList({"NULL", "PK_Street", "UQ_Street_Name"}));

    const OdbcResult rowId = call([](SQLHSTMT st) {
        return SQLSpecialColumns(st, SQL_BEST_ROWID, nullptr, 0, nullptr, 0, text("Street"), SQL_NTS,
                                 SQL_SCOPE_CURROW, SQL_NULLABLE);
    });
    ASSERT_TRUE(rowId.ok) << rowId.diagnosticText().toStdString();
    EXPECT_EQ(column(rowId, 1), QStringList({"StreetID"}));
    EXPECT_EQ(column(rowId, 2), QStringList({QString::number(SQL_INTEGER)}));
    // No row version columns on this server.
    const OdbcResult versions = call([](SQLHSTMT st) {
        return SQLSpecialColumns(st, SQL_ROWVER, nullptr, 0, nullptr, 0, text("Street"), SQL_NTS,
                                 SQL_SCOPE_CURROW, SQL_NULLABLE);
    });
    EXPECT_TRUE(versions.ok);
    EXPECT_TRUE(versions.rows.empty());
}

// SQLGetTypeInfo's TYPE_NAME, DATA_TYPE and AUTO_UNIQUE_VALUE per row. unixODBC answers
// SQLGetTypeInfo on a connection opened with SQLDriverConnectW with SQL_INVALID_HANDLE without
// reaching the driver, so this one connects with the narrow call, as narrow clients do.
struct TypeInfo {
    SQLRETURN rc = SQL_ERROR;
    QStringList names;
    QList<int> codes;
    QStringList autoUnique;
};

TypeInfo typeInfo(SQLSMALLINT type) {
    TypeInfo out;
    SQLHENV env = nullptr;
    SQLHDBC dbc = nullptr;
    SQLHSTMT st = nullptr;
    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
    const QByteArray cs =
        StandinEnv::current()->server().odbcConnectionString(QLatin1String(Database)).toUtf8();
    if (SQL_SUCCEEDED(SQLDriverConnect(dbc, nullptr, reinterpret_cast<SQLCHAR*>(const_cast<char*>(cs.data())),
                                       SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT))) {
        SQLAllocHandle(SQL_HANDLE_STMT, dbc, &st);
        out.rc = SQLGetTypeInfo(st, type);
        char name[130];
        SQLLEN len = 0;
        SQLSMALLINT code = 0, autoUnique = 0;
        SQLLEN autoLen = 0;
        while (SQL_SUCCEEDED(out.rc) && SQL_SUCCEEDED(SQLFetch(st))) {
            SQLGetData(st, 1, SQL_C_CHAR, name, sizeof name, &len);
            SQLGetData(st, 2, SQL_C_SSHORT, &code, 0, nullptr);
            SQLGetData(st, 12, SQL_C_SSHORT, &autoUnique, 0, &autoLen);
            out.names << QString::fromUtf8(name);
            out.codes << code;
            out.autoUnique << (autoLen == SQL_NULL_DATA ? QStringLiteral("NULL")
                                                        : QString::number(autoUnique));
        }
        SQLFreeHandle(SQL_HANDLE_STMT, st);
        SQLDisconnect(dbc);
    }
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    SQLFreeHandle(SQL_HANDLE_ENV, env);
    return out;
}

TEST_F(StandinCatalog, SQLGetTypeInfoListsTheServersTypes) {
    const TypeInfo all = typeInfo(SQL_ALL_TYPES);
    ASSERT_TRUE(SQL_SUCCEEDED(all.rc)) << all.rc;
    for (const char* t :
         {"int", "bigint", "decimal", "money", "nvarchar", "varbinary", "datetime", "uniqueidentifier"})
        EXPECT_TRUE(all.names.contains(QLatin1String(t))) << t;
    // Ordered by DATA_TYPE, as ODBC asks.
    EXPECT_TRUE(std::is_sorted(all.codes.begin(), all.codes.end()));

    QStringList timestamps = typeInfo(SQL_TYPE_TIMESTAMP).names;
    timestamps.sort();
    EXPECT_EQ(timestamps, QStringList({"datetime", "datetime2", "smalldatetime"}));
    EXPECT_EQ(typeInfo(SQL_TYPE_DATE).names, QStringList({"date"}));
    const TypeInfo ints = typeInfo(SQL_INTEGER);
    EXPECT_EQ(ints.names, QStringList({"int", "int identity"}));
    EXPECT_EQ(ints.autoUnique, QStringList({"0", "1"}));
}

TEST_F(StandinCatalog, AnotherDatabasesQualifierIsRefused) {
    const OdbcResult r = call([](SQLHSTMT st) {
        return SQLColumns(st, text("master"), SQL_NTS, nullptr, 0, text("Customer"), SQL_NTS, nullptr, 0);
    });
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.hasMessage(15250)) << r.diagnosticText().toStdString();
}

TEST_F(StandinCatalog, IsqlHelpListsTablesAndColumns) {
    const QString out = StandinEnv::current()->isql(QStringLiteral("USE catalog_probe\nhelp\nhelp Street"));
    EXPECT_FALSE(out.contains(QStringLiteral("ERROR"))) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("| Customer"))) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("| Zip"))) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("int identity"))) << out.toStdString();
}

} // namespace
