// The parser: every construct once with the tree it must build, SQL Server's syntax errors with
// their numbers, texts and lines, the nesting limits, and the source text kept on statements.
#include "engine/Parser.h"
#include "AstDump.h"
#include "SqlError.h"

#include <gtest/gtest.h>

using namespace sqlstandin;

namespace {

struct TreeCase {
    const char* sql;
    const char* tree;
};

TEST(Parser, EachConstructBuildsItsTree) {
    const TreeCase cases[] =
        {
            {R"sql(SELECT 1 + 2 * 3 - ~4, -5 % 2, 1 & 2 | 3 ^ 4, 0x1F, 0x, $12.50, 1.5E-3, N'x', 'it''s', @@ROWCOUNT, NULL)sql",
             R"t((SELECT (select (- (+ 1 (* 2 3)) (~ 4)) (% (- 5) 2) (^ (| (& 1 2) 3) 4) 0x1F 0x $12.50 float:1.5E-3 N'x' 'it's' @@rowcount null)))t"},
            {R"sql(SELECT a FROM t WHERE NOT a = 1 AND b = 2 OR c = 3)sql",
             R"t((SELECT (select a (from t) (where (or (and (not (= a 1)) (= b 2)) (= c 3))))))t"},
            {R"sql(SELECT a FROM t WHERE a IS NULL AND b IS NOT NULL AND c BETWEEN 1 AND 2 AND d NOT BETWEEN 3 AND 4)sql",
             R"t((SELECT (select a (from t) (where (and (and (and (is-null a) (is-not-null b)) (between c 1 2)) (not-between d 3 4))))))t"},
            {R"sql(SELECT a FROM t WHERE e IN (1, 2) AND f NOT IN (SELECT x FROM u) AND g LIKE 'a%' ESCAPE '\' AND h NOT LIKE 'b')sql",
             R"t((SELECT (select a (from t) (where (and (and (and (in e (list 1 2)) (not-in f (select x (from u)))) (like g 'a%' '\')) (not-like h 'b'))))))t"},
            {R"sql(SELECT a FROM t WHERE EXISTS (SELECT 1) AND i = (SELECT MAX(x) FROM u) AND j !< 1 AND k !> 2 AND l != 3 AND m <> 4)sql",
             R"t((SELECT (select a (from t) (where (and (and (and (and (and (exists (select 1)) (= i (subquery (select (call max x) (from u))))) (!< j 1)) (!> k 2)) (<> l 3)) (<> m 4))))))t"},
            {R"sql(SELECT CASE a WHEN 1 THEN 'one' WHEN 2 THEN 'two' ELSE 'many' END, CASE WHEN a > 1 THEN 1 END FROM t)sql",
             R"t((SELECT (select (case a (when 1 'one') (when 2 'two') (else 'many')) (case (when (> a 1) 1)) (from t))))t"},
            {R"sql(SELECT CAST(a AS decimal(18, 2)), CONVERT(varchar(10), d, 120), TRY_CAST(x AS int), TRY_CONVERT(nvarchar(max), y))sql",
             R"t((SELECT (select (cast a decimal(18,2)) (convert d varchar(10) 120) (try-cast x int) (try-convert y nvarchar(max)))))t"},
            {R"sql(SELECT COUNT(*), COUNT(DISTINCT a), ROW_NUMBER() OVER (PARTITION BY b, c ORDER BY d DESC, e), SUM(x) OVER (), dbo.fn(1))sql",
             R"t((SELECT (select (call count *) (call count distinct a) (call row_number (over (partition b c) (order (desc d) e))) (call sum x (over)) (call dbo.fn 1))))t"},
            {R"sql(SELECT DATEADD(day, 1, d), DATEDIFF(MI, a, b), DATEPART(yy, d), DATENAME(Month, d))sql",
             R"t((SELECT (select (call dateadd 'day' 1 d) (call datediff 'mi' a b) (call datepart 'yy' d) (call datename 'month' d))))t"},
            {R"sql(SELECT CURRENT_TIMESTAMP, CURRENT_USER, SESSION_USER, SYSTEM_USER, USER, LEFT(a, 2), RIGHT(b, 1), COALESCE(a, b), NULLIF(a, 0), IIF(a > 1, 'x', 'y'))sql",
             R"t((SELECT (select (call current_timestamp) (call current_user) (call session_user) (call system_user) (call user) (call left a 2) (call right b 1) (call coalesce a b) (call nullif a 0) (call iif (> a 1) 'x' 'y'))))t"},
            {R"sql(SELECT db.dbo.t.c, t.c, [select].[from] FROM db.dbo.t)sql",
             R"t((SELECT (select db.dbo.t.c t.c select.from (from db.dbo.t))))t"},
            {R"sql(SELECT DISTINCT TOP (10) PERCENT WITH TIES a FROM t ORDER BY a)sql",
             R"t((SELECT (order (select distinct (top 10 percent ties) a (from t)) a)))t"},
            {R"sql(SELECT TOP 5 *, t.*, s.dbo.u.*, x AS y, x y, z = 1, 'lit' = 2, w 'alias', v AS 'al2' FROM t)sql",
             R"t((SELECT (select (top 5) * t.* s.dbo.u.* (as x y) (as x y) (as 1 z) (as 2 lit) (as w alias) (as v al2) (from t))))t"},
            {R"sql(SELECT @v = 1, @w += 2, @x *= 3 FROM t)sql",
             R"t((SELECT (select (set @v 1) (+= @w 2) (*= @x 3) (from t))))t"},
            {R"sql(SELECT a INTO #tmp FROM t, u WHERE t.id = u.id GROUP BY a, b HAVING COUNT(*) > 1)sql",
             R"t((SELECT (select a (into #tmp) (from t u) (where (= t.id u.id)) (group a b) (having (> (call count *) 1)))))t"},
            {R"sql(SELECT * FROM a INNER JOIN b ON a.x = b.x LEFT OUTER JOIN c ON c.y = b.y RIGHT JOIN d ON 1 = 1 FULL OUTER JOIN e ON 1 = 1 CROSS JOIN f)sql",
             R"t((SELECT (select * (from (cross-join (full-join (right-join (left-join (inner-join a b (= a.x b.x)) c (= c.y b.y)) d (= 1 1)) e (= 1 1)) f)))))t"},
            {R"sql(SELECT * FROM a CROSS APPLY g(a.x) AS g1 OUTER APPLY (SELECT 1 AS one) AS h)sql",
             R"t((SELECT (select * (from (outer-apply (cross-apply a (tvf g a.x g1)) (derived (select (as 1 one)) h))))))t"},
            {R"sql(SELECT * FROM (VALUES (1, 'a'), (2, 'b')) AS v (x, y) CROSS APPLY STRING_SPLIT(v.y, ',') s)sql",
             R"t((SELECT (select * (from (cross-apply (derived (values (row 1 'a') (row 2 'b')) v (cols x y)) (tvf STRING_SPLIT v.y ',' s))))))t"},
            {R"sql(MERGE INTO t WITH (HOLDLOCK) AS d USING (VALUES (1)) AS v (k) ON d.k = v.k WHEN MATCHED AND v.k > 0 THEN UPDATE SET d.n += 1 WHEN NOT MATCHED THEN INSERT (k) VALUES (v.k) WHEN NOT MATCHED BY SOURCE THEN DELETE OUTPUT $action, inserted.k;)sql",
             R"t((MERGE t d (from (derived (values (row 1)) v (cols k))) (= d.k v.k) (matched (> v.k 0) update (+= d.n 1)) (not-matched insert (cols k) v.k) (not-matched-by-source delete) (output $action inserted.k)))t"},
            {R"sql(SELECT * FROM s PIVOT (SUM(a) FOR m IN ([1], [x y])) AS p, u UNPIVOT (v FOR n IN (c1, c2)) AS q)sql",
             R"t((SELECT (select * (from (pivot s (call sum a) m (in 1 x y) p) (unpivot u v n (in c1 c2) q)))))t"},
            {R"sql(SELECT PARSE('1,5' AS decimal(5,1) USING 'de-DE'), TRY_PARSE(@t AS date))sql",
             R"t((SELECT (select (parse '1,5' decimal(5,1) 'de-DE') (try-parse @t date))))t"},
            {R"sql(SELECT SUM(a) OVER (ORDER BY b ROWS BETWEEN 2 PRECEDING AND CURRENT ROW), MAX(a) OVER (ORDER BY b RANGE UNBOUNDED PRECEDING), STRING_AGG(c, ',') WITHIN GROUP (ORDER BY c DESC) FROM t)sql",
             R"t((SELECT (select (call sum a (over (order b) (rows 2 preceding current-row))) (call max a (over (order b) (range unbounded-preceding current-row))) (call string_agg c ',' (within-group (desc c))) (from t))))t"},
            {R"sql(SELECT * FROM a JOIN b JOIN c ON b.x = c.x ON a.y = b.y)sql",
             R"t((SELECT (select * (from (inner-join a (inner-join b c (= b.x c.x)) (= a.y b.y))))))t"},
            {R"sql(SELECT * FROM (SELECT a FROM t) AS d (x), t WITH (NOLOCK), u (NOLOCK), v AS vv WITH (NOLOCK, INDEX(ix1)), sys.fn_x(1, 'a') f)sql",
             R"t((SELECT (select * (from (derived (select a (from t)) d (cols x)) (table t (hints nolock)) (table u (hints nolock)) (table v vv (hints nolock index(ix1))) (tvf sys.fn_x 1 'a' f)))))t"},
            {R"sql(SELECT a FROM t UNION SELECT b FROM u UNION ALL SELECT c FROM v EXCEPT SELECT d FROM w INTERSECT SELECT e FROM x ORDER BY 1 DESC)sql", R"t((SELECT (order (except (union-all (union (select a (from t)) (select b (from u))) (select c (from v))) (intersect (select d (from w)) (select e (from x)))) (desc 1))))t"},
            {R"sql(SELECT a FROM t ORDER BY a OFFSET 10 ROWS FETCH NEXT 5 ROWS ONLY OPTION (RECOMPILE, MAXDOP 1))sql",
             R"t((SELECT (offset (order (select a (from t)) a) 10 5) (option recompile,maxdop 1)))t"},
            {R"sql(WITH c (x) AS (SELECT 1), d AS (SELECT 2 AS y) SELECT * FROM c, d)sql",
             R"t((SELECT (cte c x (select 1)) (cte d (select (as 2 y))) (select * (from c d))))t"},
            {R"sql(SELECT a FROM t WHERE (a + 1) * 2 > 3 AND ((b = 1) OR (c = 2)) AND (d) = 4)sql",
             R"t((SELECT (select a (from t) (where (and (and (> (* (+ a 1) 2) 3) (or (= b 1) (= c 2))) (= d 4))))))t"},
            {R"sql(SELECT (SELECT 1) + 1, (1), ((2)), - - 3)sql",
             R"t((SELECT (select (+ (subquery (select 1)) 1) 1 2 (- (- 3)))))t"},
            {R"sql(BEGIN TRY SELECT 1 END TRY BEGIN CATCH THROW; END CATCH)sql",
             R"t((TRY (SELECT (select 1)) (CATCH (THROW))))t"},
            {R"sql(BEGIN TRY SELECT 1 END TRY BEGIN CATCH END CATCH)sql",
             R"t((TRY (SELECT (select 1)) (CATCH)))t"},
            {R"sql(THROW 50000, 'bad', 1)sql", R"t((THROW 50000 'bad' 1))t"},
            {R"sql(IF 1 = 1 SELECT 1 ELSE IF 2 = 2 SELECT 2 ELSE BEGIN SELECT 3 SELECT 4 END)sql",
             R"t((IF (= 1 1) (SELECT (select 1)) (IF (= 2 2) (SELECT (select 2)) (BEGIN (SELECT (select 3)) (SELECT (select 4))))))t"},
            {R"sql(IF 1 = 1 PRINT 'a'; ELSE PRINT 'b')sql", R"t((IF (= 1 1) (PRINT 'a') (PRINT 'b')))t"},
            {R"sql(WHILE @i < 10 BEGIN SET @i += 1 IF @i = 5 BREAK ELSE CONTINUE END)sql",
             R"t((WHILE (< @i 10) (BEGIN (SET @i += 1) (IF (= @i 5) BREAK CONTINUE))))t"},
            {R"sql(RETURN)sql", R"t((RETURN))t"},
            {R"sql(RETURN 5)sql", R"t((RETURN 5))t"},
            {R"sql(lbl: GOTO lbl)sql", R"t((LABEL lbl) (GOTO lbl))t"},
            {R"sql(RAISERROR('msg %d', 16, 1, 5) WITH NOWAIT, LOG)sql",
             R"t((RAISERROR 'msg %d' 16 1 5 (with nowait log)))t"},
            {R"sql(RAISERROR (50001, 10, 2))sql", R"t((RAISERROR 50001 10 2))t"},
            {R"sql(PRINT 'x' + CAST(1 AS varchar))sql", R"t((PRINT (+ 'x' (cast 1 varchar))))t"},
            {R"sql(WAITFOR DELAY '00:00:01'; WAITFOR TIME '23:00')sql",
             R"t((WAITFOR delay '00:00:01') (WAITFOR time '23:00'))t"},
            {R"sql(DECLARE @a int = 1, @b AS nvarchar(max), @c decimal(18,2) = 1.5, @d double precision, @e national character varying(10), @f varchar)sql",
             R"t((DECLARE (@a int 1) (@b nvarchar(max)) (@c decimal(18,2) dec:1.5) (@d float) (@e nvarchar(10)) (@f varchar)))t"},
            {R"sql(DECLARE @t TABLE (id int IDENTITY(1,1) PRIMARY KEY, name nvarchar(50) NOT NULL DEFAULT N'', UNIQUE (name)))sql",
             R"t((DECLARE (@t TABLE (col id int (identity 1 1) (pk clustered id)) (col name nvarchar(50) not-null (default N'')) (unique name))))t"},
            {R"sql(SET @a = 1; SET @a -= 1; SET @a *= 2; SET @a /= 2; SET @a %= 2; SET @a &= 1; SET @a |= 1; SET @a ^= 1)sql",
             R"t((SET @a 1) (SET @a -= 1) (SET @a *= 2) (SET @a /= 2) (SET @a %= 2) (SET @a &= 1) (SET @a |= 1) (SET @a ^= 1))t"},
            {R"sql(SET NOCOUNT ON; SET XACT_ABORT OFF; SET ANSI_NULLS, QUOTED_IDENTIFIER ON; SET IDENTITY_INSERT dbo.t ON)sql",
             R"t((SET-OPTION nocount "on") (SET-OPTION xact_abort "off") (SET-OPTION ansi_nulls,quoted_identifier "on") (SET-OPTION identity_insert dbo.t "on"))t"},
            {R"sql(SET DATEFORMAT dmy; SET DATEFIRST 1; SET TEXTSIZE 2147483647; SET LOCK_TIMEOUT -1; SET ROWCOUNT @n; SET LANGUAGE us_english; SET LANGUAGE N'British'; SET DEADLOCK_PRIORITY LOW)sql",
             R"t((SET-OPTION dateformat "dmy") (SET-OPTION datefirst 1) (SET-OPTION textsize 2147483647) (SET-OPTION lock_timeout (- 1)) (SET-OPTION rowcount @n) (SET-OPTION language "us_english") (SET-OPTION language "british") (SET-OPTION deadlock_priority "low"))t"},
            {R"sql(SET TRANSACTION ISOLATION LEVEL READ COMMITTED; SET TRANSACTION ISOLATION LEVEL REPEATABLE READ; SET STATISTICS IO ON; SET STATISTICS TIME OFF)sql",
             R"t((SET-OPTION transaction isolation level "read committed") (SET-OPTION transaction isolation level "repeatable read") (SET-OPTION statistics io "on") (SET-OPTION statistics time "off"))t"},
            {R"sql(SET NOEXEC OFF; SET FMTONLY OFF; SET IMPLICIT_TRANSACTIONS OFF; SET ANSI_PADDING ON; SET ANSI_WARNINGS ON; SET ARITHABORT ON; SET CONCAT_NULL_YIELDS_NULL ON; SET NUMERIC_ROUNDABORT OFF; SET ANSI_NULL_DFLT_ON ON; SET CURSOR_CLOSE_ON_COMMIT OFF)sql",
             R"t((SET-OPTION noexec "off") (SET-OPTION fmtonly "off") (SET-OPTION implicit_transactions "off") (SET-OPTION ansi_padding "on") (SET-OPTION ansi_warnings "on") (SET-OPTION arithabort "on") (SET-OPTION concat_null_yields_null "on") (SET-OPTION numeric_roundabort "off") (SET-OPTION ansi_null_dflt_on "on") (SET-OPTION cursor_close_on_commit "off"))t"},
            {R"sql(EXEC dbo.p 1, -2, 'x', N'y', @v, @w OUTPUT, @p = 3, @q = @r OUT, DEFAULT, NULL, bareword, [quoted] WITH RECOMPILE)sql",
             R"t((EXEC dbo.p (arg 1) (arg (- 2)) (arg 'x') (arg N'y') (arg @v) (arg @w output) (arg @p 3) (arg @q @r output) (arg default) (arg null) (arg 'bareword') (arg 'quoted') recompile))t"},
            {R"sql(EXECUTE @rc = db..p; EXEC @name 1; EXEC @rc = @name; EXEC ('SELECT ' + @x + N'1'); EXECUTE (@sql))sql",
             R"t((EXEC @rc= db..p) (EXEC @name (arg 1)) (EXEC @rc= @name) (EXEC-STRING (+ (+ 'SELECT ' @x) N'1')) (EXEC-STRING @sql))t"},
            {R"sql(INSERT INTO t (a, b) VALUES (1, DEFAULT), (2, NULL); INSERT t SELECT * FROM u; INSERT INTO t EXEC p 1; INSERT t EXEC ('select 1'); INSERT INTO t DEFAULT VALUES)sql",
             R"t((INSERT t (cols a b) (values (row 1 default) (row 2 null))) (INSERT t (select * (from u))) (INSERT t (EXEC p (arg 1))) (INSERT t (EXEC-STRING 'select 1')) (INSERT t default-values))t"},
            {R"sql(INSERT TOP (5) INTO t (a) OUTPUT inserted.a, INSERTED.* INTO @log (x) SELECT b FROM u)sql",
             R"t((INSERT (top 5) t (cols a) (output inserted.a INSERTED.* (into @log) x) (select b (from u))))t"},
            {R"sql(UPDATE t SET a = 1, b += 2, @v = c = 3, @w = 4, t.d = DEFAULT OUTPUT deleted.a, inserted.a FROM t JOIN u ON t.id = u.id WHERE u.x > 1)sql", R"t((UPDATE t (set (= a 1) (+= b 2) (= @v c 3) (= @w 4) (= t.d default)) (output deleted.a inserted.a) (from (inner-join t u (= t.id u.id))) (where (> u.x 1))))t"},
            {R"sql(UPDATE TOP (1) @t SET x = x + 1)sql", R"t((UPDATE (top 1) @t (set (= x (+ x 1)))))t"},
            {R"sql(DELETE FROM t WHERE a = 1; DELETE TOP (10) t OUTPUT [Deleted].[ID] FROM t INNER JOIN u ON t.id = u.id; DELETE @t)sql",
             R"t((DELETE t (where (= a 1))) (DELETE (top 10) t (output Deleted.ID) (from (inner-join t u (= t.id u.id)))) (DELETE @t))t"},
            {R"sql(WITH c AS (SELECT 1 AS x) INSERT INTO t SELECT x FROM c; WITH c AS (SELECT 1 AS x) UPDATE t SET a = 1; WITH c AS (SELECT 1 AS x) DELETE FROM t)sql",
             R"t((INSERT (cte c (select (as 1 x))) t (select x (from c))) (UPDATE (cte c (select (as 1 x))) t (set (= a 1))) (DELETE (cte c (select (as 1 x))) t))t"},
            {R"sql(CREATE TABLE dbo.t (id int IDENTITY(1, 1) NOT NULL CONSTRAINT pk_t PRIMARY KEY CLUSTERED, name nvarchar(50) COLLATE Latin1_General_CI_AS NULL, g uniqueidentifier ROWGUIDCOL DEFAULT NEWID(), total AS (a + b) PERSISTED, parent int REFERENCES dbo.p(id) ON DELETE CASCADE ON UPDATE NO ACTION, qty int CONSTRAINT df_q DEFAULT ((0)) CHECK (qty >= 0), CONSTRAINT uq UNIQUE NONCLUSTERED (name ASC) WITH (PAD_INDEX = OFF, IGNORE_DUP_KEY = OFF) ON [PRIMARY], FOREIGN KEY (g) REFERENCES x (y) ON DELETE SET NULL ON UPDATE SET DEFAULT, CHECK (id > 0)) ON [PRIMARY] TEXTIMAGE_ON [PRIMARY])sql",
             R"t((CREATE-TABLE dbo.t (col id int not-null (identity 1 1) (pk pk_t clustered id)) (col name nvarchar(50) null (collate Latin1_General_CI_AS)) (col g uniqueidentifier (default (call newid)) rowguidcol) (col total (as (+ a b) persisted)) (col parent int (fk parent dbo.p id delete-cascade)) (col qty int (default df_q 0) (check qty (>= qty 0))) (unique uq name) (fk g x y delete-set-null update-set-default) (check (> id 0))))t"},
            {R"sql(CREATE TABLE #t (a int IDENTITY(-5, -1), b money NULL, PRIMARY KEY NONCLUSTERED (a DESC, b),))sql",
             R"t((CREATE-TABLE #t (col a int (identity -5 -1)) (col b money null) (pk a,b)))t"},
            {R"sql(ALTER TABLE t ADD c int NULL, d varchar(10) DEFAULT 'x'; ALTER TABLE t WITH NOCHECK ADD CONSTRAINT fk FOREIGN KEY (a) REFERENCES u (b); ALTER TABLE t ADD CONSTRAINT df DEFAULT 0 FOR c)sql",
             R"t((ALTER-TABLE t add-columns (col c int null) (col d varchar(10) (default 'x'))) (ALTER-TABLE t add-constraints with-nocheck (fk fk a u b)) (ALTER-TABLE t add-constraints (default df c 0)))t"},
            {R"sql(ALTER TABLE t DROP COLUMN c, d; ALTER TABLE t DROP CONSTRAINT IF EXISTS fk; ALTER TABLE t DROP df; ALTER TABLE t ALTER COLUMN c bigint NOT NULL)sql",
             R"t((ALTER-TABLE t drop-columns c d) (ALTER-TABLE t drop-constraints if-exists fk) (ALTER-TABLE t drop-constraints df) (ALTER-TABLE t alter-column (col c bigint not-null)))t"},
            {R"sql(ALTER TABLE t WITH CHECK CHECK CONSTRAINT ALL; ALTER TABLE t NOCHECK CONSTRAINT fk, ck; ALTER TABLE t DISABLE TRIGGER ALL; ALTER TABLE t ENABLE TRIGGER tr)sql",
             R"t((ALTER-TABLE t check-constraints with-check all) (ALTER-TABLE t check-constraints off fk ck) (ALTER-TABLE t enable-triggers off all) (ALTER-TABLE t enable-triggers tr))t"},
            {R"sql(DROP TABLE IF EXISTS a, dbo.b; DROP VIEW v; DROP PROC p; DROP PROCEDURE q; DROP TRIGGER tr; DROP FUNCTION f; DROP INDEX t.ix, dbo.u.ix2; DROP INDEX ix3 ON dbo.t)sql", R"t((DROP-TABLE if-exists a dbo.b) (DROP-VIEW v) (DROP-PROCEDURE p) (DROP-PROCEDURE q) (DROP-TRIGGER tr) (DROP-FUNCTION f) (DROP-INDEX ix@t ix2@dbo.u) (DROP-INDEX ix3@dbo.t))t"},
            {R"sql(CREATE UNIQUE NONCLUSTERED INDEX ix ON dbo.t (a DESC, b) INCLUDE (c) WHERE a IS NOT NULL WITH (FILLFACTOR = 80) ON [PRIMARY]; CREATE INDEX ix2 ON t (a); CREATE CLUSTERED INDEX ix3 ON t (b))sql",
             R"t((CREATE-INDEX unique ix dbo.t (cols a:desc b) (include c) (where (is-not-null a)) (with fillfactor = 80)) (CREATE-INDEX ix2 t (cols a)) (CREATE-INDEX clustered ix3 t (cols b)))t"},
            {R"sql(CREATE VIEW dbo.v (a, b) AS SELECT x, y FROM t)sql",
             R"t((CREATE-VIEW dbo.v a,b (SELECT (select x y (from t)))))t"},
            {R"sql(CREATE OR ALTER VIEW v AS WITH c AS (SELECT 1 AS a) SELECT a FROM c;)sql",
             R"t((CREATE-OR-ALTER-VIEW v (SELECT (cte c (select (as 1 a))) (select a (from c)))))t"},
            {R"sql(ALTER VIEW v AS SELECT 1 AS a)sql", R"t((ALTER-VIEW v (SELECT (select (as 1 a)))))t"},
            {R"sql(CREATE PROCEDURE dbo.p @a int, @b varchar(10) = 'x' OUTPUT, @c dbo.tt READONLY WITH RECOMPILE, EXECUTE AS OWNER AS SET NOCOUNT ON; SELECT @a; RETURN 0)sql",
             R"t((CREATE-PROCEDURE dbo.p (@a int) (@b varchar(10) 'x' output) (@c dbo.tt readonly) (with recompile,execute as owner) (AS (SET-OPTION nocount "on") (SELECT (select @a)) (RETURN 0))))t"},
            {R"sql(CREATE PROC p (@a int = -1, @b int OUT) AS BEGIN SELECT 1 END)sql",
             R"t((CREATE-PROCEDURE p (@a int (- 1)) (@b int output) (AS (BEGIN (SELECT (select 1))))))t"},
            {R"sql(ALTER PROCEDURE p AS SELECT 1)sql", R"t((ALTER-PROCEDURE p (AS (SELECT (select 1)))))t"},
            {R"sql(CREATE TRIGGER tr ON dbo.t AFTER INSERT, UPDATE NOT FOR REPLICATION AS BEGIN IF UPDATE(a) PRINT 'x' END)sql",
             R"t((CREATE-TRIGGER tr dbo.t after insert,update nfr (AS (BEGIN (IF (call update a) (PRINT 'x'))))))t"},
            {R"sql(CREATE TRIGGER tr ON t INSTEAD OF DELETE AS SELECT 1)sql",
             R"t((CREATE-TRIGGER tr t instead-of delete (AS (SELECT (select 1)))))t"},
            {R"sql(ALTER TRIGGER tr ON t FOR DELETE AS SELECT 1)sql",
             R"t((ALTER-TRIGGER tr t after delete (AS (SELECT (select 1)))))t"},
            {R"sql(TRUNCATE TABLE dbo.t; USE [master]; BEGIN TRAN; BEGIN TRANSACTION t1 WITH MARK 'm'; COMMIT; COMMIT TRAN t1; COMMIT WORK; ROLLBACK; ROLLBACK TRANSACTION @n; ROLLBACK WORK; SAVE TRAN sp1; SAVE TRANSACTION sp2)sql",
             R"t((TRUNCATE dbo.t) (USE master) (BEGIN-TRAN) (BEGIN-TRAN t1) (COMMIT) (COMMIT t1) (COMMIT) (ROLLBACK) (ROLLBACK @n) (ROLLBACK) (SAVE-TRAN sp1) (SAVE-TRAN sp2))t"},
            {R"sql(BACKUP DATABASE kxSQL TO DISK='/b/x.bak' WITH FORMAT; BACKUP LOG [db] TO DISK = @p, DISK = 'y' WITH INIT, STATS = 10, NAME = N'x', COMPRESSION)sql",
             R"t((RAW "backup" 9) (RAW "backup" 23))t"},
            {R"sql(RESTORE DATABASE d FROM DISK = '/x.bak' WITH MOVE 'd_dat' TO '/c/a.mdf', MOVE 'd_log' TO '/c/b.ldf', REPLACE, NORECOVERY, STATS = 5, FILE = 1; RESTORE FILELISTONLY FROM DISK = 'x'; RESTORE HEADERONLY FROM DISK = 'x' WITH FILE = 1; RESTORE VERIFYONLY FROM DISK = 'x'; RESTORE LABELONLY FROM DISK = 'x'; RESTORE DATABASE d WITH RECOVERY)sql",
             R"t((RAW "restore" 29) (RAW "restore" 6) (RAW "restore" 10) (RAW "restore" 6) (RAW "restore" 6) (RAW "restore" 5))t"},
            {R"sql(DBCC CHECKIDENT('t', RESEED, 0); DBCC SHRINKFILE (N'x_log', 1); DBCC CHECKTABLE('t') WITH NO_INFOMSGS; DBCC SQLPERF(LOGSPACE); DBCC OPENTRAN; DBCC USEROPTIONS; DBCC FREEPROCCACHE; DBCC DROPCLEANBUFFERS; DBCC INPUTBUFFER(52); DBCC TRACEON(3604, -1); DBCC TRACEOFF(3604))sql",
             R"t((RAW "dbcc" 9) (RAW "dbcc" 7) (RAW "dbcc" 7) (RAW "dbcc" 5) (RAW "dbcc" 2) (RAW "dbcc" 2) (RAW "dbcc" 2) (RAW "dbcc" 2) (RAW "dbcc" 5) (RAW "dbcc" 8) (RAW "dbcc" 5))t"},
            {R"sql(CREATE DATABASE d ON PRIMARY (NAME = d_dat, FILENAME = 'd.mdf', SIZE = 10MB, MAXSIZE = UNLIMITED, FILEGROWTH = 10%), (NAME = d2, FILENAME = 'd2.ndf') LOG ON (NAME = d_log, FILENAME = 'd.ldf', SIZE = 5 MB) COLLATE Latin1_General_CI_AS; CREATE DATABASE e; CREATE DATABASE f ON (FILENAME = 'f.mdf') FOR ATTACH_REBUILD_LOG)sql",
             R"t((RAW "create database" 56) (RAW "create database" 3) (RAW "create database" 11))t"},
            {R"sql(ALTER DATABASE d SET RECOVERY SIMPLE, AUTO_CLOSE OFF WITH NO_WAIT; ALTER DATABASE d SET OFFLINE WITH ROLLBACK AFTER 10 SECONDS; ALTER DATABASE d SET COMPATIBILITY_LEVEL = 150; ALTER DATABASE d MODIFY FILE (NAME = x, NEWNAME = y); ALTER DATABASE d ADD FILE (NAME = z, FILENAME = 'z.ndf'); ALTER DATABASE d COLLATE Latin1_General_CI_AS; ALTER DATABASE CURRENT SET MULTI_USER)sql",
             R"t((RAW "alter database" 11) (RAW "alter database" 10) (RAW "alter database" 7) (RAW "alter database" 14) (RAW "alter database" 14) (RAW "alter database" 5) (RAW "alter database" 5))t"},
            {R"sql(DROP DATABASE IF EXISTS a, b; ALTER AUTHORIZATION ON OBJECT::dbo.t TO [u]; ALTER AUTHORIZATION ON SCHEMA::s TO SCHEMA OWNER; CHECKPOINT; CHECKPOINT 10; KILL 52; UPDATE STATISTICS t ix WITH FULLSCAN; UPDATE STATISTICS t (a, b) WITH SAMPLE 50 PERCENT, NORECOMPUTE; UPDATE STATISTICS t)sql",
             R"t((RAW "drop database" 7) (RAW "alter authorization" 10) (RAW "alter authorization" 9) (RAW "checkpoint" 1) (RAW "checkpoint" 2) (RAW "kill" 2) (RAW "update statistics" 6) (RAW "update statistics" 14) (RAW "update statistics" 3))t"},
            {R"sql(sp_who)sql", R"t((EXEC sp_who))t"},
            {R"sql(dbo.p 1, @x OUTPUT)sql", R"t((EXEC dbo.p (arg 1) (arg @x output)))t"},
            {R"sql(SELECT 1 sp_who)sql", R"t((SELECT (select (as 1 sp_who))))t"},
        };
    for (const TreeCase& c : cases) {
        SCOPED_TRACE(c.sql);
        try {
            EXPECT_EQ(testdump::dump(parseBatch(QString::fromUtf8(c.sql))), QString::fromUtf8(c.tree));
        } catch (const SqlError& e) {
            ADD_FAILURE() << e.message().text.toStdString();
        }
    }
}

struct ErrorCase {
    const char* sql;
    int number;
    int line;
    const char* text;
};

TEST(Parser, WrongBatchesGiveSqlServersError) {
    const ErrorCase cases[] = {
        {R"sql(SELECT * FROM)sql", 102, 1, R"m(Incorrect syntax near 'FROM'.)m"},
        {R"sql(SELECT * from t where)sql", 102, 1, R"m(Incorrect syntax near 'where'.)m"},
        {R"sql(SELECT 1 FROM t WHERE 1)sql", 4145, 1,
         R"m(An expression of non-boolean type specified in a context where a condition is expected, near '1'.)m"},
        {R"sql(IF @x BEGIN SELECT 1 END)sql", 4145, 1,
         R"m(An expression of non-boolean type specified in a context where a condition is expected, near 'BEGIN'.)m"},
        {R"sql(SELECT 1 = 1)sql", 102, 1, R"m(Incorrect syntax near '='.)m"},
        {R"sql(SELECT a FROM t WHERE a = 1 AND 2)sql", 4145, 1,
         R"m(An expression of non-boolean type specified in a context where a condition is expected, near '2'.)m"},
        {R"sql(SELECT 'abc)sql", 105, 1, R"m(Unclosed quotation mark after the character string 'abc'.)m"},
        {R"sql(SELECT * FROM (VALUES (1, 2), (3)) AS v (a, b))sql", 10709, 1,
         R"m(The number of columns for each row in a table value constructor must be the same.)m"},
        {R"sql(SELECT SUM(a) OVER (ORDER BY b ROWS BETWEEN x PRECEDING AND CURRENT ROW) FROM t)sql", 102, 1,
         R"m(Incorrect syntax near 'x'.)m"},
        {R"sql(SELECT 1 /* open)sql", 113, 1, R"m(Missing end comment mark '*/'.)m"},
        {R"sql(SELECT 1
SELECT 2
CREATE PROCEDURE p AS SELECT 1)sql",
         111, 3, R"m('CREATE PROCEDURE' must be the first statement in a query batch.)m"},
        {R"sql(SELECT 1; CREATE VIEW v AS SELECT 1)sql", 111, 1,
         R"m('CREATE VIEW' must be the first statement in a query batch.)m"},
        {R"sql(PRINT 1
CREATE OR ALTER PROCEDURE p AS SELECT 1)sql",
         111, 2, R"m('CREATE/ALTER PROCEDURE' must be the first statement in a query batch.)m"},
        {R"sql(PRINT 1; ALTER TRIGGER tr ON t FOR INSERT AS SELECT 1)sql", 111, 1,
         R"m('ALTER TRIGGER' must be the first statement in a query batch.)m"},
        {R"sql(CREATE PROC a AS CREATE PROC b AS SELECT 1)sql", 111, 1,
         R"m('CREATE PROCEDURE' must be the first statement in a query batch.)m"},
        {R"sql(CREATE VIEW v AS SELECT 1 AS a SELECT 2)sql", 156, 1,
         R"m(Incorrect syntax near the keyword 'SELECT'.)m"},
        {R"sql(SELECT 1;
sp_who)sql",
         102, 2, R"m(Incorrect syntax near 'sp_who'.)m"},
        {R"sql(SET FOO ON)sql", 195, 1, R"m('FOO' is not a recognized SET option.)m"},
        {R"sql(SET SELECT ON)sql", 156, 1, R"m(Incorrect syntax near the keyword 'SELECT'.)m"},
        {R"sql(SELECT DATEADD(xx, 1, d))sql", 155, 1, R"m('xx' is not a recognized dateadd option.)m"},
        {R"sql(SELECT DATEADD('day', 1, d))sql", 1023, 1, R"m(Invalid parameter 1 specified for dateadd.)m"},
        {R"sql(BEGIN END)sql", 156, 1, R"m(Incorrect syntax near the keyword 'END'.)m"},
        {R"sql(BEGIN
SELECT 1
)sql",
         102, 2, R"m(Incorrect syntax near '1'.)m"},
        {R"sql(SELECT a FROM t WHERE a IN ())sql", 102, 1, R"m(Incorrect syntax near ')'.)m"},
        {R"sql(INSERT INTO t VALUES)sql", 102, 1, R"m(Incorrect syntax near 'VALUES'.)m"},
        {R"sql(UPDATE t SET)sql", 102, 1, R"m(Incorrect syntax near 'SET'.)m"},
        {R"sql(MERGE t USING u ON 1 = 1
WHEN MATCHED THEN DELETE)sql",
         10713, 2, R"m(A MERGE statement must be terminated by a semi-colon (;).)m"},
        {R"sql(MERGE t USING u ON 1 = 1 WHEN MATCHED THEN INSERT VALUES (1);)sql", 156, 1,
         R"m(Incorrect syntax near the keyword 'INSERT'.)m"},
        {R"sql(DECLARE c CURSOR FOR SELECT 1)sql", 40000, 1,
         R"m(The stand-in server does not support cursors.)m"},
        {R"sql(SELECT * FROM t FOR XML AUTO)sql", 40000, 1,
         R"m(The stand-in server does not support FOR XML.)m"},
        {R"sql(SELECT a COLLATE Latin1_General_CI_AS FROM t)sql", 40000, 1,
         R"m(The stand-in server does not support COLLATE in an expression.)m"},
        {R"sql(SELECT a.b.c.d.e FROM t)sql", 117, 1,
         R"m(The object name 'a.b.c.d.e' contains more than the maximum number of prefixes. The maximum is 3.)m"},
        {R"sql(SELECT * FROM table)sql", 156, 1, R"m(Incorrect syntax near the keyword 'table'.)m"},
        {R"sql(SELECT select FROM t)sql", 156, 1, R"m(Incorrect syntax near the keyword 'select'.)m"},
        {R"sql(CREATE PROCEDURE p AS)sql", 102, 1, R"m(Incorrect syntax near 'AS'.)m"},
        {R"sql(EXEC ('a' + CAST(1 AS varchar)))sql", 102, 1, R"m(Incorrect syntax near 'CAST'.)m"},
        {R"sql(SELECT a FROM t WHERE a = ALL (SELECT 1))sql", 40000, 1,
         R"m(The stand-in server does not support comparisons with ALL, ANY or SOME.)m"},
        {R"sql(SELECT 1 1)sql", 102, 1, R"m(Incorrect syntax near '1'.)m"},
        {R"sql(SELECT (1)sql", 102, 1, R"m(Incorrect syntax near '1'.)m"},
        {R"sql(SELECT 1))sql", 102, 1, R"m(Incorrect syntax near ')'.)m"},
        {R"sql(SELECT '

abc' +)sql",
         102, 3, R"m(Incorrect syntax near '+'.)m"},
        {R"sql(SELECT * FROM t ORDER BY)sql", 102, 1, R"m(Incorrect syntax near 'BY'.)m"},
        {R"sql(EXEC p 1 OUTPUT)sql", 102, 1, R"m(Incorrect syntax near 'OUTPUT'.)m"},
        {R"sql(INSERT INTO [Suburb] ( [Suburb], [PostCode] ) %s VALUES ( 'X', '1' ))sql", 102, 1,
         R"m(Incorrect syntax near '%'.)m"},
        {R"sql(SELECT 1
  FROM t
 WHERE a = = 1)sql",
         102, 3, R"m(Incorrect syntax near '='.)m"},
        {R"sql(select 1 from t where a in (select 1 from u where))sql", 102, 1,
         R"m(Incorrect syntax near ')'.)m"},
        {R"sql(UPDATE t WITH (ROWLOCK) SET a = 1)sql", 40000, 1,
         R"m(The stand-in server does not support table hints on the target of INSERT, UPDATE or DELETE.)m"},
        {R"sql(SELECT TOP @n * FROM t)sql", 102, 1, R"m(Incorrect syntax near '@n'.)m"},
        {R"sql(CREATE TABLE t (a int) ON fg2)sql", 1921, 1, R"m(Invalid filegroup 'fg2' specified.)m"},
    };
    for (const ErrorCase& c : cases) {
        SCOPED_TRACE(c.sql);
        try {
            parseBatch(QString::fromUtf8(c.sql));
            ADD_FAILURE() << "parsed";
        } catch (const SqlError& e) {
            EXPECT_EQ(e.message().number, c.number);
            EXPECT_EQ(e.message().line, c.line);
            EXPECT_EQ(e.message().text, QString::fromUtf8(c.text));
        }
    }
}

