// The rescue tool's copy to a blank database, statement for statement as the tool sends them,
// against the sample database through ODBC: constraints and triggers off, the destination emptied
// and reseeded, every table copied with its identity values, constraints and triggers on again,
// and the row check that prints nothing when every count matches.
#include "StandinTestEnv.h"

#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <thread>

using namespace orvo::test;

namespace {

class StandinToolStatements : public ::testing::Test {
protected:
    static void SetUpTestSuite() { StandinEnv::start(200); }
    static void TearDownTestSuite() { StandinEnv::stop(); }
    StandinEnv& env() { return *StandinEnv::current(); }
};

QString errorsOf(const OdbcResult& r) {
    QStringList lines;
    for (const auto& d : r.diagnostics)
        if (!d.state.startsWith(u"01"))
            lines << QStringLiteral("%1 %2").arg(d.native).arg(d.text);
    return lines.join(u'\n');
}

// The copy's first steps on the blank database: constraints and triggers off, tables emptied and
// identities reseeded, statistics, cleanup, shrink.
QStringList prepareStatements(const QString& blank) {
    return {QStringLiteral("USE %1").arg(blank),
            QStringLiteral("SET NOCOUNT ON"),
            QStringLiteral("EXEC sp_MSForEachTable 'ALTER TABLE ? NoCheck Constraint All' "),
            QStringLiteral("EXEC sp_MSForEachTable 'ALTER TABLE ? DISABLE TRIGGER ALL' "),
            QStringLiteral(
                "EXEC sp_MSForEachTable ' IF (OBJECTPROPERTY( OBJECT_ID( ''?''), ''TableHasForeignRef'') "
                "= 1 ) BEGIN  DELETE FROM ? END ELSE BEGIN  TRUNCATE TABLE ? END '"),
            QStringLiteral(
                "EXEC sp_MSForEachTable ' DECLARE @lastIdentVal sql_variant SELECT @lastIdentVal = "
                "LAST_VALUE FROM SYS.IDENTITY_COLUMNS WHERE OBJECT_ID = Object_ID(''?'') IF "
                "(OBJECTPROPERTY(OBJECT_ID(''?''), ''TableHasIdentity'') = 1) AND @lastIdentVal IS NOT NULL "
                "BEGIN  DBCC CHECKIDENT(''?'', reseed, 0)  DBCC CHECKIDENT(''?'', reseed) END '"),
            QStringLiteral("EXEC sp_MSForEachTable 'UPDATE statistics ? WITH ALL' "),
            QStringLiteral("EXEC sp_MSForEachTable 'DBCC CLEANTABLE(0, ''?'') WITH NO_INFOMSGS '"),
            QStringLiteral("DBCC SHRINKDATABASE( '%1' ) WITH NO_INFOMSGS ").arg(blank),
            QStringLiteral("SET NOCOUNT OFF")};
}

QString copyStatement(const QString& source, const QString& blank) {
    return QStringLiteral(
               "EXEC sp_MSForEachTable ' DECLARE @ColumnList VARCHAR(2000); DECLARE @SQL        "
               "VARCHAR(4000); "
               "DECLARE @ItemCount  INT; IF ( OBJECT_ID( ''[%1].?'' ) IS NOT NULL ) BEGIN SELECT @ColumnList "
               "= "
               "COALESCE(@ColumnList + '', '', '''') + ''['' + name + ''] '' FROM sys.columns WHERE "
               "object_id    = "
               "OBJECT_ID(''?'') AND is_computed  = 0; IF ( OBJECTPROPERTY( OBJECT_ID(''?''), "
               "''TableHasIdentity'')=1 ) BEGIN SET IDENTITY_INSERT ? ON; END; SELECT @ItemCount = COUNT(1) "
               "FROM "
               "[%2].?; IF ( @ItemCount > 0 ) BEGIN SET @SQL = ''INSERT INTO [%3].? ( '' + '' '' + "
               "@ColumnList + '') "
               "SELECT '' + @ColumnList + '' FROM [%4].? ''; EXEC( @SQL ); END; IF ( OBJECTPROPERTY( "
               "OBJECT_ID(''?''), ''TableHasIdentity'')=1 ) BEGIN SET IDENTITY_INSERT ? OFF; END; END; ';")
        .arg(source, source, blank, source);
}

// Prints one line per table whose row counts differ.
QString checkStatement(const QString& source, const QString& blank) {
    return QStringLiteral(
               "EXEC sp_MsForEachTable ' IF ( OBJECT_ID( ''[%1].?'' ) IS NOT NULL ) BEGIN  DECLARE @LNew "
               "INT;  DECLARE @LOld INT;  SELECT @LOld = COUNT(1) FROM [%2].?;  SELECT @LNew = COUNT(1) "
               "FROM [%3].?;  IF ( @LOld != @LNew )    PRINT ''? | Old : '' + CAST( @LOld AS VARCHAR ) + '' "
               "New: '' + CAST ( @LNew AS VARCHAR ) END; '; ")
        .arg(source, source, blank);
}

} // namespace

