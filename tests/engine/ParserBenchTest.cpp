// The parser's speed on a large batch, printed for a look (no timed assertion: the machine is shared).
#include "engine/Parser.h"

#include <QElapsedTimer>
#include <gtest/gtest.h>
#include <iostream>

using namespace sqlstandin;

namespace {

TEST(ParserBench, OneMegabyteOfMixedStatements) {
    const QString pieces[] = {
        QStringLiteral("SELECT a.x, b.y AS [Why], COUNT(*) FROM dbo.T a LEFT JOIN U b ON a.id = b.id "
                       "WHERE a.d BETWEEN '20240101' AND '20241231' AND b.n LIKE N'%x%' GROUP BY a.x, b.y "
                       "HAVING COUNT(*) > 1 ORDER BY 1 DESC;\n"),
        QStringLiteral("INSERT INTO [Suburb] ([Suburb], [PostCode]) VALUES ('X', '1'), ('Y', '2');\n"),
        QStringLiteral("UPDATE t SET c = CASE WHEN c IS NULL THEN 0 ELSE c + 1 END WHERE id IN (1, 2, 3)\n"),
        QStringLiteral("IF EXISTS (SELECT 1 FROM sys.tables WHERE name = 'T') BEGIN DELETE FROM T WHERE "
                       "DATEDIFF(day, d, GETDATE()) > 30 END ELSE PRINT 'none'\n"),
        QStringLiteral("DECLARE @n int = 5, @s nvarchar(50) SET @s = CONVERT(nvarchar(50), @n) + N' rows'\n"),
        QStringLiteral("EXEC sp_helpdb 'kxSQL'; DBCC CHECKDB('kxSQL') WITH NO_INFOMSGS\n"),
    };
    QString batch;
    batch.reserve(1 << 20);
    for (int i = 0; batch.size() < (1 << 20); ++i)
        batch += pieces[i % std::size(pieces)];
    QElapsedTimer timer;
    timer.start();
    const ast::Batch b = parseBatch(batch);
    const qint64 ms = timer.elapsed();
    EXPECT_GT(b.statements.size(), 5000u);
    std::cout << "parsed " << batch.size() << " characters, " << b.statements.size() << " statements in "
              << ms << " ms\n";
}

} // namespace
