#pragma once
// What every data change shares: the target's checks (catalog views are read-only), the capture of
// the changed rows (for OUTPUT, AFTER triggers and foreign keys), foreign keys checked as enabled
// with ON DELETE CASCADE / SET NULL, the firing of AFTER triggers, the OUTPUT clause, and
// SQLite's constraint failures worded as SQL Server words them.
#include "engine/Compiler.h"

namespace sqlstandin {

class ConstraintFailure;

enum class DmlEvent { Insert, Update, Delete };

QString dmlVerb(DmlEvent e); // "INSERT", "UPDATE", "DELETE"

// The table a data change writes: 259 for catalog views, not supported for views.
TableInfo dmlTarget(ExecutionContext& ctx, const ast::ObjectName& name);
// "db.dbo.t", as SQL Server's constraint messages name an object.
QString qualifiedName(const TableInfo& t);

// Rows changed by one statement, captured by a temporary trigger into temp tables with the
// target's columns: `inserted` (new rows) and `deleted` (old rows), paired by rowid for UPDATE.
class ChangeCapture {
public:
    ChangeCapture(ExecutionContext& ctx, const TableInfo& table, DmlEvent event);
    ~ChangeCapture();
    ChangeCapture(const ChangeCapture&) = delete;
    ChangeCapture& operator=(const ChangeCapture&) = delete;
    void stop(); // the statement ran: no more capturing
    const QString& inserted() const { return FInserted; }
    const QString& deleted() const { return FDeleted; }

private:
    ExecutionContext& FCtx;
    QString FInserted, FDeleted, FTrigger;
    bool FCapturing = true;
};

// What a statement needs beyond itself, resolved before its savepoint opens (resolving attaches
// databases, which SQLite cannot do inside a transaction).
struct DmlPlan {
    TableInfo target;
    DmlEvent event = DmlEvent::Insert;
    std::vector<std::pair<ForeignKeyInfo, TableInfo>>
        parents; // enabled keys of the target and the tables they reference
    std::vector<std::pair<ForeignKeyInfo, TableInfo>>
        children;                      // enabled keys referencing the target and their tables
    std::vector<TriggerInfo> triggers; // enabled AFTER triggers for the event
    QString verb; // the statement foreign key conflicts name ("MERGE"); empty: the event's
    bool needsCapture() const;
};
DmlPlan planDml(ExecutionContext& ctx, const TableInfo& target, DmlEvent event,
                const ast::OutputClause* output);

// Foreign keys after the change (547, cascades), then the AFTER triggers.
// `changedColumns` (UPDATE): the keys of the target only matter when one of their columns changed.
void afterChange(ExecutionContext& ctx, const DmlPlan& plan, const ChangeCapture& capture,
                 const QStringList& changedColumns = {});

// OUTPUT: a compiled query over the captured rows, sent or inserted INTO its target.
struct OutputPlan {
    bool present = false;
    std::optional<TableInfo> into;
    QStringList intoColumns;
};
OutputPlan planOutput(ExecutionContext& ctx, const TableInfo& target, const ast::OutputClause* output);
void runOutput(ExecutionContext& ctx, const OutputPlan& plan, const ast::OutputClause& output,
               const TableInfo& target, const ChangeCapture& capture, DmlEvent event);

// OUTPUT's items compiled over `scope` (the pseudo-tables and what else the statement offers) and
// sent, or inserted INTO its target; `from` and `order` give the rows.
void emitOutput(ExecutionContext& ctx, Compiler& c, const OutputPlan& plan, const ast::OutputClause& output,
                const Scope& scope, const QString& from, const QString& order);

// The SET list of UPDATE (and of MERGE's WHEN ... THEN UPDATE): the quoted target columns, the
// values to store in them, the columns' names; 4104, 207, 271, 8102 and 264 as UPDATE gives them.
struct SetList {
    QStringList columns, values, changed;
};
SetList compileSetList(Compiler& c, const std::vector<ast::SetItem>& set, const TableInfo& table,
                       const Source& target, const Scope& scope);

// The target columns of an INSERT (all that take a value when `columns` is empty), with the
// identity rules (544/545), 207, 264 and 271.
std::vector<const ColumnInfo*> insertColumns(ExecutionContext& ctx, const TableInfo& t,
                                             const QStringList& columns, bool defaultValues);

// 213 (no column list), 109/110: an INSERT's VALUES row against its columns.
SqlError valuesCountError(bool hasList, std::size_t columns, std::size_t values);

// SQLite's refusal of a row worded as SQL Server's 515 / 2627 / 2601 / 547 (CHECK).
// `duplicateOf` gives the duplicate key value's text for the key's columns (empty when unknown);
// `statement` the statement a CHECK conflict names when not the event's ("MERGE").
[[noreturn]] void raiseConstraint(ExecutionContext& ctx, const ConstraintFailure& f, const TableInfo& target,
                                  DmlEvent event,
                                  const std::function<QString(const QStringList&)>& duplicateOf = {},
                                  const QString& statement = QString());

} // namespace sqlstandin