TEST_F(StandinToolStatements, CopyToABlankDatabaseKeepsEveryRowAndIdentity) {
    auto admin = env().odbc();
    const QString dir = env().server().dataDir();
    // A destination with the source's schema: a restored copy, emptied by the copy's own steps.
    ASSERT_TRUE(
        admin->exec(QStringLiteral("BACKUP DATABASE kxSQL TO DISK = '%1/src.bak' WITH FORMAT").arg(dir)).ok);
    ASSERT_TRUE(
        admin
            ->exec(QStringLiteral("RESTORE DATABASE kxSQLBlank FROM DISK = '%1/src.bak' WITH MOVE "
                                  "'kxSQL_dat' TO '%1/blank.mdf', MOVE 'kxSQL_log' TO '%1/blank_log.ldf'")
                       .arg(dir))
            .ok);
    auto db = env().odbc();
    for (const QString& sql : prepareStatements(QStringLiteral("kxSQLBlank"))) {
        const OdbcResult r = db->exec(sql);
        EXPECT_TRUE(r.ok) << sql.toStdString() << "\n" << errorsOf(r).toStdString();
    }
    EXPECT_EQ(db->exec(QStringLiteral("SELECT COUNT(*) FROM Customer")).rows[0][0].toLongLong(), 0);

    const OdbcResult copy = db->exec(copyStatement(QStringLiteral("kxSQL"), QStringLiteral("kxSQLBlank")));
    EXPECT_TRUE(copy.ok) << errorsOf(copy).toStdString();
    for (const char* sql : {"EXEC sp_MSForEachTable 'ALTER TABLE ? CHECK CONSTRAINT ALL'; ",
                            "EXEC sp_MSForEachTable 'ALTER TABLE ? ENABLE TRIGGER ALL' "}) {
        const OdbcResult r = db->exec(QString::fromLatin1(sql));
        EXPECT_TRUE(r.ok) << sql << "\n" << errorsOf(r).toStdString();
    }

    // The row check prints a line for each table whose counts differ: none here.
    const OdbcResult check = db->exec(checkStatement(QStringLiteral("kxSQL"), QStringLiteral("kxSQLBlank")));
    EXPECT_TRUE(check.ok) << errorsOf(check).toStdString();
    EXPECT_FALSE(check.hasMessage(0)) << check.messageText(0).toStdString();

    // Identity values came across as they were, and new rows continue after them.
    for (const char* table : {"Customer", "Street", "INVOICES", "LINEITEM", "StreetNames"}) {
        const QString sql = QStringLiteral("SELECT COUNT(*), SUM(CAST(%2 AS bigint)) FROM [%1].[dbo].[%3]");
        const QString idColumn = QString::fromLatin1(table) == u"Customer"   ? QStringLiteral("InvLink")
                                 : QString::fromLatin1(table) == u"INVOICES" ? QStringLiteral("InvoiceID")
                                 : QString::fromLatin1(table) == u"LINEITEM" ? QStringLiteral("LineItemID")
                                                                             : QStringLiteral("ID");
        const OdbcResult a = db->exec(sql.arg(QStringLiteral("kxSQL"), idColumn, QLatin1String(table)));
        const OdbcResult b = db->exec(sql.arg(QStringLiteral("kxSQLBlank"), idColumn, QLatin1String(table)));
        ASSERT_FALSE(a.rows.empty() || b.rows.empty()) << table;
        EXPECT_EQ(a.rows[0][0].toLongLong(), b.rows[0][0].toLongLong()) << table;
        EXPECT_EQ(a.rows[0][1].toLongLong(), b.rows[0][1].toLongLong()) << table;
    }
    const OdbcResult next = db->exec(QStringLiteral("SET NOCOUNT ON INSERT INTO Suburb (SUBURB, POSTCODE) "
                                                    "VALUES ('New', '1') SELECT CAST(SCOPE_IDENTITY() AS "
                                                    "INT), (SELECT MAX(ID) FROM kxSQL..Suburb)"));
    ASSERT_EQ(next.rows.size(), 1u) << errorsOf(next).toStdString();
    EXPECT_EQ(next.rows[0][0].toLongLong(), next.rows[0][1].toLongLong() + 1);
}

