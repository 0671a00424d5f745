#include "engine/QueryResults.h"
#include "engine/RowFunctions.h"

#include "BatchOutput.h"
#include "Session.h"
#include "engine/SqlRun.h"

namespace sqlstandin {

Column resultColumn(const QString& name, const TypeSpec& type) {
    Column c;
    c.name = name;
    switch (type.id) {
    case TypeId::Null:
    case TypeId::Int:
        c.type = SqlType::Int;
        break;
    case TypeId::BigInt:
        c.type = SqlType::BigInt;
        break;
    case TypeId::SmallInt:
        c.type = SqlType::SmallInt;
        break;
    case TypeId::TinyInt:
        c.type = SqlType::TinyInt;
        break;
    case TypeId::Bit:
        c.type = SqlType::Bit;
        break;
    case TypeId::Real:
        c.type = SqlType::Real;
        break;
    case TypeId::Float:
        c.type = SqlType::Float;
        break;
    case TypeId::Decimal:
        c.type = SqlType::Decimal;
        c.precision = type.precision > 0 ? type.precision : 18;
        c.scale = type.scale;
        break;
    case TypeId::Money:
        c.type = SqlType::Money;
        break;
    case TypeId::SmallMoney:
        c.type = SqlType::SmallMoney;
        break;
    case TypeId::DateTime:
        c.type = SqlType::DateTime;
        break;
    case TypeId::SmallDateTime:
        c.type = SqlType::SmallDateTime;
        break;
    case TypeId::Date:
        c.type = SqlType::Date;
        break;
    case TypeId::Time:
    case TypeId::DateTime2:
        c.type = type.id == TypeId::Time ? SqlType::Time : SqlType::DateTime2;
        c.scale = type.precision;
        break;
    case TypeId::UniqueIdentifier:
        c.type = SqlType::UniqueIdentifier;
        break;
    case TypeId::Binary:
    case TypeId::VarBinary:
        c.type = type.id == TypeId::Binary ? SqlType::Binary : SqlType::VarBinary;
        c.maxChars = type.length == TypeSpec::Max || type.length > 8000 ? 0 : qMax(1, type.length);
        break;
    default:
        c.type = SqlType::NVarChar;
        c.maxChars = type.length == TypeSpec::Max || type.length > 4000 || type.id == TypeId::Text ||
                             type.id == TypeId::NText || type.id == TypeId::SqlVariant
                         ? 0
                         : qMax(1, type.length);
        break;
    }
    return c;
}

QVariant resultValue(const QVariant& stored, const TypeSpec& type) {
    if (stored.isNull())
        return QVariant();
    const int id = stored.typeId();
    if (type.isInteger() || type.isNull()) {
        if (id == QMetaType::LongLong)
            return stored;
        if (type.isNull() && id != QMetaType::Double)
            return stored;
        return QVariant(fromStorage(stored, type).toInt());
    }
    if (type.id == TypeId::Decimal || type.id == TypeId::Money || type.id == TypeId::SmallMoney)
        return fromStorage(stored, type).value(); // exact text at the type's scale
    if (type.isNumeric()) {
        if (id == QMetaType::Double || id == QMetaType::LongLong)
            return QVariant(stored.toDouble());
        return QVariant(fromStorage(stored, type).toDouble());
    }
    if (type.isDateTime()) {
        if (id == QMetaType::QString)
            return stored;
        const SqlValue v = fromStorage(stored, type);
        return QVariant(v.value().toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")));
    }
    if (type.isBinary())
        return id == QMetaType::QByteArray ? stored
                                           : QVariant(fromStorage(stored, type).value().toByteArray());
    if (id == QMetaType::QByteArray)
        return QVariant(QStringLiteral("0x") + QString::fromLatin1(stored.toByteArray().toHex().toUpper()));
    if (id == QMetaType::QString)
        return stored;
    return QVariant(fromStorage(stored, type).toText());
}

qint64 sendQuery(ExecutionContext& ctx, const QString& sql, const std::vector<SqlValue>& params,
                 const std::vector<OutputColumn>& columns, qint64 limit) {
    SqlRun run(ctx.session().db(), sql, params);
    std::vector<Column> shape;
    shape.reserve(columns.size());
    for (const OutputColumn& c : columns) {
        Column col = resultColumn(c.name, c.type);
        col.identity = c.identity;
        shape.push_back(col);
    }
    // Rows reach the client as the query yields them, not once it has finished: the first rows
    // of a long result show at once and the server holds one row, not the result.
    BatchOutput& out = ctx.out();
    out.beginRows(shape);
    qint64 rows = 0;
    try {
        while ((limit <= 0 || rows < limit) && run.next()) {
            Row row;
            row.reserve(columns.size());
            for (std::size_t i = 0; i < columns.size(); ++i)
                row.push_back(resultValue(run.value(int(i)), columns[i].type));
            ++rows;
            if (!out.row(std::move(row)))
                break;
        }
    } catch (...) {
        // An error part-way (a division by zero in row n) follows the rows already sent.
        out.endRows();
        throw;
    }
    out.endRows();
    return rows;
}

void statementDone(ExecutionContext& ctx, std::uint16_t curCmd, qint64 rows) {
    SessionState& st = ctx.session().state();
    if (takeNullEliminated()) // ANSI_WARNINGS is always ON here
        ctx.out().message(ServerMessage{
            8153, 1, 10,
            QStringLiteral("Warning: Null value is eliminated by an aggregate or other SET operation.")});
    st.rowCount = rows;
    ctx.out().statementDone(st.noCount ? done::Final : done::Count, curCmd,
                            std::uint64_t(qMax<qint64>(0, rows)));
}

namespace {
thread_local int savepointDepth = 0;
}

StatementSavepoint::StatementSavepoint(ExecutionContext& ctx)
    : FCtx(ctx), FName(QStringLiteral("__stmt%1").arg(++savepointDepth)) {
    try {
        execSql(ctx.session().db(), QStringLiteral("SAVEPOINT %1").arg(FName));
    } catch (...) {
        --savepointDepth;
        throw;
    }
}

void StatementSavepoint::release() {
    if (!FOpen)
        return;
    FOpen = false;
    --savepointDepth;
    execSql(FCtx.session().db(), QStringLiteral("RELEASE %1").arg(FName));
}

StatementSavepoint::~StatementSavepoint() {
    if (!FOpen)
        return;
    --savepointDepth;
    try {
        execSql(FCtx.session().db(), QStringLiteral("ROLLBACK TO %1").arg(FName));
        execSql(FCtx.session().db(), QStringLiteral("RELEASE %1").arg(FName));
    } catch (...) {
        // The connection refused the rollback (already rolled back by SQLite): nothing left to undo.
    }
}

} // namespace sqlstandin
