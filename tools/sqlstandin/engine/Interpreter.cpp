// Statements in order with T-SQL's control of flow, variable scopes and the dispatch of each
// statement to the query engine, the catalog or the administrative statements.
#include "engine/DateTimeText.h"
#include "engine/InterpreterImpl.h"
#include "engine/LockManager.h"

#include "engine/Builtins.h"
#include "engine/Parser.h"
#include "engine/QueryEngine.h"
#include "engine/Schema.h"
#include "engine/SchemaStatements.h"
#include "engine/Security.h"
#include "engine/SessionFunctions.h"
#include "engine/StandinProcedures.h"
#include "engine/TraceRegistry.h"
#include "engine/VariableBinding.h"

#include <QElapsedTimer>
#include <QThread>
#include <QTime>

namespace sqlstandin {

namespace {

bool readsTable(const ast::QueryExpr* q) {
    return q &&
           ((q->spec && !q->spec->from.empty()) || readsTable(q->left.get()) || readsTable(q->right.get()));
}

// Whether a statement opens a transaction under SET IMPLICIT_TRANSACTIONS ON (a SELECT only when
// it reads a table).
bool opensImplicitTransaction(const ast::Stmt& s) {
    switch (s.kind) {
    case ast::StmtKind::Select:
        return readsTable(s.as<ast::SelectStmt>().query.get());
    case ast::StmtKind::Insert:
    case ast::StmtKind::Update:
    case ast::StmtKind::Delete:
    case ast::StmtKind::Merge:
    case ast::StmtKind::CreateTable:
    case ast::StmtKind::AlterTable:
    case ast::StmtKind::DropObjects:
    case ast::StmtKind::CreateIndex:
    case ast::StmtKind::CreateView:
    case ast::StmtKind::CreateProcedure:
    case ast::StmtKind::CreateTrigger:
    case ast::StmtKind::Truncate:
        return true;
    default:
        return false;
    }
}

// "hh:mm[:ss[.mmm]]" as WAITFOR reads it.
std::optional<QTime> waitTime(const SqlValue& v) {
    if (v.value().typeId() == QMetaType::QDateTime)
        return v.value().toDateTime().time();
    const QString text = v.toText().trimmed();
    for (const char* f : {"H:mm:ss.zzz", "H:mm:ss", "H:mm"}) {
        const QTime t = QTime::fromString(text, QLatin1String(f));
        if (t.isValid())
            return t;
    }
    return std::nullopt;
}

} // namespace

// The scope is the current one for the guard's life; its table variables go with it.
class Interpreter::Impl::ScopeGuard {
public:
    ScopeGuard(Interpreter::Impl& impl, Scope& scope) : FImpl(impl), FScope(scope) {
        if (impl.depth() > MaxNesting)
            throw SqlError(
                217, 16,
                QStringLiteral("Maximum stored procedure, function, trigger, or view nesting level "
                               "exceeded (limit 32)."));
        FSavedNestLevel = impl.FSession.state().nestLevel;
        // The body of a procedure or trigger reaches its owner's (dbo's) objects unchecked; dynamic
        // SQL breaks that chain.
        if (scope.kind != Scope::Kind::Batch)
            FChain.emplace(impl.FSession.state().security, scope.kind != Scope::Kind::Dynamic);
        FImpersonations = impl.FSession.state().security.impersonations.size();
        impl.FScopes.push_back(&scope);
        impl.FSession.state().nestLevel = scope.nestLevel;
    }
    ~ScopeGuard() {
        for (const QString& name : std::as_const(FScope.tempTables)) {
            try {
                schema::dropTempTable(FImpl, name);
            } catch (const std::exception&) {
                // Gone already (dropped by the scope itself) or unreachable: it goes with the session.
            }
        }
        for (const TableInfo& t : FScope.tableVariables) {
            try {
                dropTableVariable(FImpl, t);
            } catch (const std::exception&) {
                // The table lives in the session's temp schema: it goes with the session at worst.
            }
        }
        FImpl.FScopes.pop_back();
        FImpl.FSession.state().nestLevel = FSavedNestLevel;
        // An EXECUTE AS inside a procedure or trigger ends with it.
        auto& impersonations = FImpl.FSession.state().security.impersonations;
        if ((FScope.kind == Scope::Kind::Procedure || FScope.kind == Scope::Kind::Trigger) &&
            impersonations.size() > FImpersonations)
            impersonations.resize(FImpersonations);
    }
    ScopeGuard(const ScopeGuard&) = delete;
    ScopeGuard& operator=(const ScopeGuard&) = delete;

private:
    Interpreter::Impl& FImpl;
    Scope& FScope;
    int FSavedNestLevel = 0;
    std::optional<security::ChainGuard> FChain;
    std::size_t FImpersonations = 0;
};

void Interpreter::Impl::tempTableCreated(const QString& name) {
    if (scope().kind != Scope::Kind::Batch)
        scope().tempTables << name;
}

Interpreter::Impl::Impl(Session& s) : FSession(s), FTransactions(s) {
    registerBuiltins(s.db());
    registerCatalogFunctions(s, s.db());
    registerSessionFunctions(s, s.db());
    registerStandinProcedures();
}

Variable* Interpreter::Impl::variable(const QString& name) {
    if (FScopes.empty())
        return nullptr;
    auto& vars = scope().variables;
    const auto it = vars.find(name.toLower());
    return it == vars.end() ? nullptr : &it->second;
}

Variable& Interpreter::Impl::requireVariable(const QString& name) {
    Variable* v = variable(name);
    if (!v)
        throw err::mustDeclareVariable(name);
    return *v;
}

std::optional<qint64> Interpreter::Impl::scopeIdentity() const {
    return FScopes.empty() ? std::nullopt : FScopes.back()->scopeIdentity;
}

void Interpreter::Impl::setScopeIdentity(qint64 value) {
    if (!FScopes.empty())
        scope().scopeIdentity = value;
}

const CaughtError* Interpreter::Impl::caughtError() const {
    return FCaught.empty() ? nullptr : &FCaught.back();
}

bool Interpreter::Impl::runBatch(const QString& text, BatchOutput& out,
                                 std::vector<BatchParameter>* parameters) {
    const QDateTime started = QDateTime::currentDateTime();
    QElapsedTimer timer;
    timer.start();
    BatchOutput* const savedOut = FOut;
    FOut = &out;
    FSession.setOutput(&out);
    FSession.setExecutionContext(this);
    datetext::dateSettings() =
        datetext::DateSettings{FSession.state().dateFormat, FSession.state().dateFirst};
    FFailed = false;
    FTries.clear();
    FCaught.clear();
    Scope batch;
    if (parameters)
        for (const BatchParameter& p : *parameters)
            batch.variables[p.name.toLower()] =
                Variable{p.name, p.type, assignValue(p.value, p.type), std::nullopt};
    try {
        FSession.reopenCurrent();
        runText(batch, text);
    } catch (const BatchEnd&) {
        FFailed = true;
    } catch (const ScopeEnd&) {
        FFailed = true;
    } catch (const SqlError& e) {
        // Only the nesting limit can escape a scope's own error handling.
        out.message(e.message());
        out.statementDone(done::Error, curcmd::Other, 0);
        FFailed = true;
    }
    if (parameters)
        for (BatchParameter& p : *parameters)
            if (p.output) {
                const auto it = batch.variables.find(p.name.toLower());
                if (it != batch.variables.end())
                    p.value = it->second.value;
            }
    // Databases used by this batch stay attached only while a transaction needs them, so that
    // other sessions can restore or drop them.
    if (FSession.state().tranCount == 0)
        FSession.detachAll();
    FOut = savedOut;
    FSession.setOutput(savedOut);
    trace::BatchCompleted completed;
    completed.text = text;
    completed.spid = FSession.spid();
    const auto database = FSession.catalog().find(FSession.database());
    completed.databaseId = database ? database->id : 0;
    completed.databaseName = FSession.database();
    completed.applicationName = FSession.state().appName;
    completed.loginName = FSession.state().loginName;
    completed.hostName = FSession.state().hostName;
    completed.serverName = FSession.config().serverName;
    completed.startTime = started;
    completed.durationMicroseconds = timer.nsecsElapsed() / 1000;
    completed.endTime = started.addMSecs(completed.durationMicroseconds / 1000);
    completed.rowCount = FSession.state().rowCount;
    completed.outcome = out.cancelled() ? 2 : FFailed ? 1 : 0;
    // The server's own sessions (spid 0: the msdb history) are not the batches of a client.
    if (completed.spid > 0)
        trace::recordBatchCompleted(completed);
    return !FFailed;
}

void Interpreter::Impl::declareAll(Scope& s, const std::vector<const ast::VariableDecl*>& declarations) {
    int position = 0;
    for (const ast::VariableDecl* d : declarations) {
        ++position;
        Variable v;
        v.name = d->name;
        if (!d->isTable) {
            const auto type = TypeSpec::fromName(d->type.name, d->type.args);
            if (!type) {
                SqlError e(2715, 16,
                           QStringLiteral("Column, parameter, or variable #%1: Cannot find data type %2.")
                               .arg(position)
                               .arg(d->type.display()));
                e.message().line = d->line;
                throw e;
            }
            v.type = *type;
            v.value = SqlValue::null(*type);
        }
        s.variables.try_emplace(d->name.toLower(), std::move(v));
    }
}

void Interpreter::Impl::runText(Scope& s, const QString& text) {
    ScopeGuard guard(*this, s);
    try {
        ast::Batch batch;
        try {
            batch = parseBatch(text);
            QStringList known;
            for (const auto& [key, v] : s.variables)
                known << v.name;
            declareAll(s, bindVariables(batch.statements, known));
        } catch (SqlError& e) {
            handleError(e, e.message().line, ErrorOrigin::Compile);
            return;
        }
        runList(batch.statements);
    } catch (const ScopeEnd& e) {
        if (e.depth != depth())
            throw;
    }
}

void Interpreter::Impl::runStatements(Scope& s, const ast::StmtList& body,
                                      const std::vector<const ast::VariableDecl*>& declarations) {
    ScopeGuard guard(*this, s);
    try {
        try {
            declareAll(s, declarations);
        } catch (SqlError& e) {
            handleError(e, e.message().line, ErrorOrigin::Compile);
            return;
        }
        runList(body);
    } catch (const ScopeEnd& e) {
        if (e.depth != depth())
            throw;
    }
}

void Interpreter::Impl::runNested(const QString& sql) {
    Scope s;
    s.kind = Scope::Kind::Dynamic;
    s.nestLevel = scope().nestLevel + 1;
    runText(s, sql);
}

Flow Interpreter::Impl::runList(const ast::StmtList& list) {
    for (const ast::StmtPtr& s : list) {
        const Flow f = runStatement(*s);
        if (f != Flow::Next)
            return f;
    }
    return Flow::Next;
}

Flow Interpreter::Impl::runStatement(const ast::Stmt& s) {
    if (FOut->cancelled())
        throw BatchEnd{};
    struct Depth {
        Interpreter::Impl& impl;
        explicit Depth(Interpreter::Impl& i) : impl(i) { ++impl.FStatementDepth; }
        ~Depth() {
            if (--impl.FStatementDepth == 0)
                impl.releaseLocks();
        }
        Depth(const Depth&) = delete;
        Depth& operator=(const Depth&) = delete;
    } depth(*this);
    try {
        return execute(s);
    } catch (SqlError& e) {
        // Stopped by the client's cancel (a query interrupted part-way): the batch ends there, as at
        // the other points that notice the cancel, and the connection stays.
        if (FOut->cancelled())
            throw BatchEnd{};
        const bool dataChange = s.kind == ast::StmtKind::Insert || s.kind == ast::StmtKind::Update ||
                                s.kind == ast::StmtKind::Delete || s.kind == ast::StmtKind::Merge;
        handleError(e, s.line, dataChange ? ErrorOrigin::DataChange : ErrorOrigin::Statement);
    } catch (const std::bad_alloc&) {
        SqlError e(701, 19, QStringLiteral("There is insufficient system memory to run this query."));
        handleError(e, s.line, ErrorOrigin::Statement);
    } catch (const std::exception& ex) {
        // A fault of the stand-in itself still reaches the client as the statement's error.
        SqlError e(50000, 16, QStringLiteral("Internal error: %1").arg(QString::fromUtf8(ex.what())));
        handleError(e, s.line, ErrorOrigin::Statement);
    }
    return Flow::Next;
}

void Interpreter::Impl::succeeded(std::optional<qint64> rowCount) {
    FSession.state().lastError = 0;
    if (rowCount)
        FSession.state().rowCount = *rowCount;
}

void Interpreter::Impl::startImplicitTransaction(const ast::Stmt& s) {
    if (FSession.state().implicitTransactions && FTransactions.count() == 0 && opensImplicitTransaction(s))
        FTransactions.begin();
}

Flow Interpreter::Impl::execute(const ast::Stmt& s) {
    using K = ast::StmtKind;
    security::checkStatement(FSession, s);
    switch (s.kind) {
    case K::Select:
    case K::Insert:
    case K::Update:
    case K::Delete:
    case K::Merge:
        startImplicitTransaction(s);
        executeQueryStatement(*this, s);
        succeeded(std::nullopt); // the query engine sets @@ROWCOUNT
        return Flow::Next;
    case K::Block:
        return runList(s.as<ast::BlockStmt>().body);
    case K::If: {
        const auto& i = s.as<ast::IfStmt>();
        const bool yes = evaluateCondition(*this, *i.condition).value_or(false);
        succeeded(0);
        if (yes)
            return i.then ? runStatement(*i.then) : Flow::Next;
        return i.otherwise ? runStatement(*i.otherwise) : Flow::Next;
    }
    case K::While: {
        const auto& w = s.as<ast::WhileStmt>();
        for (;;) {
            if (FOut->cancelled())
                throw BatchEnd{};
            const bool yes = evaluateCondition(*this, *w.condition).value_or(false);
            succeeded(0);
            if (!yes)
                break;
            const Flow f = w.body ? runStatement(*w.body) : Flow::Next;
            if (f == Flow::Break)
                break;
            if (f == Flow::Return)
                return f;
        }
        return Flow::Next;
    }
    case K::Break:
        return Flow::Break;
    case K::Continue:
        return Flow::Continue;
    case K::Return: {
        const auto& r = s.as<ast::ReturnStmt>();
        if (r.value) {
            const SqlValue v = assignValue(evaluateScalar(*this, *r.value), TypeSpec(TypeId::Int));
            scope().returnCode = v.isNull() ? 0 : int(v.toInt());
        }
        succeeded(1);
        return Flow::Return;
    }
    case K::TryCatch:
        return runTryCatch(s.as<ast::TryCatchStmt>());
    case K::Throw:
        throwStatement(s.as<ast::ThrowStmt>());
        return Flow::Next;
    case K::RaisError:
        raisError(s.as<ast::RaisErrorStmt>());
        return Flow::Next;
    case K::Print:
        print(s.as<ast::PrintStmt>());
        return Flow::Next;
    case K::Goto:
        throw err::notSupported(QStringLiteral("GOTO"));
    case K::Label:
        return Flow::Next; // a label nothing jumps to does nothing
    case K::WaitFor:
        waitFor(s.as<ast::WaitForStmt>());
        return Flow::Next;
    case K::Declare:
        declare(s.as<ast::DeclareStmt>());
        return Flow::Next;
    case K::SetVariable:
        setVariable(s.as<ast::SetVariableStmt>());
        return Flow::Next;
    case K::SetOption:
        setOption(s.as<ast::SetOptionStmt>());
        return Flow::Next;
    case K::Exec:
        exec(s.as<ast::ExecStmt>());
        return Flow::Next;
    case K::ExecString:
        execString(s.as<ast::ExecStringStmt>());
        return Flow::Next;
    case K::Use:
        use(s.as<ast::UseStmt>());
        return Flow::Next;
    case K::BeginTran:
    case K::CommitTran:
    case K::RollbackTran:
    case K::SaveTran:
        transaction(s.as<ast::TransactionStmt>());
        return Flow::Next;
    case K::CreateTable:
    case K::AlterTable:
    case K::DropObjects:
    case K::CreateIndex:
    case K::CreateView:
    case K::CreateProcedure:
    case K::CreateTrigger:
    case K::Truncate:
        startImplicitTransaction(s);
        executeSchemaStatement(*this, s);
        succeeded(0);
        return Flow::Next;
    case K::Raw:
        raw(s.as<ast::RawStmt>());
        return Flow::Next;
    }
    throw err::notSupported(QStringLiteral("the statement %1").arg(ast::statementName(s)));
}

void Interpreter::Impl::print(const ast::PrintStmt& s) {
    const SqlValue v = evaluateScalar(*this, *s.value);
    FOut->message(ServerMessage{0, 1, 0, v.isNull() ? QString() : v.toText(), scope().procedure, s.line});
    succeeded(0);
    statementDone();
}

void Interpreter::Impl::waitFor(const ast::WaitForStmt& s) {
    const SqlValue v = evaluateScalar(*this, *s.value);
    const auto t = waitTime(v);
    if (!t)
        throw SqlError(
            148, 15,
            QStringLiteral("Incorrect time syntax in time string '%1' used with WAITFOR.").arg(v.toText()));
    qint64 ms = t->msecsSinceStartOfDay();
    if (!s.delay) {
        // WAITFOR TIME: until that time of day, tomorrow's when it has passed today.
        const qint64 now = QTime::currentTime().msecsSinceStartOfDay();
        ms = ms >= now ? ms - now : ms + 86400000 - now;
    }
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) {
        if (FOut->cancelled())
            throw BatchEnd{};
        QThread::msleep(std::clamp<qint64>(ms - timer.elapsed(), 1, 20));
    }
    succeeded(0);
    statementDone();
}