TEST_F(StandinToolStatements, TraceRecordsSlowBatchesOfEverySessionAndReadsThemBack) {
    auto db = env().odbc(QStringLiteral("kxSQL"));
    const QString folder = env().server().dataDir() + QStringLiteral("/trace");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString create = QStringLiteral(
        "declare @rc int declare @TraceID int declare @MaxFileSize bigint set @MaxFileSize = 10 exec @rc = "
        "sp_trace_create @TraceID output, 0, N'%1', @MaxFileSize, NULL select RESULT = @rc, TRACEID = "
        "@TraceID");
    const OdbcResult missing = db->exec(create.arg(folder + QStringLiteral("/no/such/folder/t")));
    ASSERT_EQ(missing.rows.size(), 1u) << errorsOf(missing).toStdString();
    EXPECT_EQ(missing.rows[0][0].toLongLong(), 12);

    const OdbcResult created = db->exec(create.arg(folder + QStringLiteral("/orvo")));
    ASSERT_EQ(created.rows.size(), 1u) << errorsOf(created).toStdString();
    ASSERT_EQ(created.rows[0][0].toLongLong(), 0);
    const long long id = created.rows[0][1].toLongLong();
    ASSERT_GT(id, 0);
    for (int column : {1, 3, 10, 14})
        EXPECT_TRUE(
            db->exec(QStringLiteral("DECLARE @on BIT SET @on = 1 EXEC sp_trace_setevent %1, %2, %3, @on")
                         .arg(id)
                         .arg(12)
                         .arg(column))
                .ok);
    EXPECT_TRUE(db->exec(QStringLiteral("DECLARE @FilterValue BIGINT SET @FilterValue = 10000 EXEC "
                                        "sp_trace_setfilter %1, 13, 0, 4, @FilterValue")
                             .arg(id))
                    .ok);
    auto status = [&] {
        const OdbcResult r =
            db->exec(QStringLiteral("SELECT [STATUS] FROM sys.traces WHERE [id] = %1").arg(id));
        return r.rows.empty() ? -1 : r.rows[0][0].toLongLong();
    };
    EXPECT_EQ(status(), 0);
    ASSERT_TRUE(db->exec(QStringLiteral("EXEC sp_trace_setstatus %1, %2").arg(id).arg(1)).ok);
    EXPECT_EQ(status(), 1);

    // Another session's slow batch is recorded; the reading statement leaves itself out.
    auto other = env().odbc(QStringLiteral("kxSQL"));
    ASSERT_TRUE(other->exec(QStringLiteral("WAITFOR DELAY '00:00:00.050' SELECT 'traced batch' AS t")).ok);
    const QString read =
        QStringLiteral(
            "SELECT   [StartTime],   CAST([textdata] AS VARCHAR(7000)) AS [TextData],\t[ApplicationName],   "
            "sys.databases.name AS [DatabaseName] FROM  fn_trace_gettable('%1.trc', 1) AS T1 LEFT JOIN "
            "sys.databases "
            "ON T1.DatabaseID = sys.databases.database_id WHERE NOT [TextData] LIKE '%2' ")
            .arg(folder + QStringLiteral("/orvo"), QStringLiteral("%fn_trace_gettable%"));
    const OdbcResult rows = db->exec(read);
    ASSERT_TRUE(rows.ok) << errorsOf(rows).toStdString();
    ASSERT_EQ(rows.columns, (QStringList{QStringLiteral("StartTime"), QStringLiteral("TextData"),
                                         QStringLiteral("ApplicationName"), QStringLiteral("DatabaseName")}));
    bool found = false;
    for (const auto& row : rows.rows) {
        EXPECT_FALSE(row[1].toString().contains(QStringLiteral("fn_trace_gettable")));
        if (row[1].toString().contains(QStringLiteral("traced batch"))) {
            found = true;
            EXPECT_EQ(row[3].toString(), QStringLiteral("kxSQL"));
        }
    }
    EXPECT_TRUE(found) << rows.rows.size() << " rows";

    // Stop, then close: the definition goes, the file stays.
    ASSERT_TRUE(db->exec(QStringLiteral("EXEC sp_trace_setstatus %1, %2").arg(id).arg(0)).ok);
    EXPECT_EQ(status(), 0);
    ASSERT_TRUE(db->exec(QStringLiteral("EXEC sp_trace_setstatus %1, %2").arg(id).arg(2)).ok);
    EXPECT_EQ(status(), -1);
    EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("/orvo.trc")));
}