QString repeated(const char* piece, int n) {
    return QString::fromUtf8(piece).repeated(n);
}

struct DepthCase {
    const char* what;
    QString sql;
    bool parses;
};

// Deep nesting is refused with 191 before it can exhaust the stack, of the parser or of whoever
// walks the tree; long flat lists stay fine.
TEST(Parser, NestingIsLimitedWithError191) {
    const DepthCase cases[] = {
        {"100 parentheses", QStringLiteral("SELECT ") + repeated("(", 100) + u'1' + repeated(")", 100), true},
        {"200 parentheses", QStringLiteral("SELECT ") + repeated("(", 200) + u'1' + repeated(")", 200),
         false},
        {"100000 parentheses", QStringLiteral("SELECT ") + repeated("(", 100000), false},
        {"300 unary operators", QStringLiteral("SELECT ") + repeated("~", 300) + u'1', false},
        {"300 NOTs", QStringLiteral("SELECT 1 WHERE ") + repeated("NOT ", 300) + QStringLiteral("1 = 1"),
         false},
        {"400 ORs", QStringLiteral("SELECT 1 WHERE a = 0") + repeated(" OR a = 1", 400), true},
        {"5000 additions", QStringLiteral("SELECT 1") + repeated(" + 1", 5000), false},
        {"200 nested IFs", repeated("IF 1 = 1 ", 200) + QStringLiteral("SELECT 1"), false},
        {"200 nested blocks", repeated("BEGIN ", 200) + QStringLiteral("SELECT 1") + repeated(" END", 200),
         false},
        {"50 nested blocks", repeated("BEGIN ", 50) + QStringLiteral("SELECT 1") + repeated(" END", 50),
         true},
        {"200 nested subqueries", repeated("SELECT (", 200) + QStringLiteral("SELECT 1") + repeated(")", 200),
         false},
        {"1500 UNIONs", QStringLiteral("SELECT 1") + repeated(" UNION SELECT 1", 1500), false},
        {"1500 joins", QStringLiteral("SELECT * FROM a") + repeated(" JOIN a ON 1 = 1", 1500), false},
        {"10000 values", QStringLiteral("SELECT 1 WHERE a IN (0") + repeated(", 1", 10000) + u')', true},
        {"10000 statements", repeated("SELECT 1; ", 10000), true},
    };
    for (const DepthCase& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            parseBatch(c.sql);
            EXPECT_TRUE(c.parses);
        } catch (const SqlError& e) {
            EXPECT_FALSE(c.parses) << e.message().text.toStdString();
            EXPECT_EQ(e.message().number, 191);
        }
    }
}

