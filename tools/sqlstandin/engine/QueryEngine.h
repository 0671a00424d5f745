#pragma once
// Runs queries and data changes by compiling them to SQLite SQL: SELECT (result sets with SQL
// Server's column types, SELECT @v = ... assigning row by row, SELECT INTO), INSERT (VALUES,
// SELECT, EXEC; identity rules with IDENTITY_INSERT, OUTPUT, truncation and NOT NULL errors),
// UPDATE and DELETE (with FROM and joins), foreign keys checked as enabled, AFTER triggers fired
// through the context, each statement atomic (a failure leaves nothing of it), @@ROWCOUNT and
// @@IDENTITY/SCOPE_IDENTITY kept. Also evaluates scalar expressions and conditions for the
// interpreter (SET, IF, WHILE, PRINT, RETURN, EXEC arguments), subqueries included.
#include "engine/Execution.h"

namespace sqlstandin {

// Select, Insert, Update or Delete. Sends results and the statement's DONE through ctx.out();
// throws SqlError.
void executeQueryStatement(ExecutionContext& ctx, const ast::Stmt& statement);

// A scalar expression's value; throws SqlError (137 for an undeclared variable, 512 for a subquery
// with more than one row...).
SqlValue evaluateScalar(ExecutionContext& ctx, const ast::Expr& expr);

// A condition (IF, WHILE): true, false or unknown (nullopt, which IF treats as false).
std::optional<bool> evaluateCondition(ExecutionContext& ctx, const ast::Expr& expr);

// The static type of an expression as the compiler infers it (DECLARE @x AS ..., sql_variant...).
TypeSpec expressionType(ExecutionContext& ctx, const ast::Expr& expr);

} // namespace sqlstandin
