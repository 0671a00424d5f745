#pragma once
// The data-change statements of the query engine (QueryEngine.h dispatches to them).
#include "engine/Execution.h"

namespace sqlstandin {

void executeInsert(ExecutionContext& ctx, const ast::InsertStmt& s);
void executeUpdate(ExecutionContext& ctx, const ast::UpdateStmt& s);
void executeDelete(ExecutionContext& ctx, const ast::DeleteStmt& s);
void executeMerge(ExecutionContext& ctx, const ast::MergeStmt& s);
void executeSelect(ExecutionContext& ctx, const ast::SelectStmt& s);

} // namespace sqlstandin