TEST(Parser, StatementsKeepTheirSourceTextAndLine) {
    const QString sql = QStringLiteral("SELECT 1 ;\r\n  IF 1 = 1\r\n\tPRINT 'a'  -- note\r\nELSE PRINT 'b';\n"
                                       "INSERT INTO t VALUES (1) SELECT 2");
    const ast::Batch b = parseBatch(sql);
    ASSERT_EQ(b.statements.size(), 4u);
    EXPECT_EQ(b.statements[0]->text, QStringLiteral("SELECT 1"));
    EXPECT_EQ(b.statements[0]->line, 1);
    EXPECT_EQ(b.statements[1]->text, QStringLiteral("IF 1 = 1\r\n\tPRINT 'a'  -- note\r\nELSE PRINT 'b'"));
    EXPECT_EQ(b.statements[1]->line, 2);
    const auto& ifs = b.statements[1]->as<ast::IfStmt>();
    EXPECT_EQ(ifs.then->text, QStringLiteral("PRINT 'a'"));
    EXPECT_EQ(ifs.then->line, 3);
    EXPECT_EQ(ifs.otherwise->text, QStringLiteral("PRINT 'b'"));
    EXPECT_EQ(b.statements[2]->text, QStringLiteral("INSERT INTO t VALUES (1)"));
    EXPECT_EQ(b.statements[3]->text, QStringLiteral("SELECT 2"));
    EXPECT_EQ(b.statements[3]->line, 5);
}

