// The query window's reading layer under a login that is only in db_datareader: scripts that slip
// past the window's own allow-list (run straight through TReadOnlyQuery) are refused by the server
// itself with 229 (or 3701 for a drop), while reading works, and the data stays as it was.
#include "ReadOnlyQuery.h"
#include "StandinTestEnv.h"

#include <gtest/gtest.h>

namespace {

class ReadOnlyLogin : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        orvo::test::StandinEnv::start(50);
        auto admin = orvo::test::StandinEnv::current()->odbc(QStringLiteral("kxSQL"));
        const auto r = admin->exec(QStringLiteral(
            "CREATE TABLE dbo.Probe (id INT, v NVARCHAR(20))\n"
            "INSERT INTO dbo.Probe VALUES (1, N'kept'), (2, N'kept')\n"
            "EXEC ('CREATE PROCEDURE dbo.RenameProbes AS UPDATE dbo.Probe SET v = N''gone''')\n"
            "CREATE LOGIN qw_reader WITH PASSWORD = 'Qw!reader9', DEFAULT_DATABASE = kxSQL\n"
            "CREATE USER qw_reader FOR LOGIN qw_reader\n"
            "ALTER ROLE db_datareader ADD MEMBER qw_reader"));
        ASSERT_TRUE(r.ok) << r.diagnosticText().toStdString();
    }
    static void TearDownTestSuite() { orvo::test::StandinEnv::stop(); }

    // The product's connection string form, with the reader's login.
    static QString readerConnection() {
        const auto& server = orvo::test::StandinEnv::current()->server();
        return QStringLiteral("Provider=SQLOLEDB.1;Password=Qw!reader9;Persist Security Info=True;User "
                              "ID=qw_reader;Initial Catalog=kxSQL;Data Source=%1,%2")
            .arg(server.host())
            .arg(server.port());
    }
    static QStringList probeRows() {
        auto admin = orvo::test::StandinEnv::current()->odbc(QStringLiteral("kxSQL"));
        QStringList rows;
        for (const auto& row : admin->exec(QStringLiteral("SELECT id, v FROM dbo.Probe ORDER BY id")).rows)
            rows << row[0].toString() + u'|' + row[1].toString();
        return rows;
    }
};

TEST_F(ReadOnlyLogin, ReadsWorkAndWritesAreRefusedByTheServer) {
    QString error;
    auto reading = TReadOnlyQuery::Open(
        readerConnection(), QStringLiteral("SELECT COUNT(*) AS n, USER_NAME() AS who FROM dbo.Probe"), 30,
        &error);
    ASSERT_TRUE(reading) << error.toStdString();
    std::vector<QVariant> cells;
    ASSERT_EQ(reading->Fetch(10, cells), 1);
    EXPECT_EQ(cells.at(0).toInt(), 2);
    EXPECT_EQ(cells.at(1).toString(), QStringLiteral("qw_reader"));
    reading.reset();

    const QStringList before = probeRows();
    ASSERT_EQ(before, (QStringList{QStringLiteral("1|kept"), QStringLiteral("2|kept")}));
    const struct {
        const char* script;
        const char* text;
    } bypasses[] = {
        {"INSERT INTO dbo.Probe VALUES (3, N'new') SELECT 1 AS n",
         "The INSERT permission was denied on the object 'Probe', database 'kxSQL', schema 'dbo'."},
        {"COMMIT UPDATE dbo.Probe SET v = N'gone' SELECT 1 AS n",
         "The UPDATE permission was denied on the object 'Probe', database 'kxSQL', schema 'dbo'."},
        {"EXEC ('DELETE FROM dbo.Probe') SELECT 1 AS n",
         "The DELETE permission was denied on the object 'Probe', database 'kxSQL', schema 'dbo'."},
        {"EXEC dbo.RenameProbes SELECT 1 AS n",
         "The EXECUTE permission was denied on the object 'RenameProbes', database 'kxSQL', schema 'dbo'."},
        {"DROP TABLE dbo.Probe SELECT 1 AS n",
         "Cannot drop the table 'dbo.Probe', because it does not exist or you do not have permission."},
    };
    for (const auto& b : bypasses) {
        SCOPED_TRACE(b.script);
        error.clear();
        auto query = TReadOnlyQuery::Open(readerConnection(), QString::fromUtf8(b.script), 30, &error);
        EXPECT_FALSE(query);
        EXPECT_TRUE(error.contains(QString::fromUtf8(b.text))) << error.toStdString();
        EXPECT_EQ(probeRows(), before);
    }
}

} // namespace