void Interpreter::Impl::declare(const ast::DeclareStmt& s) {
    bool assigned = false;
    for (const ast::VariableDecl& d : s.variables) {
        Variable& v = requireVariable(d.name);
        if (d.isTable) {
            // A DECLARE run again (in a loop) keeps the table and its rows, as on the server.
            if (!v.table) {
                v.table = createTableVariable(*this, d);
                scope().tableVariables.push_back(*v.table);
            }
        } else if (d.initial) {
            v.value = assignValue(evaluateScalar(*this, *d.initial), v.type);
            assigned = true;
        }
    }
    FSession.state().lastError = 0;
    if (assigned)
        FSession.state().rowCount = 1;
    statementDone();
}

void Interpreter::Impl::setVariable(const ast::SetVariableStmt& s) {
    Variable& v = requireVariable(s.variable);
    if (v.table)
        throw err::mustDeclareVariable(s.variable);
    SqlValue value = evaluateScalar(*this, *s.value);
    if (s.assignOp)
        value = arithmetic(ast::arithmeticOperator(*s.assignOp), v.value, value);
    v.value = assignValue(value, v.type);
    succeeded(1);
    statementDone();
}

void Interpreter::Impl::use(const ast::UseStmt& s) {
    if (scope().kind == Scope::Kind::Procedure || scope().kind == Scope::Kind::Trigger)
        throw SqlError(
            154, 15,
            QStringLiteral("a USE database statement is not allowed in a procedure, function or trigger."));
    FSession.useDatabase(s.database, FOut);
    FOut->message(ServerMessage{5701, 1, 0,
                                QStringLiteral("Changed database context to '%1'.").arg(FSession.database()),
                                scope().procedure, s.line});
    succeeded(0);
    statementDone();
}