TEST(Parser, ModuleDefinitionIsTheRestOfTheBatch) {
    const QString sql =
        QStringLiteral("-- header\nCREATE PROCEDURE p AS\nSELECT 1;\nSELECT [x]] y] -- end\n\n  ");
    const ast::Batch b = parseBatch(sql);
    ASSERT_EQ(b.statements.size(), 1u);
    EXPECT_EQ(b.statements[0]->line, 2);
    EXPECT_EQ(b.statements[0]->text,
              QStringLiteral("CREATE PROCEDURE p AS\nSELECT 1;\nSELECT [x]] y] -- end"));
    const auto& proc = b.statements[0]->as<ast::CreateProcedureStmt>();
    ASSERT_EQ(proc.body.size(), 2u);
    EXPECT_EQ(proc.body[1]->text, QStringLiteral("SELECT [x]] y]"));
    EXPECT_EQ(proc.body[1]->line, 4);
}

TEST(Parser, RawStatementsKeepTheirTokensEndingWithEnd) {
    const ast::Batch b = parseBatch(QStringLiteral("DBCC CHECKIDENT('t', RESEED, 0); KILL 52"));
    ASSERT_EQ(b.statements.size(), 2u);
    const auto& dbcc = b.statements[0]->as<ast::RawStmt>();
    EXPECT_EQ(dbcc.keyword, QStringLiteral("dbcc"));
    QStringList texts;
    for (const SqlToken& t : dbcc.tokens)
        texts << t.text;
    EXPECT_EQ(texts.join(u'|'), QStringLiteral("DBCC|CHECKIDENT|(|t|,|RESEED|,|0|)|"));
    EXPECT_EQ(dbcc.tokens.back().kind, SqlToken::End);
    EXPECT_EQ(b.statements[1]->as<ast::RawStmt>().tokens.size(), 3u);
}

