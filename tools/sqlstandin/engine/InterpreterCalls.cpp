// Procedures and dynamic SQL: EXEC of user procedures (parameters with defaults and OUTPUT, the
// return code, a scope of their own one nesting level down), of procedures written in C++, of
// sp_executesql, and EXEC('...').
#include "engine/InterpreterImpl.h"

#include "engine/ParameterList.h"
#include "engine/Parser.h"
#include "engine/QueryEngine.h"
#include "engine/Schema.h"
#include "engine/Security.h"
#include "engine/SystemProcedures.h"
#include "engine/VariableBinding.h"

namespace sqlstandin {

namespace {

// The SET options a procedure changes go back to the caller's when it returns (or fails).
class SetOptionsRestorer {
public:
    explicit SetOptionsRestorer(SessionState& st) : FState(st), FSaved(st) {}
    ~SetOptionsRestorer() {
        FState.noCount = FSaved.noCount;
        FState.xactAbort = FSaved.xactAbort;
        FState.implicitTransactions = FSaved.implicitTransactions;
        FState.ansiNulls = FSaved.ansiNulls;
        FState.quotedIdentifier = FSaved.quotedIdentifier;
        FState.concatNullYieldsNull = FSaved.concatNullYieldsNull;
        FState.dateFormat = FSaved.dateFormat;
        FState.dateFirst = FSaved.dateFirst;
        FState.language = FSaved.language;
        FState.isolationLevel = FSaved.isolationLevel;
        FState.lockTimeout = FSaved.lockTimeout;
    }
    SetOptionsRestorer(const SetOptionsRestorer&) = delete;
    SetOptionsRestorer& operator=(const SetOptionsRestorer&) = delete;

private:
    SessionState& FState;
    const SessionState FSaved;
};

// "db.dbo.proc", "[dbo].[p]" held in a variable (EXEC @name).
ast::ObjectName objectNameOf(const QString& text) {
    QStringList parts = text.split(u'.');
    for (QString& p : parts) {
        p = p.trimmed();
        if (p.startsWith(u'[') && p.endsWith(u']'))
            p = p.mid(1, p.size() - 2);
    }
    ast::ObjectName n;
    n.parts = int(std::min<qsizetype>(parts.size(), 4));
    n.object = parts.value(parts.size() - 1);
    n.schema = parts.size() > 1 ? parts.value(parts.size() - 2) : QString();
    n.database = parts.size() > 2 ? parts.value(parts.size() - 3) : QString();
    n.server = parts.size() > 3 ? parts.value(parts.size() - 4) : QString();
    return n;
}

// The argument of the call bound to parameter `index`: positional ones first, then by name.
const ast::ExecArg* argumentFor(const ast::ExecStmt& s, const std::vector<ProcParameter>& parameters,
                                std::size_t index) {
    std::size_t positional = 0;
    for (const ast::ExecArg& a : s.args) {
        if (!a.name.isEmpty()) {
            if (a.name.compare(parameters[index].name, Qt::CaseInsensitive) == 0)
                return &a;
            continue;
        }
        if (positional++ == index)
            return &a;
    }
    return nullptr;
}

// OUTPUT written by the caller for a parameter that is not OUTPUT: 8162.
void checkOutputs(const ast::ExecStmt& s, const std::vector<ProcParameter>& parameters) {
    for (std::size_t i = 0; i < parameters.size(); ++i) {
        const ast::ExecArg* a = argumentFor(s, parameters, i);
        if (a && a->output && !parameters[i].output)
            throw SqlError(
                8162, 16,
                QStringLiteral("The formal parameter \"%1\" was not declared as an OUTPUT parameter, but "
                               "the actual parameter passed in requested output.")
                    .arg(parameters[i].name));
    }
}

SqlError wrongStatementType(const char* parameter) {
    return SqlError(214, 16,
                    QStringLiteral("Procedure expects parameter '%1' of type 'ntext/nchar/nvarchar'.")
                        .arg(QLatin1String(parameter)));
}

// USE inside dynamic SQL lasts until the dynamic batch ends.
class DatabaseRestorer {
public:
    DatabaseRestorer(Session& s, BatchOutput* out) : FSession(s), FOut(out), FDatabase(s.database()) {}
    ~DatabaseRestorer() {
        if (FSession.database().compare(FDatabase, Qt::CaseInsensitive) == 0)
            return;
        try {
            FSession.useDatabase(FDatabase, FOut);
        } catch (const SqlError&) {
            // The database went away meanwhile: the session stays where the dynamic batch left it.
        }
    }
    DatabaseRestorer(const DatabaseRestorer&) = delete;
    DatabaseRestorer& operator=(const DatabaseRestorer&) = delete;

private:
    Session& FSession;
    BatchOutput* FOut;
    QString FDatabase;
};

// INSERT ... EXEC: result sets are kept for the insert, everything else reaches the client.
class CapturingOutput : public BatchOutput {
public:
    explicit CapturingOutput(BatchOutput& next) : FNext(next) {}
    std::vector<ResultSet> sets;
    void resultSet(const ResultSet& rs) override { sets.push_back(rs); }
    void message(const ServerMessage& m) override { FNext.message(m); }
    void statementDone(std::uint16_t status, std::uint16_t curCmd, std::uint64_t count) override {
        FNext.statementDone(status, curCmd, count);
    }
    void databaseChanged(const QString& n, const QString& o) override { FNext.databaseChanged(n, o); }
    bool cancelled() override { return FNext.cancelled(); }

private:
    BatchOutput& FNext;
};

} // namespace

std::vector<ResultSet> Interpreter::Impl::runCapturingResults(const ast::ExecStmt& s) {
    return capturingResults([&] { exec(s); });
}

std::vector<ResultSet> Interpreter::Impl::runCapturingResults(const ast::ExecStringStmt& s) {
    return capturingResults([&] { execString(s); });
}

std::vector<ResultSet> Interpreter::Impl::capturingResults(const std::function<void()>& ARun) {
    CapturingOutput capture(*FOut);
    BatchOutput* const saved = FOut;
    FOut = &capture;
    FSession.setOutput(&capture);
    struct Restore {
        Interpreter::Impl& impl;
        BatchOutput* out;
        ~Restore() {
            impl.FOut = out;
            impl.FSession.setOutput(out);
        }
    } restore{*this, saved};
    ARun();
    return std::move(capture.sets);
}

void Interpreter::Impl::copyOutputs(const std::vector<ProcParameter>& parameters,
                                    const std::vector<ProcArgument>& bound, const ast::ExecStmt& s) {
    for (std::size_t i = 0; i < parameters.size() && i < bound.size(); ++i) {
        if (!parameters[i].output)
            continue;
        const ast::ExecArg* a = argumentFor(s, parameters, i);
        if (!a || !a->output || !a->value || a->value->kind != ast::ExprKind::Variable)
            continue;
        Variable& v = requireVariable(a->value->as<ast::VariableExpr>().name);
        // A procedure whose parameters are sql_variant (strictly typed system procedures) hands back
        // the value of its base type, or NULL when it set nothing.
        const SqlValue& out = bound[i].value;
        v.value = out.isNull() ? SqlValue::null(v.type)
                  : out.type().id == TypeId::SqlVariant
                      ? assignValue(SqlValue(out.baseType(), out.value()), v.type)
                      : assignValue(out, v.type);
    }
}

void Interpreter::Impl::exec(const ast::ExecStmt& s) {
    ast::ObjectName name = s.procedure;
    if (!s.procedureVariable.isEmpty())
        name = objectNameOf(requireVariable(s.procedureVariable).value.toText());
    std::vector<ProcArgument> given;
    for (const ast::ExecArg& a : s.args) {
        ProcArgument p;
        p.name = a.name.toLower();
        p.output = a.output;
        p.isDefault = a.isDefault;
        if (a.output && (!a.value || a.value->kind != ast::ExprKind::Variable))
            throw SqlError(179, 15,
                           QStringLiteral("Cannot use the OUTPUT option when passing a constant to a stored "
                                          "procedure."));
        if (!a.isDefault && a.value)
            p.value = evaluateScalar(*this, *a.value);
        given.push_back(std::move(p));
    }
    const QString object = name.object.toLower();
    int rc = 0;
    if (object == u"sp_executesql")
        rc = executeSql(s, given);
    else if (const SystemProcedure* sp = findSystemProcedure(object)) {
        security::requireProcedureRight(FSession, object);
        checkOutputs(s, sp->parameters);
        std::vector<ProcArgument> bound = bindArguments(sp->name, sp->parameters, given);
        ProcCall call{FSession, *FOut, bound, [this](const QString& sql) { runNested(sql); }};
        rc = sp->run(call);
        copyOutputs(sp->parameters, bound, s);
    } else if (const auto definition = findProcedure(*this, name)) {
        security::requireObjectPermission(FSession, definition->database, definition->objectId,
                                          definition->name, QStringLiteral("EXECUTE"));
        rc = callUserProcedure(s, *definition, given);
    } else
        throw SqlError(ServerMessage{
            2812, 62, 16, QStringLiteral("Could not find stored procedure '%1'.").arg(name.display()),
            QString(), s.line});
    if (!s.returnVariable.isEmpty()) {
        Variable& v = requireVariable(s.returnVariable);
        v.value = assignValue(SqlValue::ofInt(rc), v.type);
    }
    statementDone();
}

int Interpreter::Impl::callUserProcedure(const ast::ExecStmt& s, const ProcedureDefinition& definition,
                                         std::vector<ProcArgument>& given) {
    CachedProcedure& cached = FProcedures[definition.objectId];
    if (!cached.batch || cached.version != definition.version) {
        auto batch = std::make_shared<ast::Batch>(parseBatch(definition.definition));
        if (batch->statements.empty() || batch->statements[0]->kind != ast::StmtKind::CreateProcedure)
            throw SqlError(
                50000, 16,
                QStringLiteral("The definition of procedure '%1' is damaged.").arg(definition.name));
        const auto& proc = batch->statements[0]->as<ast::CreateProcedureStmt>();
        QStringList names;
        for (const ast::ProcedureParam& p : proc.parameters)
            names << p.name;
        cached = CachedProcedure{definition.version, batch, bindVariables(proc.body, names)};
    }
    // The cache entry may be replaced by an ALTER while this call runs.
    const CachedProcedure running = cached;
    const auto& proc = running.batch->statements[0]->as<ast::CreateProcedureStmt>();

    std::vector<ProcParameter> parameters;
    int position = 0;
    for (const ast::ProcedureParam& p : proc.parameters) {
        ++position;
        const auto type = TypeSpec::fromName(p.type.name, p.type.args);
        if (!type)
            throw SqlError(2715, 16,
                           QStringLiteral("Column, parameter, or variable #%1: Cannot find data type %2.")
                               .arg(position)
                               .arg(p.type.display()));
        ProcParameter param{p.name, *type, p.output, std::nullopt};
        if (p.defaultValue)
            param.defaultValue = evaluateScalar(*this, *p.defaultValue);
        parameters.push_back(std::move(param));
    }
    checkOutputs(s, parameters);
    std::vector<ProcArgument> bound = bindArguments(definition.name, parameters, given);

    Scope callee;
    callee.kind = Scope::Kind::Procedure;
    callee.procedure = definition.name;
    callee.nestLevel = scope().nestLevel + 1;
    for (std::size_t i = 0; i < parameters.size(); ++i)
        callee.variables[parameters[i].name.toLower()] =
            Variable{parameters[i].name, parameters[i].type, bound[i].value, std::nullopt};
    const int tranBefore = FTransactions.count();
    {
        const SetOptionsRestorer restorer(FSession.state());
        runStatements(callee, proc.body, running.declarations);
    }
    for (std::size_t i = 0; i < parameters.size(); ++i)
        if (parameters[i].output)
            bound[i].value = callee.variables[parameters[i].name.toLower()].value;
    copyOutputs(parameters, bound, s);
    if (FTransactions.count() != tranBefore)
        throw SqlError(
            ServerMessage{266, 2, 16,
                          QStringLiteral("Transaction count after EXECUTE indicates a mismatching number "
                                         "of BEGIN and COMMIT statements. Previous count = %1, current "
                                         "count = %2.")
                              .arg(tranBefore)
                              .arg(FTransactions.count()),
                          definition.name, s.line});
    return callee.returnCode;
}

int Interpreter::Impl::executeSql(const ast::ExecStmt& s, std::vector<ProcArgument>& given) {
    // @stmt and @params by position or name, then the declared parameters.
    const ProcArgument* statement = nullptr;
    const ProcArgument* paramList = nullptr;
    std::vector<std::size_t> values; // indexes into `given` (parallel to s.args)
    std::size_t positional = 0;
    for (std::size_t g = 0; g < given.size(); ++g) {
        const ProcArgument& a = given[g];
        if (a.name == u"@stmt" || a.name == u"@statement")
            statement = &a;
        else if (a.name == u"@params")
            paramList = &a;
        else if (a.name.isEmpty() && positional == 0 && !statement) {
            statement = &a;
            ++positional;
        } else if (a.name.isEmpty() && positional == 1 && !paramList) {
            paramList = &a;
            ++positional;
        } else
            values.push_back(g);
    }
    if (!statement || statement->isDefault)
        throw wrongStatementType("@statement");
    if (!statement->value.isNull() && !statement->value.baseType().isUnicode())
        throw wrongStatementType("@statement");
    if (paramList && !paramList->value.isNull() && !paramList->value.baseType().isUnicode())
        throw wrongStatementType("@params");
    const QString text = statement->value.toText();
    const QString listText = paramList ? paramList->value.toText() : QString();
    const std::vector<DeclaredParameter> declared = parseParameterList(listText);

    Scope dynamic;
    dynamic.kind = Scope::Kind::Dynamic;
    dynamic.nestLevel = scope().nestLevel + 2;      // sp_executesql and the batch it runs
    std::vector<int> sourceOf(declared.size(), -1); // index into `given` of each declared parameter
    std::size_t nextPositional = 0;
    for (const std::size_t g : values) {
        std::size_t target = declared.size();
        if (given[g].name.isEmpty())
            target = nextPositional++;
        else
            for (std::size_t d = 0; d < declared.size(); ++d)
                if (declared[d].name.compare(given[g].name, Qt::CaseInsensitive) == 0)
                    target = d;
        if (target >= declared.size())
            throw SqlError(
                8145, 16,
                QStringLiteral("%1 is not a parameter for procedure sp_executesql.")
                    .arg(given[g].name.isEmpty() ? QStringLiteral("#%1").arg(g + 1) : given[g].name));
        sourceOf[target] = int(g);
    }
    for (std::size_t d = 0; d < declared.size(); ++d) {
        if (sourceOf[d] < 0)
            throw SqlError(
                8178, 16,
                QStringLiteral("The parameterized query '(%1)%2' expects the parameter '%3', which was "
                               "not supplied.")
                    .arg(listText, text.left(80), declared[d].name));
        const ProcArgument& a = given[std::size_t(sourceOf[d])];
        dynamic.variables[declared[d].name.toLower()] =
            Variable{declared[d].name, declared[d].type,
                     a.isDefault ? SqlValue::null(declared[d].type) : assignValue(a.value, declared[d].type),
                     std::nullopt};
    }
    {
        DatabaseRestorer restore(FSession, FOut);
        runText(dynamic, text);
    }
    // OUTPUT parameters go back to the variables the caller marked OUTPUT.
    for (std::size_t d = 0; d < declared.size(); ++d) {
        if (!declared[d].output || std::size_t(sourceOf[d]) >= s.args.size())
            continue;
        const ast::ExecArg& arg = s.args[std::size_t(sourceOf[d])];
        if (!arg.output || !arg.value || arg.value->kind != ast::ExprKind::Variable)
            continue;
        Variable& v = requireVariable(arg.value->as<ast::VariableExpr>().name);
        v.value = assignValue(dynamic.variables[declared[d].name.toLower()].value, v.type);
    }
    return 0;
}

void Interpreter::Impl::execString(const ast::ExecStringStmt& s) {
    const SqlValue text = evaluateScalar(*this, *s.value);
    Scope dynamic;
    dynamic.kind = Scope::Kind::Dynamic;
    dynamic.nestLevel = scope().nestLevel + 1;
    {
        DatabaseRestorer restore(FSession, FOut);
        runText(dynamic, text.isNull() ? QString() : text.toText());
    }
    statementDone();
}

} // namespace sqlstandin