void Interpreter::Impl::fireTrigger(const TriggerInfo& trigger, const TableInfo& table,
                                    const QString& inserted, const QString& deleted) {
    const ast::Batch parsed = parseBatch(trigger.definition);
    if (parsed.statements.empty() || parsed.statements[0]->kind != ast::StmtKind::CreateTrigger)
        throw SqlError(50000, 16,
                       QStringLiteral("The definition of trigger '%1' is damaged.").arg(trigger.name));
    const auto& body = parsed.statements[0]->as<ast::CreateTriggerStmt>().body;
    Scope s;
    s.kind = Scope::Kind::Trigger;
    s.procedure = trigger.name;
    s.nestLevel = scope().nestLevel + 1;
    // The pseudo-tables are the trigger scope's table variables "inserted" and "deleted".
    for (const auto& [name, sqliteName] :
         {std::pair{QStringLiteral("inserted"), inserted}, std::pair{QStringLiteral("deleted"), deleted}}) {
        TableInfo t = table;
        t.kind = TableInfo::Kind::TableVariable;
        t.name = name;
        t.sqliteName = sqliteName;
        t.triggers.clear();
        t.identity.reset();
        Variable v;
        v.name = name;
        v.table = std::move(t);
        s.variables[name] = std::move(v);
    }
    const int tranBefore = FTransactions.count();
    runStatements(s, body, bindVariables(body, {}));
    if (tranBefore > 0 && FTransactions.count() == 0)
        throw SqlError(3609, 16,
                       QStringLiteral("The transaction ended in the trigger. The batch has been aborted."));
}

Interpreter::Interpreter(Session& session) : FImpl(std::make_unique<Impl>(session)) {}

Interpreter::~Interpreter() {
    // The session ends: whatever it held goes (its transaction was rolled back with its connection).
    locks::LockManager::instance().releaseAll(FImpl->FSession.spid());
}

bool Interpreter::runBatch(const QString& text, BatchOutput& out, std::vector<BatchParameter>* parameters) {
    return FImpl->runBatch(text, out, parameters);
}

} // namespace sqlstandin
