// The spool keeps every value of many blocks while holding only a few in memory.
#include "RowSpool.h"

#include "platform/Decimal.h"

#include <QDateTime>
#include <gtest/gtest.h>

namespace {

// Every kind of value a result's cells hold, each also as a typed NULL now and then.
constexpr int kColumns = 10;

QVariant expected(qsizetype ARow, int AColumn) {
    if ((ARow + AColumn) % 11 == 0) {
        static const QMetaType types[kColumns] = {
            QMetaType::fromType<qint64>(),        QMetaType::fromType<QString>(),
            QMetaType::fromType<QDateTime>(),     QMetaType::fromType<int>(),
            QMetaType::fromType<bool>(),          QMetaType::fromType<double>(),
            QMetaType::fromType<orvo::Decimal>(), QMetaType::fromType<QByteArray>(),
            QMetaType::fromType<QDateTime>(),     QMetaType()};
        return QVariant(types[AColumn]);
    }
    switch (AColumn) {
    case 0:
        return QVariant::fromValue(static_cast<qint64>(ARow) * 7 - 3'000'000'000LL);
    case 1:
        return QVariant(QStringLiteral("row %1 é \U0001F600").arg(ARow));
    case 2:
        return QDateTime(QDate(2020, 1, 1), QTime(0, 0, 0, static_cast<int>(ARow % 1000))).addSecs(ARow);
    case 3:
        return QVariant(static_cast<int>(-ARow));
    case 4:
        return QVariant(ARow % 2 == 0);
    case 5:
        return QVariant(static_cast<double>(ARow) / 3.0);
    case 6:
        return orvo::Decimal::fromText(
                   QStringLiteral("-922337203685477.%1").arg(ARow % 10000, 4, 10, QChar(u'0')))
            ->toVariant();
    case 7: // no hand-written form: the generic stream
        return QVariant(QByteArray::number(ARow).repeated(3));
    case 8: // a time of day, as time columns read
        return QDateTime(QDate(1899, 12, 30),
                         QTime::fromMSecsSinceStartOfDay(static_cast<int>(ARow * 997 % 86'400'000)));
    default:
        return QVariant(QStringLiteral("x"));
    }
}

} // namespace

TEST(RowSpool, GivesBackEveryCellOfBlocksWrittenOutInAnyOrder) {
    constexpr qsizetype rows = TRowSpool::kBlockRows * (TRowSpool::kCachedBlocks + 4) + 17;
    TRowSpool spool(kColumns);
    std::vector<QVariant> cells;
    for (qsizetype row = 0; row < rows; ++row) {
        for (int column = 0; column < kColumns; ++column)
            cells.push_back(expected(row, column));
        if (cells.size() >= kColumns * 700) {
            ASSERT_TRUE(spool.Append(cells));
        }
    }
    ASSERT_TRUE(spool.Append(cells));
    ASSERT_EQ(spool.RowCount(), rows);
    // From the first block (long out of memory), the last, and back and forth between.
    for (qsizetype row : {qsizetype(0), rows - 1, qsizetype(1), rows / 2, qsizetype(TRowSpool::kBlockRows),
                          rows - 18, qsizetype(5), qsizetype(TRowSpool::kBlockRows - 1)}) {
        for (int column = 0; column < kColumns; ++column) {
            const QVariant got = spool.Cell(row, column);
            const QVariant want = expected(row, column);
            EXPECT_EQ(got.metaType(), want.metaType()) << row << "," << column;
            EXPECT_EQ(got.isNull(), want.isNull()) << row << "," << column;
            if (want.metaType() == QMetaType::fromType<orvo::Decimal>())
                EXPECT_EQ(got.value<orvo::Decimal>(), want.value<orvo::Decimal>()) << row;
            else
                EXPECT_EQ(got, want) << row << "," << column;
        }
    }
    EXPECT_FALSE(spool.Cell(rows, 0).isValid());
    EXPECT_FALSE(spool.Cell(0, kColumns).isValid());
}
