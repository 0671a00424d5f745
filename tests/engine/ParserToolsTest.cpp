// The statements our own programs send, exactly as they send them, and what they parse to.
#include "AstDump.h"
#include "engine/Parser.h"

#include <gtest/gtest.h>

using namespace sqlstandin;

namespace {

// Pairs one input with its expected dump. The loop below parses the whole sql string as a single
// batch and requires the dump to match tree character for character. So spacing inside tree must
// be exact, while the tabs, runs of spaces and CRLFs inside sql do not show up in the expected
// text.
struct ToolCase {
    // Raw UTF-8 text handed to parseBatch unchanged. It may hold several statements, separated by
    // semicolons or only by whitespace, as in the run of DECLARE and SET statements with no
    // semicolons between them.
    const char* sql;
    // Prefix-form dump with one parenthesized tree per top-level statement, joined by single
    // spaces. Bracketed names lose their brackets, function names appear lowercased after "call",
    // and a decimal literal such as 12.50 is tagged "dec:12.50".
    const char* tree;
};

// Each case is checked with EXPECT rather than ASSERT, so a failing case is reported and the loop
// goes on to the next one. One run therefore shows every mismatch at once.
TEST(ParserTools, StatementsOurProgramsSendParseToTheirTrees) {
    // Some statements only come back as a RAW node carrying a keyword and a number: DBCC, BACKUP,
    // RESTORE, ALTER DATABASE, ALTER AUTHORIZATION and CREATE DATABASE. Others get full trees. Two
    // entries differ only in the OUTPUT clause on their last INSERT, so the dump must show (output
    // ...) exactly when the clause is present. The entry with no semicolon before SELECT
    // SCOPE_IDENTITY() must still split into a separate SELECT tree. The entry opening with SET
    // NOCOUNT ON relies on a newline alone to end the first statement before RESTORE.
    const ToolCase cases[] = {
        {"SELECT   [master]..[sysdatabases].[name]\t\tAS [DatabaseName],   "
         "[master]..[sysaltfiles].[name]\t\tAS [DatabaseFileName],   "
         "[master]..[sysaltfiles].[filename] FROM [master]..[sysdatabases] INNER JOIN "
         "[master]..[sysaltfiles] ON [master]..[sysdatabases].[dbid] = "
         "[master]..[sysaltfiles].[dbid] WHERE\t[master]..[sysaltfiles].[groupid] = 0 "
         "AND\t\t[master]..[sysdatabases].[name] = 'kxSQLBlank'",
         "(SELECT (select (as master..sysdatabases.name DatabaseName) (as master..sysaltfiles.name "
         "DatabaseFileName) master..sysaltfiles.filename (from (inner-join master..sysdatabases "
         "master..sysaltfiles (= master..sysdatabases.dbid master..sysaltfiles.dbid))) (where (and "
         "(= master..sysaltfiles.groupid 0) (= master..sysdatabases.name 'kxSQLBlank')))))"},
        {"DBCC CHECKDB('kxSQL', REPAIR_ALLOW_DATA_LOSS ) WITH NO_INFOMSGS, ALL_ERRORMSGS ; DBCC "
         "CHECKDB('kxSQL') WITH no_infomsgs ; DBCC SHRINKDATABASE( 'kxSQLBlank' ) WITH NO_INFOMSGS; "
         "DBCC CLEANTABLE(0, '[dbo].[Customer]') WITH NO_INFOMSGS ; UPDATE statistics "
         "[dbo].[Customer] WITH ALL",
         "(RAW \"dbcc\" 11) (RAW \"dbcc\" 7) (RAW \"dbcc\" 7) (RAW \"dbcc\" 9) (RAW \"update "
         "statistics\" 7)"},
        {"ALTER DATABASE kxSQL SET SINGLE_USER WITH ROLLBACK IMMEDIATE ; ALTER DATABASE kxSQL SET "
         "EMERGENCY ; ALTER DATABASE kxSQLBlank MODIFY NAME=kxSQL ; ALTER AUTHORIZATION ON "
         "DATABASE::kxSQLBlank TO [orvo] ; CREATE DATABASE kxSQLNew ON (  NAME = kxSQLNew_dat,   "
         "FILENAME = '/var/opt/mssql/data/kxSQLNew.mdf' ) LOG ON (   NAME = kxSQLNew_log,   "
         "FILENAME = '/var/opt/mssql/data/kxSQLNew_log.ldf' ) ; CREATE DATABASE kxSQLBlank   ON  ( "
         "FILENAME = '/d/kxSQL.mdf'),       ( FILENAME = '/d/kxSQL_Log.ldf')   FOR ATTACH ; RESTORE "
         "DATABASE kxSQL  FROM DISK = '/b/x.bak'  WITH REPLACE, RECOVERY",
         "(RAW \"alter database\" 8) (RAW \"alter database\" 5) (RAW \"alter database\" 7) (RAW "
         "\"alter authorization\" 8) (RAW \"create database\" 24) (RAW \"create database\" 17) (RAW "
         "\"restore\" 11)"},
        {"sp_detach_db 'kxSQL', 'true'", "(EXEC sp_detach_db (arg 'kxSQL') (arg 'true'))"},
        {"declare @rc int declare @TraceID int declare @MaxFileSize bigint set @MaxFileSize = 10 "
         "exec @rc = sp_trace_create @TraceID output, 0, N'/var/opt/mssql/trace/x', @MaxFileSize, "
         "NULL select RESULT = @rc, TRACEID = @TraceID   ;  DECLARE @on BIT SET @on = 1 EXEC "
         "sp_trace_setevent 2, 12, 1, @on ; DECLARE @FilterValue BIGINT SET @FilterValue = 10000 "
         "EXEC sp_trace_setfilter 2, 13, 0, 4, @FilterValue ; EXEC sp_trace_setstatus 2, 1 ; SELECT "
         "[STATUS] FROM sys.traces WHERE [id] = 2",
         "(DECLARE (@rc int)) (DECLARE (@TraceID int)) (DECLARE (@MaxFileSize bigint)) (SET "
         "@MaxFileSize 10) (EXEC @rc= sp_trace_create (arg @TraceID output) (arg 0) (arg "
         "N'/var/opt/mssql/trace/x') (arg @MaxFileSize) (arg null)) (SELECT (select (as @rc RESULT) "
         "(as @TraceID TRACEID))) (DECLARE (@on bit)) (SET @on 1) (EXEC sp_trace_setevent (arg 2) "
         "(arg 12) (arg 1) (arg @on)) (DECLARE (@FilterValue bigint)) (SET @FilterValue 10000) "
         "(EXEC sp_trace_setfilter (arg 2) (arg 13) (arg 0) (arg 4) (arg @FilterValue)) (EXEC "
         "sp_trace_setstatus (arg 2) (arg 1)) (SELECT (select STATUS (from sys.traces) (where (= id "
         "2))))"},
        {"SELECT   [StartTime],   CAST([textdata] AS VARCHAR(7000)) AS "
         "[TextData],\t[ApplicationName],   sys.databases.name AS [DatabaseName] FROM  "
         "fn_trace_gettable('/t/x.trc', 1) AS T1 LEFT JOIN sys.databases ON T1.DatabaseID = "
         "sys.databases.database_id WHERE NOT [TextData] LIKE '%fn_trace_gettable%' ",
         "(SELECT (select StartTime (as (cast textdata varchar(7000)) TextData) ApplicationName (as "
         "sys.databases.name DatabaseName) (from (left-join (tvf fn_trace_gettable '/t/x.trc' 1 T1) "
         "sys.databases (= T1.DatabaseID sys.databases.database_id))) (where (not (like TextData "
         "'%fn_trace_gettable%')))))"},
        {"SELECT   DB_NAME(database_id) AS DatabaseName,  Name AS LogicalName,  (size * 8) / 1024 "
         "SizeMB FROM sys.master_files WHERE DB_NAME(database_id) = 'kxSQL' AND [physical_name] "
         "LIKE '%.mdf' ",
         "(SELECT (select (as (call db_name database_id) DatabaseName) (as Name LogicalName) (as (/ "
         "(* size 8) 1024) SizeMB) (from sys.master_files) (where (and (= (call db_name "
         "database_id) 'kxSQL') (like physical_name '%.mdf')))))"},
        {"INSERT INTO [GridRef] ( [GridRef], [Deliver], [TravelTime], [DelivChg] ) OUTPUT "
         "[Inserted].[ID] \r\n VALUES ( 'A1', 1, '18991230', 12.50 ) ; INSERT INTO [StreetNames] ( "
         "[Street] )  \r\n VALUES ( 'MAIN' ) SELECT SCOPE_IDENTITY() ; SELECT * FROM [Customer]  "
         "WHERE ( Active=1 )  ORDER BY InvLink ; SELECT * FROM sys.databases WHERE name NOT IN "
         "('master', 'tempdb', 'model', 'msdb') ; INSERT INTO [Suburb] ( [Suburb], [PostCode] )  "
         "VALUES ( 'X', '1' ); SELECT CAST( SCOPE_IDENTITY() AS INT ) AS [ID]",
         "(INSERT GridRef (cols GridRef Deliver TravelTime DelivChg) (output Inserted.ID) (values "
         "(row 'A1' 1 '18991230' dec:12.50))) (INSERT StreetNames (cols Street) (values (row "
         "'MAIN'))) (SELECT (select (call scope_identity))) (SELECT (order (select * (from "
         "Customer) (where (= Active 1))) InvLink)) (SELECT (select * (from sys.databases) (where "
         "(not-in name (list 'master' 'tempdb' 'model' 'msdb'))))) (INSERT Suburb (cols Suburb "
         "PostCode) (values (row 'X' '1'))) (SELECT (select (as (cast (call scope_identity) int) "
         "ID)))"},
        {"INSERT INTO [GridRef] ( [GridRef], [Deliver], [TravelTime], [DelivChg] ) OUTPUT "
         "[Inserted].[ID] \r\n VALUES ( 'A1', 1, '18991230', 12.50 ) ; INSERT INTO [StreetNames] ( "
         "[Street] )  \r\n VALUES ( 'MAIN' ) SELECT SCOPE_IDENTITY() ; SELECT * FROM [Customer]  "
         "WHERE ( Active=1 )  ORDER BY InvLink ; SELECT * FROM sys.databases WHERE name NOT IN "
         "('master', 'tempdb', 'model', 'msdb') ; INSERT INTO [Suburb] ( [Suburb], [PostCode] ) "
         "OUTPUT [Inserted].[ID] VALUES ( 'X', '1' ); SELECT CAST( SCOPE_IDENTITY() AS INT ) AS [ID]",
         "(INSERT GridRef (cols GridRef Deliver TravelTime DelivChg) (output Inserted.ID) (values "
         "(row 'A1' 1 '18991230' dec:12.50))) (INSERT StreetNames (cols Street) (values (row "
         "'MAIN'))) (SELECT (select (call scope_identity))) (SELECT (order (select * (from "
         "Customer) (where (= Active 1))) InvLink)) (SELECT (select * (from sys.databases) (where "
         "(not-in name (list 'master' 'tempdb' 'model' 'msdb'))))) (INSERT Suburb (cols Suburb "
         "PostCode) (output Inserted.ID) (values (row 'X' '1'))) (SELECT (select (as (cast (call "
         "scope_identity) int) ID)))"},
        {"DELETE FROM kxSQL.[dbo].[ProcessedStock] WHERE "
         "kxSQL.[dbo].[ProcessedStock].[fkManufacturedStockID] IN  ( SELECT "
         "kxSQL.[dbo].[ManufacturedStock].[ManufacturedStockID] FROM "
         "kxSQL.[dbo].[ManufacturedStock] WHERE [DATE] < '20240101' ) ",
         "(DELETE kxSQL.dbo.ProcessedStock (where (in "
         "kxSQL.dbo.ProcessedStock.fkManufacturedStockID (select "
         "kxSQL.dbo.ManufacturedStock.ManufacturedStockID (from kxSQL.dbo.ManufacturedStock) (where "
         "(< DATE '20240101'))))))"},
        {"SELECT  ProductVersion = SERVERPROPERTY('productversion'), ProductLevel = SERVERPROPERTY "
         "('productlevel'), Edition = SERVERPROPERTY ('edition'), MachineName = SERVERPROPERTY( "
         "'machinename')",
         "(SELECT (select (as (call serverproperty 'productversion') ProductVersion) (as (call "
         "serverproperty 'productlevel') ProductLevel) (as (call serverproperty 'edition') Edition) "
         "(as (call serverproperty 'machinename') MachineName)))"},
        {"BACKUP DATABASE [kxSQL] TO DISK='/b/kxSQL.bak' WITH FORMAT", "(RAW \"backup\" 9)"},
        {"DBCC SHRINKDATABASE( [kxSQL] ) ", "(RAW \"dbcc\" 5)"},
        {"RESTORE DATABASE [kxSQL_Copy] FROM DISK='/b/kxSQL.bak' ", "(RAW \"restore\" 7)"},
        {"EXEC sp_detach_db 'kxSQL'", "(EXEC sp_detach_db (arg 'kxSQL'))"},
        {"EXEC sp_helpdb ", "(EXEC sp_helpdb)"},
        {"USE kxSQL", "(USE kxSQL)"},
        {"DROP TRIGGER [TR_InvoicesAudit]", "(DROP-TRIGGER TR_InvoicesAudit)"},
        {"DELETE FROM kxSQL.[dbo].[INVOICES] WHERE [DATE] < '20240101'",
         "(DELETE kxSQL.dbo.INVOICES (where (< DATE '20240101')))"},
        {"SELECT [Value] FROM [QVTSettings] WHERE [Item] = 'X' ",
         "(SELECT (select Value (from QVTSettings) (where (= Item 'X'))))"},
        {"SELECT * FROM [SysData] WHERE [Class] = 'Main' ",
         "(SELECT (select * (from SysData) (where (= Class 'Main'))))"},
        {"SET NOCOUNT ON\nRESTORE DATABASE kxSQL_Uploaded FROM DISK = '/d/it''s.bak' WITH MOVE "
         "'kxSQL_dat' TO '/d/check/kxSQL_Uploaded.mdf', MOVE 'kxSQL_log' TO "
         "'/d/check/kxSQL_Uploaded_log.ldf'\n",
         "(SET-OPTION nocount \"on\") (RAW \"restore\" 17)"},
        {"SELECT 'kxSQL (the store)' AS [Database], COUNT(*) AS Invoices, CONVERT(varchar(10), "
         "MIN([DATE]), 120) AS Oldest FROM kxSQL.dbo.INVOICES\nUNION ALL SELECT 'uploaded backup', "
         "COUNT(*), CONVERT(varchar(10), MIN([DATE]), 120) FROM kxSQL_Uploaded.dbo.INVOICES\n",
         "(SELECT (union-all (select (as 'kxSQL (the store)' Database) (as (call count *) Invoices) "
         "(as (convert (call min DATE) varchar(10) 120) Oldest) (from kxSQL.dbo.INVOICES)) (select "
         "'uploaded backup' (call count *) (convert (call min DATE) varchar(10) 120) (from "
         "kxSQL_Uploaded.dbo.INVOICES))))"},
    };
    // The cases array is a local built from string literals, so every c.sql and c.tree stays valid
    // for the whole loop.
    for (const ToolCase& c : cases) {
        // All cases share one EXPECT_EQ. Putting the SQL text in the trace is what tells a reader
        // of the failure output which entry broke.
        SCOPED_TRACE(c.sql);
        // Both sides are converted with fromUtf8, so the comparison is between QStrings. The parse
        // result is only seen through testdump::dump; no field of the AST is checked directly
        // here.
        EXPECT_EQ(testdump::dump(parseBatch(QString::fromUtf8(c.sql))), QString::fromUtf8(c.tree));
    }
}

// Holds one call to the per-table procedure together with a table name and the expected tree. With
// these three fields the test can check the call, the unescaped command string, and the command
// after substitution.
struct ForEachCase {
    const char* sql;   // EXEC sp_MSForEachTable '<command>'
    // Spliced in verbatim for every '?', including those inside string literals. So '[kxSQL].?'
    // becomes '[kxSQL].[dbo].[Customer]' inside a literal, while a bare ? becomes the identifier
    // dbo.Customer.
    const char* table; // what the procedure puts in place of '?'
    // Expected dump of the substituted command parsed as its own batch, in the same prefix form as
    // ToolCase::tree.
    const char* tree;  // the command as the procedure runs it
};

// sp_MSForEachTable takes its command as one string and runs it once per table with '?' replaced:
// both the call and each command it runs must parse.
TEST(ParserTools, ForEachTableCommandsParseAsCallAndAsCommand) {
    const ForEachCase cases[] = {
        {"EXEC sp_MSForEachTable ' DECLARE @ColumnList VARCHAR(2000); DECLARE @SQL        "
         "VARCHAR(4000); DECLARE @ItemCount  INT; IF ( OBJECT_ID( ''[kxSQL].?'' ) IS NOT NULL ) "
         "BEGIN SELECT @ColumnList = COALESCE(@ColumnList + '', '', '''') + ''['' + name + ''] '' "
         "FROM sys.columns WHERE object_id    = OBJECT_ID(''?'') AND is_computed  = 0; IF ( "
         "OBJECTPROPERTY( OBJECT_ID(''?''), ''TableHasIdentity'')=1 ) BEGIN SET IDENTITY_INSERT ? "
         "ON; END; SELECT @ItemCount = COUNT(1) FROM [kxSQL].?; IF ( @ItemCount > 0 ) BEGIN SET "
         "@SQL = ''INSERT INTO [kxSQLBlank].? ( '' + '' '' + @ColumnList + '') SELECT '' + "
         "@ColumnList + '' FROM [kxSQL].? ''; EXEC( @SQL ); END; IF ( OBJECTPROPERTY( "
         "OBJECT_ID(''?''), ''TableHasIdentity'')=1 ) BEGIN SET IDENTITY_INSERT ? OFF; END; END; ';",
         "[dbo].[Customer]",
         "(DECLARE (@ColumnList varchar(2000))) (DECLARE (@SQL varchar(4000))) (DECLARE (@ItemCount "
         "int)) (IF (is-not-null (call object_id '[kxSQL].[dbo].[Customer]')) (BEGIN (SELECT "
         "(select (set @ColumnList (+ (+ (+ (call coalesce (+ @ColumnList ', ') '') '[') name) '] "
         "')) (from sys.columns) (where (and (= object_id (call object_id '[dbo].[Customer]')) (= "
         "is_computed 0))))) (IF (= (call objectproperty (call object_id '[dbo].[Customer]') "
         "'TableHasIdentity') 1) (BEGIN (SET-OPTION identity_insert dbo.Customer \"on\"))) (SELECT "
         "(select (set @ItemCount (call count 1)) (from kxSQL.dbo.Customer))) (IF (> @ItemCount 0) "
         "(BEGIN (SET @SQL (+ (+ (+ (+ (+ 'INSERT INTO [kxSQLBlank].[dbo].[Customer] ( ' ' ') "
         "@ColumnList) ') SELECT ') @ColumnList) ' FROM [kxSQL].[dbo].[Customer] ')) (EXEC-STRING "
         "@SQL))) (IF (= (call objectproperty (call object_id '[dbo].[Customer]') "
         "'TableHasIdentity') 1) (BEGIN (SET-OPTION identity_insert dbo.Customer \"off\")))))"},
        {"EXEC sp_MSForEachTable ' IF (OBJECTPROPERTY( OBJECT_ID( ''?''), ''TableHasForeignRef'') = "
         "1 ) BEGIN  DELETE FROM ? END ELSE BEGIN  TRUNCATE TABLE ? END '",
         "[dbo].[Street]",
         "(IF (= (call objectproperty (call object_id '[dbo].[Street]') 'TableHasForeignRef') 1) "
         "(BEGIN (DELETE dbo.Street)) (BEGIN (TRUNCATE dbo.Street)))"},
        {"EXEC sp_MSForEachTable ' DECLARE @lastIdentVal sql_variant SELECT @lastIdentVal = "
         "LAST_VALUE FROM SYS.IDENTITY_COLUMNS WHERE OBJECT_ID = Object_ID(''?'') IF "
         "(OBJECTPROPERTY(OBJECT_ID(''?''), ''TableHasIdentity'') = 1) AND @lastIdentVal IS NOT "
         "NULL BEGIN  DBCC CHECKIDENT(''?'', reseed, 0)  DBCC CHECKIDENT(''?'', reseed) END '",
         "[dbo].[Customer]",
         "(DECLARE (@lastIdentVal sql_variant)) (SELECT (select (set @lastIdentVal LAST_VALUE) "
         "(from SYS.IDENTITY_COLUMNS) (where (= OBJECT_ID (call object_id '[dbo].[Customer]'))))) "
         "(IF (and (= (call objectproperty (call object_id '[dbo].[Customer]') 'TableHasIdentity') "
         "1) (is-not-null @lastIdentVal)) (BEGIN (RAW \"dbcc\" 9) (RAW \"dbcc\" 7)))"},
        {"EXEC sp_MsForEachTable ' IF ( OBJECT_ID( ''[kxSQL].?'' ) IS NOT NULL ) BEGIN  DECLARE "
         "@LNew INT;  DECLARE @LOld INT;  SELECT @LOld = COUNT(1) FROM [kxSQL].?;  SELECT @LNew = "
         "COUNT(1) FROM [kxSQLBlank].?;  IF ( @LOld != @LNew )    PRINT ''? | Old : '' + CAST( "
         "@LOld AS VARCHAR ) + '' New: '' + CAST ( @LNew AS VARCHAR ) END; ';",
         "[dbo].[Customer]",
         "(IF (is-not-null (call object_id '[kxSQL].[dbo].[Customer]')) (BEGIN (DECLARE (@LNew "
         "int)) (DECLARE (@LOld int)) (SELECT (select (set @LOld (call count 1)) (from "
         "kxSQL.dbo.Customer))) (SELECT (select (set @LNew (call count 1)) (from "
         "kxSQLBlank.dbo.Customer))) (IF (<> @LOld @LNew) (PRINT (+ (+ (+ '[dbo].[Customer] | Old : "
         "' (cast @LOld varchar)) ' New: ') (cast @LNew varchar))))))"},
    };
    // Each case makes two parses: once of the call, and once of the command text after '?' is
    // replaced.
    for (const ForEachCase& c : cases) {
        SCOPED_TRACE(c.sql);
        const QString sql = QString::fromUtf8(c.sql);
        // Parsed exactly as sent. The doubled quotes inside the command are still escaped at this
        // point.
        const ast::Batch call = parseBatch(sql);
        // ASSERT_ returns from the whole test body on failure. That protects the indexing below,
        // but it also means any later cases are skipped.
        ASSERT_EQ(call.statements.size(), 1u);
        ASSERT_EQ(call.statements[0]->kind, ast::StmtKind::Exec);
        const auto& exec = call.statements[0]->as<ast::ExecStmt>();
        // Only the object part of the procedure name is compared. Lowercasing lets both spellings
        // used in the cases match.
        EXPECT_EQ(exec.procedure.object.toLower(), QStringLiteral("sp_msforeachtable"));
        // The whole command must arrive as a single argument. If the parser split the literal at a
        // doubled quote, this count would differ from one.
        ASSERT_EQ(exec.args.size(), 1u);
        // The argument must be a literal. Its text is expected to be the string contents without
        // the outer quotes and with each doubled quote collapsed.
        const auto& arg = exec.args[0].value->as<ast::LiteralExpr>();
        // Builds the expected literal text independently of the parser. For "EXEC p ' x ''?'' y
        // ';", splitting on quotes gives the sections "EXEC p ", " x ", "", "?", "", " y ", ";".
        // Sections 1 through the second-to-last join back to " x ''?'' y ", and the replace turns
        // that into " x '?' y ". The trailing ";" is dropped.
        const QString command = sql.section(u'\'', 1, -2).replace(QStringLiteral("''"), QStringLiteral("'"));
        EXPECT_EQ(arg.text, command);
        // Copies the text because arg is a const reference into the parsed call, and replace works
        // in place.
        QString perTable = arg.text;
        // Every '?' is replaced, with no regard to quoting, which mirrors the substitution
        // described in the comment above the test.
        perTable.replace(u'?', QString::fromUtf8(c.table));
        EXPECT_EQ(testdump::dump(parseBatch(perTable)), QString::fromUtf8(c.tree));
    }
}

} // namespace
