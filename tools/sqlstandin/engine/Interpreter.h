#pragma once
// Runs a parsed batch: statements in order with T-SQL's control of flow (BEGIN/END, IF, WHILE,
// BREAK, CONTINUE, RETURN, TRY/CATCH, THROW, RAISERROR), variable scopes (a batch, a procedure, a
// dynamic batch and a trigger each have their own), transactions (@@TRANCOUNT, XACT_ABORT,
// IMPLICIT_TRANSACTIONS, a rollback that undoes), dynamic SQL (EXEC(...), sp_executesql with
// OUTPUT parameters), procedures (user-defined and C++ ones), the error rules of SQL Server (which
// errors end the statement, the batch or the connection; @@ERROR), and the dispatch of each
// statement to the query engine, the catalog or the administrative statements.
#include "engine/Execution.h"

#include <QHash>
#include <memory>

namespace sqlstandin {

// A parameter of a remote procedure call or of sp_executesql: declared in the parameter list,
// given a value, possibly OUTPUT (its final value is returned to the caller).
struct BatchParameter {
    QString name; // "@p"
    TypeSpec type;
    SqlValue value;
    bool output = false;
};

class Interpreter {
public:
    explicit Interpreter(Session& session);
    ~Interpreter();
    Interpreter(const Interpreter&) = delete;
    Interpreter& operator=(const Interpreter&) = delete;

    // Runs one client batch. Parameters are variables declared before the batch starts; OUTPUT
    // ones are updated with their final values. Returns false when a statement failed.
    bool runBatch(const QString& text, BatchOutput& out, std::vector<BatchParameter>* parameters = nullptr);

private:
    struct Impl;
    std::unique_ptr<Impl> FImpl;
};

} // namespace sqlstandin
