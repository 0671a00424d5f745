#include "database/BlockFetch.h"

#include <QDateTime>
#include <cstring>

namespace orvo::db {
namespace {

// One row per call: with a row array the driver (FreeTDS 1.3) reads past the end of a result and
// drops the messages that follow it (a PRINT between two SELECTs), which must reach the caller.
constexpr SQLULEN kRowsPerFetch = 1;
constexpr qint64 kLongestBoundText = 4000; // characters; longer columns are read piece by piece

struct Binding {
    SQLSMALLINT cType = 0;
    SQLLEN width = 0; // bytes per row
    std::vector<char> data;
    std::vector<SQLLEN> indicators;
};

bool planBinding(const TFieldDef& field, Binding& b) {
    switch (field.DataType) {
    case TFieldType::ftBoolean:
        b.cType = SQL_C_BIT;
        b.width = 1;
        return true;
    case TFieldType::ftSmallint:
    case TFieldType::ftInteger:
        b.cType = SQL_C_SLONG;
        b.width = sizeof(SQLINTEGER);
        return true;
    case TFieldType::ftLargeint:
        b.cType = SQL_C_SBIGINT;
        b.width = sizeof(SQLBIGINT);
        return true;
    case TFieldType::ftFloat:
        b.cType = SQL_C_DOUBLE;
        b.width = sizeof(double);
        return true;
    case TFieldType::ftBCD:
        // Exact: the driver's text of the number (digits, sign, point and terminator).
        if (field.Size <= 0 || field.Size > 64)
            return false;
        b.cType = SQL_C_CHAR;
        b.width = static_cast<SQLLEN>(field.Size + 4);
        return true;
    case TFieldType::ftDate:
    case TFieldType::ftTime:
    case TFieldType::ftDateTime:
        b.cType = SQL_C_TYPE_TIMESTAMP;
        b.width = sizeof(SQL_TIMESTAMP_STRUCT);
        return true;
    case TFieldType::ftString:
    case TFieldType::ftWideString:
    case TFieldType::ftGuid:
        if (field.Size <= 0 || field.Size > kLongestBoundText)
            return false;
        b.cType = SQL_C_WCHAR;
        // Room for every character as a surrogate pair, and the terminator.
        b.width = static_cast<SQLLEN>((field.Size * 2 + 1) * sizeof(SQLWCHAR));
        return true;
    default:
        return false; // memo, binary, unknown: read piece by piece
    }
}

QVariant cellOf(const TFieldDef& field, const Binding& b, SQLULEN row) {
    const SQLLEN indicator = b.indicators[row];
    const char* p = b.data.data() + row * static_cast<SQLULEN>(b.width);
    switch (b.cType) {
    case SQL_C_BIT:
        return indicator == SQL_NULL_DATA ? QVariant(QMetaType::fromType<bool>()) : QVariant(*p != 0);
    case SQL_C_SLONG: {
        if (indicator == SQL_NULL_DATA)
            return QVariant(QMetaType::fromType<int>());
        SQLINTEGER v;
        std::memcpy(&v, p, sizeof v);
        return QVariant(static_cast<int>(v));
    }
    case SQL_C_SBIGINT: {
        if (indicator == SQL_NULL_DATA)
            return QVariant(QMetaType::fromType<qint64>());
        SQLBIGINT v;
        std::memcpy(&v, p, sizeof v);
        return QVariant(static_cast<qint64>(v));
    }
    case SQL_C_DOUBLE: {
        if (indicator == SQL_NULL_DATA)
            return QVariant(QMetaType::fromType<double>());
        double v;
        std::memcpy(&v, p, sizeof v);
        return QVariant(v);
    }
    case SQL_C_CHAR: {
        if (indicator == SQL_NULL_DATA)
            return decimalCell(QVariant(), field.Name);
        if (indicator == SQL_NO_TOTAL || indicator >= b.width)
            throw EProviderError(
                QStringLiteral("The value of column \"%1\" is longer than its declared size").arg(field.Name),
                QStringLiteral("01004"));
        return decimalCell(QString::fromLatin1(p, static_cast<qsizetype>(indicator)), field.Name);
    }
    case SQL_C_TYPE_TIMESTAMP: {
        if (indicator == SQL_NULL_DATA)
            return QVariant(QMetaType::fromType<QDateTime>());
        SQL_TIMESTAMP_STRUCT ts;
        std::memcpy(&ts, p, sizeof ts);
        const QTime time(ts.hour, ts.minute, ts.second, static_cast<int>(ts.fraction / 1000000));
        if (field.DataType == TFieldType::ftTime)
            return QDateTime(QDate(1899, 12, 30), time);
        return QDateTime(QDate(ts.year, ts.month, ts.day), time);
    }
    default: {
        if (indicator == SQL_NULL_DATA)
            return QVariant(QMetaType::fromType<QString>());
        if (indicator == SQL_NO_TOTAL || indicator >= b.width)
            throw EProviderError(
                QStringLiteral("The value of column \"%1\" is longer than its declared size").arg(field.Name),
                QStringLiteral("01004"));
        return fromWide(reinterpret_cast<const SQLWCHAR*>(p), static_cast<qsizetype>(indicator / 2));
    }
    }
}

} // namespace

bool fetchAllBound(StatementRun& run, const std::vector<TFieldDef>& fields, std::vector<QVariant>& cells) {
    if (fields.empty())
        return false;
    std::vector<Binding> bindings(fields.size());
    for (size_t i = 0; i < fields.size(); ++i)
        if (!planBinding(fields[i], bindings[i]))
            return false;
    SQLHSTMT h = run.handle();
    SQLULEN fetched = 0;
    if (!succeeded(SQLSetStmtAttrW(h, SQL_ATTR_ROW_BIND_TYPE,
                                   reinterpret_cast<SQLPOINTER>(SQL_BIND_BY_COLUMN), 0)) ||
        !succeeded(
            SQLSetStmtAttrW(h, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(kRowsPerFetch), 0)))
        return false;
    // Back to one row per call without bindings, whatever happens, for later results.
    struct Restore {
        SQLHSTMT h;
        ~Restore() {
            SQLFreeStmt(h, SQL_UNBIND);
            SQLSetStmtAttrW(h, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(1), 0);
            SQLSetStmtAttrW(h, SQL_ATTR_ROWS_FETCHED_PTR, nullptr, 0);
        }
    } restore{h};
    // Without the row count or a binding the block would read as empty: refuse it loudly.
    run.Require(SQLSetStmtAttrW(h, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0), "SQL_ATTR_ROWS_FETCHED_PTR");
    for (size_t i = 0; i < fields.size(); ++i) {
        Binding& b = bindings[i];
        b.data.resize(static_cast<size_t>(b.width) * kRowsPerFetch);
        b.indicators.resize(kRowsPerFetch);
        run.Require(SQLBindCol(h, static_cast<SQLUSMALLINT>(i + 1), b.cType, b.data.data(), b.width,
                               b.indicators.data()),
                    "SQLBindCol");
    }
    while (run.Fetch()) {
        for (SQLULEN row = 0; row < fetched; ++row)
            for (size_t i = 0; i < fields.size(); ++i)
                cells.push_back(cellOf(fields[i], bindings[i], row));
    }
    return true;
}

} // namespace orvo::db
