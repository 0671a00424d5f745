// SQL Server's error rules: TRY/CATCH, which errors end the statement, the scope, the batch or the
// connection, @@ERROR; THROW and RAISERROR; the transaction statements.
#include "engine/InterpreterImpl.h"

#include "engine/MessageFormat.h"
#include "engine/QueryEngine.h"

namespace sqlstandin {

void Interpreter::Impl::handleError(SqlError& e, int line, ErrorOrigin origin) {
    ServerMessage& m = e.message();
    if (m.line <= 1 && line > 1)
        m.line = line;
    if (m.procName.isEmpty() && !FScopes.empty())
        m.procName = scope().procedure;
    SessionState& st = FSession.state();
    st.lastError = m.number;
    // Inside a trigger every error ends the batch and undoes the transaction, as XACT_ABORT does.
    const bool inTrigger = std::any_of(FScopes.begin(), FScopes.end(),
                                       [](const Scope* s) { return s->kind == Scope::Kind::Trigger; });
    const ErrorRule rule = errorRule(m.number, m.severity, origin, st.xactAbort || inTrigger);
    const bool compile = origin == ErrorOrigin::Compile || isCompileError(m.number);

    if (m.severity >= 11 && m.severity <= 19) {
        // A name-resolution or compile error is caught only by a TRY of a calling scope.
        for (std::size_t i = FTries.size(); i-- > 0;) {
            if (compile && FTries[i] >= depth())
                continue;
            if (rule.rollback)
                FTransactions.doom(); // XACT_ABORT inside TRY: the transaction can only be rolled back
            throw CatchJump{i, CaughtError{m.number, m.severity, m.state, m.line, m.text, m.procName}};
        }
    }
    FFailed = true;
    FOut->message(m);
    // A data change that fails and leaves the batch running is reported as terminated.
    if (origin == ErrorOrigin::DataChange && terminatesDataChange(m.number) && rule.end == ErrorEnd::Statement)
        FOut->message(ServerMessage{3621, 0, 0, QStringLiteral("The statement has been terminated."), m.procName,
                                    m.line});
    FOut->statementDone(done::Error, curcmd::Other, 0);
    if (rule.rollback)
        FTransactions.rollbackAll();
    switch (rule.end) {
    case ErrorEnd::Statement:
        return;
    case ErrorEnd::Scope:
        if (depth() <= 1)
            throw BatchEnd{};
        throw ScopeEnd{depth()};
    case ErrorEnd::Batch:
        throw BatchEnd{};
    case ErrorEnd::Connection:
        FSession.endConnection();
        throw BatchEnd{};
    }
}

Flow Interpreter::Impl::runTryCatch(const ast::TryCatchStmt& s) {
    const std::size_t index = FTries.size();
    FTries.push_back(depth());
    CaughtError caught;
    try {
        const Flow f = runList(s.tryBody);
        FTries.resize(index);
        return f;
    } catch (CatchJump& j) {
        FTries.resize(index);
        if (j.tryIndex != index)
            throw;
        caught = std::move(j.error);
    } catch (...) {
        FTries.resize(index);
        throw;
    }
    FCaught.push_back(std::move(caught));
    struct Pop {
        std::vector<CaughtError>& stack;
        ~Pop() { stack.pop_back(); }
    } pop{FCaught};
    return runList(s.catchBody);
}

void Interpreter::Impl::raisError(const ast::RaisErrorStmt& s) {
    const SqlValue message = evaluateScalar(*this, *s.message);
    const int severity = int(std::clamp<qint64>(evaluateScalar(*this, *s.severity).toInt(), 0, 25));
    qint64 state = evaluateScalar(*this, *s.state).toInt();
    state = state < 0 ? 1 : std::min<qint64>(state, 255);
    std::vector<SqlValue> args;
    for (const ast::ExprPtr& a : s.args)
        args.push_back(evaluateScalar(*this, *a));
    const bool withLog = s.options.contains(QStringLiteral("log"));
    if (severity > 18 && !withLog)
        throw SqlError(
            2754, 16,
            QStringLiteral("Error severity levels greater than 18 can only be specified by members of the "
                           "sysadmin role, using the WITH LOG option."));
    int number = 50000;
    QString text;
    if (message.baseType().isInteger()) {
        number = int(message.toInt());
        if (number < 13000 || number == 50000)
            throw SqlError(2732, 16,
                           QStringLiteral("Error number %1 is invalid. The number must be from 13000 through "
                                          "2147483647 and it cannot be 50000.")
                               .arg(number));
        // sp_addmessage is not available, so no user-defined message exists.
        text = QStringLiteral(
                   "Error %1, severity %2, state %3 was raised, but no message with that error number "
                   "was found in sys.messages. If error is larger than 50000, make sure the "
                   "user-defined message is added using sp_addmessage.")
                   .arg(number)
                   .arg(severity)
                   .arg(state);
        number = 18054;
    } else
        text = formatMessage(message.toText(), args);
    const ServerMessage m{number, int(state), severity, text, scope().procedure, s.line};
    const bool setError = s.options.contains(QStringLiteral("seterror"));
    if (severity <= 10) {
        FOut->message(m);
        succeeded(0);
        if (setError)
            FSession.state().lastError = number;
        statementDone();
        return;
    }
    SqlError e(m);
    handleError(e, s.line, ErrorOrigin::RaisError);
}

void Interpreter::Impl::throwStatement(const ast::ThrowStmt& s) {
    if (!s.number) {
        if (FCaught.empty())
            throw SqlError(
                10704, 15,
                QStringLiteral("To rethrow an error, a THROW statement must be used inside a CATCH block. "
                               "Insert the THROW statement inside a CATCH block, or add error parameters "
                               "to the THROW statement."));
        const CaughtError c = FCaught.back();
        SqlError e(ServerMessage{c.number, c.state, c.severity, c.message, c.procedure, c.line});
        handleError(e, c.line, ErrorOrigin::Throw);
        return;
    }
    const qint64 number = evaluateScalar(*this, *s.number).toInt();
    const QString text = evaluateScalar(*this, *s.message).toText();
    const qint64 state = evaluateScalar(*this, *s.state).toInt();
    if (number < 50000 || number > 2147483647)
        throw SqlError(
            35100, 16,
            QStringLiteral("Error number %1 in the THROW statement is outside the valid range. Specify an "
                           "error number in the valid range of 50000 to 2147483647.")
                .arg(number));
    if (state < 0 || state > 255)
        throw SqlError(
            35101, 16,
            QStringLiteral("State %1 in the THROW statement is outside the valid range. Specify a state "
                           "in the valid range of 0 to 255.")
                .arg(state));
    SqlError e(ServerMessage{int(number), int(state), 16, text, scope().procedure, s.line});
    handleError(e, s.line, ErrorOrigin::Throw);
}

void Interpreter::Impl::transaction(const ast::TransactionStmt& s) {
    QString name = s.name;
    if (name.startsWith(u'@'))
        name = requireVariable(name).value.toText();
    switch (s.kind) {
    case ast::StmtKind::BeginTran:
        if (FSession.state().implicitTransactions && FTransactions.count() == 0)
            FTransactions.begin(); // BEGIN TRAN in implicit mode opens the implicit one too
        FTransactions.begin(name);
        break;
    case ast::StmtKind::CommitTran:
        FTransactions.commit();
        break;
    case ast::StmtKind::RollbackTran:
        FTransactions.rollback(name);
        break;
    default:
        FTransactions.save(name);
        break;
    }
    succeeded(0);
    statementDone();
}

} // namespace sqlstandin