TEST(Parser, ExpressionAloneIsAValueOrACondition) {
    const std::pair<const char*, const char*> cases[] = {
        {"(getdate())", "(call getdate)"},
        {"((0))", "0"},
        {"[a] > (0) AND [b] IS NULL", "(and (> a 0) (is-null b))"},
        {"N'x' + CONVERT(nvarchar(10), @n)", "(+ N'x' (convert @n nvarchar(10)))"},
    };
    for (const auto& [sql, tree] : cases)
        EXPECT_EQ(testdump::dump(*parseExpression(QString::fromUtf8(sql))), QString::fromUtf8(tree)) << sql;
    EXPECT_THROW(parseExpression(QStringLiteral("1 2")), SqlError);
    EXPECT_THROW(parseExpression(QString()), SqlError);
}

TEST(Parser, EmptyBatchesHaveNoStatements) {
    EXPECT_TRUE(parseBatch(QString()).statements.empty());
    EXPECT_TRUE(
        parseBatch(QStringLiteral(" ;; -- only a comment\n/* and /* nested */ this */")).statements.empty());
}

TEST(SqlLexer, TokensKnowWhereTheyStandInTheText) {
    const QString sql = QStringLiteral("SELECT [a b], N'x''y' FROM\n t");
    const LexResult lex = lexSql(sql);
    ASSERT_EQ(lex.tokens.size(), 7u);
    for (const SqlToken& t : lex.tokens)
        EXPECT_LE(t.pos, t.endPos);
    EXPECT_EQ(sql.mid(lex.tokens[1].pos, lex.tokens[1].endPos - lex.tokens[1].pos), QStringLiteral("[a b]"));
    EXPECT_EQ(sql.mid(lex.tokens[3].pos, lex.tokens[3].endPos - lex.tokens[3].pos),
              QStringLiteral("N'x''y'"));
    EXPECT_EQ(lex.tokens[5].line, 2);
    EXPECT_EQ(lex.tokens[6].pos, sql.size());
}

TEST(SqlLexer, ReadsBinaryMoneyAndCompoundOperators) {
    const LexResult lex = lexSql(QStringLiteral("0x1fA0 $1.50 1.2.3 a*=b ^= |= &= % = /= :: !< 1e-3"));
    QStringList texts;
    for (const SqlToken& t : lex.tokens)
        texts << t.text;
    EXPECT_EQ(texts.join(u'|'), QStringLiteral("0x1fA0|$1.50|1.2|.3|a|*=|b|^=||=|&=|%|=|/=|::|!<|1e-3|"));
}

} // namespace