TEST_F(StandinToolStatements, FiftySessionsCopyAtOnceWhileATraceRecordsThem) {
    auto admin = env().odbc();
    const QString folder = env().server().dataDir() + QStringLiteral("/trace50");
    ASSERT_TRUE(QDir().mkpath(folder));
    const OdbcResult created = admin->exec(
        QStringLiteral(
            "declare @rc int declare @TraceID int declare @MaxFileSize bigint set @MaxFileSize = 100 "
            "exec @rc = sp_trace_create @TraceID output, 0, N'%1/many', @MaxFileSize, NULL select "
            "RESULT = @rc, TRACEID = @TraceID")
            .arg(folder));
    ASSERT_EQ(created.rows.size(), 1u) << errorsOf(created).toStdString();
    ASSERT_EQ(created.rows[0][0].toLongLong(), 0);
    const long long id = created.rows[0][1].toLongLong();
    for (int column : {1, 3, 10, 12, 14})
        admin->exec(QStringLiteral("DECLARE @on BIT SET @on = 1 EXEC sp_trace_setevent %1, 12, %2, @on")
                        .arg(id)
                        .arg(column));
    ASSERT_TRUE(admin->exec(QStringLiteral("EXEC sp_trace_setstatus %1, 1").arg(id)).ok);

    constexpr int Sessions = 50;
    std::vector<QString> failures(Sessions);
    std::vector<std::thread> threads;
    for (int n = 0; n < Sessions; ++n)
        threads.emplace_back([&, n] {
            const QString blank = QStringLiteral("copy_%1").arg(n);
            OdbcClient db;
            if (!db.connect(env().server().odbcConnectionString())) {
                failures[std::size_t(n)] = db.connectError();
                return;
            }
            QStringList steps{QStringLiteral("EXEC sp_standin_create_sample '%1', 0").arg(blank)};
            steps << prepareStatements(blank) << copyStatement(QStringLiteral("kxSQL"), blank);
            for (const QString& sql : steps) {
                const OdbcResult r = db.exec(sql);
                if (!r.ok) {
                    failures[std::size_t(n)] = sql.left(60) + u'\n' + errorsOf(r);
                    return;
                }
            }
            const OdbcResult check = db.exec(checkStatement(QStringLiteral("kxSQL"), blank));
            if (!check.ok || check.hasMessage(0))
                failures[std::size_t(n)] =
                    QStringLiteral("row check: ") + check.messageText(0) + errorsOf(check);
        });
    for (std::thread& t : threads)
        t.join();
    for (int n = 0; n < Sessions; ++n)
        EXPECT_TRUE(failures[std::size_t(n)].isEmpty())
            << n << ": " << failures[std::size_t(n)].toStdString();

    // Every session's copy went through the trace.
    const OdbcResult recorded = admin->exec(
        QStringLiteral("SELECT COUNT(DISTINCT SPID) FROM fn_trace_gettable('%1/many.trc', 1) WHERE "
                       "CAST(TextData AS nvarchar(4000)) LIKE '%DECLARE @ColumnList%'")
            .arg(folder));
    ASSERT_EQ(recorded.rows.size(), 1u) << errorsOf(recorded).toStdString();
    EXPECT_EQ(recorded.rows[0][0].toLongLong(), Sessions);
    admin->exec(QStringLiteral("EXEC sp_trace_setstatus %1, 0 EXEC sp_trace_setstatus %1, 2").arg(id));
    EXPECT_EQ(admin->exec(QStringLiteral("SELECT 'alive'")).rows.size(), 1u);
}

