// The spool keeps every value of many blocks while holding only a few in memory.
#include "RowSpool.h"

#include <QDateTime>
#include <gtest/gtest.h>

namespace {

QVariant expected(qsizetype ARow, int AColumn) {
    switch (AColumn) {
    case 0:
        return QVariant::fromValue(static_cast<qint64>(ARow) * 7);
    case 1:
        return ARow % 5 == 0 ? QVariant(QMetaType::fromType<QString>())
                             : QVariant(QStringLiteral("row %1 é").arg(ARow));
    default:
        return QDateTime(QDate(2020, 1, 1), QTime(0, 0)).addSecs(ARow);
    }
}

} // namespace

TEST(RowSpool, GivesBackEveryCellOfBlocksWrittenOutInAnyOrder) {
    constexpr qsizetype rows = TRowSpool::kBlockRows * (TRowSpool::kCachedBlocks + 4) + 17;
    TRowSpool spool(3);
    std::vector<QVariant> cells;
    for (qsizetype row = 0; row < rows; ++row) {
        for (int column = 0; column < 3; ++column)
            cells.push_back(expected(row, column));
        if (cells.size() >= 3 * 700) {
            ASSERT_TRUE(spool.Append(cells));
        }
    }
    ASSERT_TRUE(spool.Append(cells));
    ASSERT_EQ(spool.RowCount(), rows);
    // From the first block (long out of memory), the last, and back and forth between.
    for (qsizetype row : {qsizetype(0), rows - 1, qsizetype(1), rows / 2, qsizetype(TRowSpool::kBlockRows),
                          rows - 18, qsizetype(5), qsizetype(TRowSpool::kBlockRows - 1)}) {
        for (int column = 0; column < 3; ++column) {
            const QVariant got = spool.Cell(row, column);
            EXPECT_EQ(got, expected(row, column)) << row << "," << column;
            EXPECT_EQ(got.isNull(), expected(row, column).isNull()) << row;
        }
    }
    EXPECT_FALSE(spool.Cell(rows, 0).isValid());
    EXPECT_FALSE(spool.Cell(0, 3).isValid());
}
