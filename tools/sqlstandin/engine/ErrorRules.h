#pragma once
// Which part of the work an error ends, as SQL Server decides it: most run-time errors end only
// their statement (constraint violations, truncation, divide by zero, RAISERROR, a missing
// procedure...); conversion errors, THROW and errors of name resolution end the batch (a name
// resolution error ends only the procedure or dynamic batch it happens in); severity 20 and above
// ends the connection. SET XACT_ABORT ON makes every run-time error but RAISERROR end the batch
// and roll the transaction back.
namespace sqlstandin {

// DataChange: a failed INSERT, UPDATE or DELETE (its error rules are those of any statement).
enum class ErrorOrigin { Statement, DataChange, Compile, RaisError, Throw };
enum class ErrorEnd { Statement, Scope, Batch, Connection };

struct ErrorRule {
    ErrorEnd end = ErrorEnd::Statement;
    bool rollback = false; // the transaction is rolled back (XACT_ABORT, severe errors)
};

ErrorRule errorRule(int number, int severity, ErrorOrigin origin, bool xactAbort);

// Errors of name resolution and compilation: a TRY block of the same scope does not catch them.
bool isCompileError(int number);
// Errors that stop a data change while it runs (constraints, truncation, arithmetic), after which
// SQL Server adds "The statement has been terminated." (3621).
bool terminatesDataChange(int number);

} // namespace sqlstandin