// The street shifter's inserts as it writes them: with an output clause on newer destinations, with
// SCOPE_IDENTITY in the same batch on older ones, and the street name trigger off around its insert.
TEST_F(StandinToolStatements, StreetShifterInsertsReturnTheIdentityOfTheRowJustInserted) {
    auto admin = env().odbc();
    const QString dir = env().server().dataDir();
    ASSERT_TRUE(
        admin->exec(QStringLiteral("BACKUP DATABASE kxSQL TO DISK = '%1/shift.bak' WITH FORMAT").arg(dir))
            .ok);
    ASSERT_TRUE(
        admin
            ->exec(QStringLiteral("RESTORE DATABASE kxShift FROM DISK = '%1/shift.bak' WITH MOVE "
                                  "'kxSQL_dat' TO '%1/shift.mdf', MOVE 'kxSQL_log' TO '%1/shift_log.ldf'")
                       .arg(dir))
            .ok);
    auto db = env().odbc(QStringLiteral("kxShift"));
    const QString output = QStringLiteral("OUTPUT [Inserted].[ID] ");
    const auto maxId = [&](const char* table) {
        return db->exec(QStringLiteral("SELECT MAX(ID) FROM [%1]").arg(QLatin1String(table)))
            .rows[0][0]
            .toLongLong();
    };

    const OdbcResult grid = db->exec(
        QStringLiteral(
            "INSERT INTO [GridRef] ( [GridRef], [Deliver], [TravelTime], [DelivChg] ) %1 %2 VALUES ( "
            "%3, %4, %5, %6 ) ")
            .arg(output, QStringLiteral("\r\n"), QStringLiteral("'Z''9'"), QStringLiteral("1"),
                 QStringLiteral("'18991230'"), QStringLiteral("2.50")));
    ASSERT_EQ(grid.rows.size(), 1u) << errorsOf(grid).toStdString();
    const qint64 gridId = grid.rows[0][0].toLongLong();
    EXPECT_EQ(gridId, maxId("GridRef"));

    // Older destinations: no output clause, the identity from the select of the same batch.
    const OdbcResult suburb = db->exec(
        QStringLiteral(
            "INSERT INTO [Suburb] ( [Suburb], [PostCode] ) %1 %2 VALUES ( %3, %4 ) SELECT SCOPE_IDENTITY()")
            .arg(QString(), QStringLiteral("\r\n"), QStringLiteral("'New Town'"), QStringLiteral("'1234'")));
    ASSERT_EQ(suburb.rows.size(), 1u) << errorsOf(suburb).toStdString();
    const qint64 suburbId = suburb.rows[0][0].toLongLong();
    EXPECT_EQ(suburbId, maxId("Suburb"));

    // The street name trigger refuses an output clause until it is disabled.
    const QString streetName = QStringLiteral("INSERT INTO [StreetNames] ( [Street] ) %1 %2 VALUES ( %3 ) ")
                                   .arg(output, QStringLiteral("\r\n"), QStringLiteral("'Harbour Rd'"));
    EXPECT_TRUE(db->exec(streetName).hasMessage(334));
    EXPECT_TRUE(db->exec(QStringLiteral("ALTER TABLE [StreetNames] DISABLE TRIGGER [AddStreetName]")).ok);
    const OdbcResult name = db->exec(streetName);
    EXPECT_TRUE(db->exec(QStringLiteral("ALTER TABLE [StreetNames] ENABLE TRIGGER [AddStreetName]")).ok);
    ASSERT_EQ(name.rows.size(), 1u) << errorsOf(name).toStdString();
    const qint64 nameId = name.rows[0][0].toLongLong();

    const OdbcResult street = db->exec(
        QStringLiteral("INSERT INTO [Street] ( [StreetRef], [UpperBound], [LowerBound],   \r\n[GridRefLink], "
                       "[SuburbRef], [Conflict] ) %1\r\nVALUES ( %2, %3, %4, %5, %6, %7 )")
            .arg(output)
            .arg(nameId)
            .arg(20)
            .arg(2)
            .arg(gridId)
            .arg(suburbId)
            .arg(0));
    ASSERT_EQ(street.rows.size(), 1u) << errorsOf(street).toStdString();
    const OdbcResult links =
        db->exec(QStringLiteral(
                     "SELECT s.UpperBound, n.Street, g.GridRef, b.Suburb FROM Street s JOIN StreetNames n ON "
                     "n.ID = s.StreetRef JOIN GridRef g ON g.ID = s.GridRefLink JOIN Suburb b ON b.ID = "
                     "s.SuburbRef WHERE s.ID = %1")
                     .arg(street.rows[0][0].toLongLong()));
    ASSERT_EQ(links.rows.size(), 1u) << errorsOf(links).toStdString();
    EXPECT_EQ(links.rows[0][1].toString(), u"Harbour Rd");
    EXPECT_EQ(links.rows[0][2].toString(), u"Z'9");
    EXPECT_EQ(links.rows[0][3].toString(), u"New Town");

    // The customer table's identity is InvLink: an output clause naming [ID] is refused.
    const QString customer = QStringLiteral(
        "INSERT INTO [Customer] ( [Telephone], [Fax], [EmailAddress], [LastName],\r\n[FirstName], [Flat], "
        "[Address2], [StreetNo],\r\n[StreetLink], [Descriptn], [Hoax], [Notes],\r\n[Active], [Cell], "
        "[ReceiveEmail], [ReceiveSMS] )\r\n%1\r\nVALUES ( '555 0101', '', 'kim@example.org', "
        "'Lee',\r\n'Kim', "
        "'', '', '12',\r\nNULL, '', 0, '',\r\n1, '', 0, 0 )");
    EXPECT_TRUE(db->exec(customer.arg(output)).hasMessage(207));
    const OdbcResult added = db->exec(customer.arg(QStringLiteral("OUTPUT [Inserted].[InvLink] ")));
    ASSERT_EQ(added.rows.size(), 1u) << errorsOf(added).toStdString();
    EXPECT_EQ(added.rows[0][0].toLongLong(),
              db->exec(QStringLiteral("SELECT MAX(InvLink) FROM Customer")).rows[0][0].toLongLong());
}

