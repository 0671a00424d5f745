#pragma once
// Result sets of compiled queries: SQL Server's column types from the static types, values from
// their storage form, DONE counts as the server sends them.
#include "ResultSet.h"
#include "engine/Compiler.h"

namespace sqlstandin {

Column resultColumn(const QString& name, const TypeSpec& type);
// A stored value as the result set carries it for a column of this type.
QVariant resultValue(const QVariant& stored, const TypeSpec& type);
// Runs a compiled query and sends its rows as a result set (at most `limit` rows when > 0);
// returns the number of rows sent.
qint64 sendQuery(ExecutionContext& ctx, const QString& sql, const std::vector<SqlValue>& params,
                 const std::vector<OutputColumn>& columns, qint64 limit = 0);
// The statement's DONE with its count (the count bit off under NOCOUNT), and @@ROWCOUNT.
void statementDone(ExecutionContext& ctx, std::uint16_t curCmd, qint64 rows);

// The statement savepoint: a failure undoes only this statement, an open transaction stays.
class StatementSavepoint {
public:
    explicit StatementSavepoint(ExecutionContext& ctx);
    ~StatementSavepoint();
    StatementSavepoint(const StatementSavepoint&) = delete;
    StatementSavepoint& operator=(const StatementSavepoint&) = delete;
    void release();

private:
    ExecutionContext& FCtx;
    QString FName;
    bool FOpen = true;
};

} // namespace sqlstandin
