#pragma once
// Internal: one executed statement and its results, with every diagnostic record collected into
// the connection's error collection.
#include "database/OdbcCore.h"

namespace orvo::db {

class StatementRun {
public:
    StatementRun(OdbcHandle statement, TProviderErrors* errors)
        : FStmt(std::move(statement)), FErrors(errors) {}
    ~StatementRun();

    // Runs the text; false when the first result failed (diagnostics collected).
    bool Execute(const QString& text);
    // Moves to the next result; false when there is none (diagnostics collected either way).
    bool MoreResults();
    // Columns of the current result (0 for a result without rows).
    int ColumnCount();
    // Rows affected by the current result, or -1.
    qint64 RowCount();
    // Fetches the next row (or block of rows) of the current result; false at its end or when the
    // fetch failed. FetchFailed() also turns true when a block's rows came with the server's error
    // after them (true is returned then: the rows are there). Errors are recorded.
    bool Fetch();
    bool FetchFailed() const { return FFetchFailed; }

    SQLHSTMT handle() const { return FStmt.get(); }
    bool HadError() const { return FHadError; }
    // True when the last failure means the link is gone or timed out (no point reading further).
    bool Fatal() const { return FFatal; }
    void Close();
    // Raises EProviderError with the diagnostics recorded so far; linkLost marks a dead link.
    [[noreturn]] void Raise(bool linkLost) const;
    // For the calls around a fetch (column descriptions, bindings, statement attributes): a
    // failure raises EProviderError with the driver's diagnostics (or, when it gave none, one
    // naming `what`) instead of passing for an empty result.
    void Require(SQLRETURN rc, const char* what);
    // Raises EProviderError with the diagnostics recorded so far and one more error saying `why`.
    [[noreturn]] void Fail(const QString& why);

private:
    bool check(SQLRETURN rc);
    OdbcHandle FStmt;
    TProviderErrors* FErrors;
    qsizetype FFirstOwnError = -1;
    bool FHadError = false;
    bool FFatal = false;
    bool FFetchFailed = false;
};

} // namespace orvo::db