// The health check's file size query, spaces as the tool sends it: the sample's data file in MB.
TEST_F(StandinToolStatements, FileSizeQueryReportsTheDataFileInMegabytes) {
    auto db = env().odbc(QStringLiteral("kxSQL"));
    const QString sql = QStringLiteral(
        "SELECT   DB_NAME(database_id) AS DatabaseName,  Name AS LogicalName,  (size * 8) / 1024 SizeMB FROM "
        "sys.master_files WHERE DB_NAME(database_id) = 'kxSQL' AND [physical_name] LIKE '%.mdf' ");
    // Grow the data file past a megabyte boundary so that the figure is not 0.
    ASSERT_TRUE(db->exec(QStringLiteral("CREATE TABLE Ballast (b varchar(8000)) INSERT INTO Ballast SELECT "
                                        "REPLICATE('x', 8000) FROM LINEITEM"))
                    .ok);
    const OdbcResult r = db->exec(sql);
    ASSERT_EQ(r.rows.size(), 1u) << errorsOf(r).toStdString();
    EXPECT_EQ(r.columns, (QStringList{QStringLiteral("DatabaseName"), QStringLiteral("LogicalName"),
                                      QStringLiteral("SizeMB")}));
    EXPECT_EQ(r.rows[0][0].toString(), u"kxSQL");
    const qint64 fileMb =
        QFileInfo(env().server().dataDir() + QStringLiteral("/kxSQL.mdf")).size() / (1024 * 1024);
    EXPECT_GT(fileMb, 0);
    EXPECT_EQ(r.rows[0][2].toLongLong(), fileMb);
    EXPECT_TRUE(db->exec(QStringLiteral("DROP TABLE Ballast")).ok);
}

// The driver's autocommit-off mode: the driver opens the transaction and ends it with commit or
// rollback requests, and only committed rows stay.
TEST_F(StandinToolStatements, AutocommitOffKeepsOnlyCommittedWork) {
    auto db = env().odbc(QStringLiteral("kxSQL"));
    auto other = env().odbc(QStringLiteral("kxSQL"));
    ASSERT_TRUE(db->exec(QStringLiteral("CREATE TABLE AutoOff (v int)")).ok);
    ASSERT_TRUE(db->setAutocommit(false));
    EXPECT_TRUE(db->exec(QStringLiteral("INSERT INTO AutoOff VALUES (1)")).ok);
    EXPECT_EQ(db->exec(QStringLiteral("SELECT @@TRANCOUNT")).rows[0][0].toInt(), 1);
    ASSERT_TRUE(db->endTransaction(false));
    EXPECT_TRUE(db->exec(QStringLiteral("INSERT INTO AutoOff VALUES (2)")).ok);
    ASSERT_TRUE(db->endTransaction(true));
    ASSERT_TRUE(db->setAutocommit(true));
    EXPECT_EQ(db->exec(QStringLiteral("SELECT @@TRANCOUNT")).rows[0][0].toInt(), 0);
    const OdbcResult seen = other->exec(QStringLiteral("SELECT v FROM AutoOff"));
    ASSERT_EQ(seen.rows.size(), 1u) << errorsOf(seen).toStdString();
    EXPECT_EQ(seen.rows[0][0].toInt(), 2);
}
