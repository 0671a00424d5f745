#pragma once
// The shape of a result the server sends: typed columns and rows of values. Values are QVariant:
// null, qint64 for the integer kinds and bit, double for float, decimal and money, QString for
// text and for datetime ("yyyy-MM-dd HH:mm:ss.zzz").
#include <QString>
#include <QVariant>
#include <initializer_list>
#include <utility>
#include <vector>

namespace sqlstandin {

enum class SqlType { Int, BigInt, SmallInt, TinyInt, Bit, Float, Decimal, Money, NVarChar, DateTime };

struct Column {
    QString name;
    SqlType type = SqlType::NVarChar;
    int maxChars = 4000; // nvarchar only; 0 means nvarchar(max)
    int precision = 18;  // decimal only
    int scale = 0;       // decimal only
    bool identity = false;
};

using Row = std::vector<QVariant>;

struct ResultSet {
    std::vector<Column> columns;
    std::vector<Row> rows;
};

// Maps a declared SQL Server type ("nvarchar(50)", "decimal(18,2)", "money", "datetime"...)
// to a column; unknown names give nvarchar.
Column columnForDeclaredType(const QString& name, const QString& declared);

// An empty result with columns given as (name, declared type) pairs.
ResultSet resultWithColumns(std::initializer_list<std::pair<const char*, const char*>> columns);

} // namespace sqlstandin
