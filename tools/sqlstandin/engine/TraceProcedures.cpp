/*
 * Implements the four sp_trace procedures over the shared registry from serverTraces.
 * registerTraceProcedures declares each procedure's parameters and handler. Each handler reads its
 * arguments by position through typedArg or intArg, which raise error 214 for a wrongly typed
 * value and return nullopt for NULL. The handler then maps missing required values to return codes
 * and passes the rest to the registry. Its int result is the procedure's return code, and
 * sp_trace_create also writes the new trace id into its output argument.
 */
#include "engine/TraceProcedures.h"

#include "SqlError.h"
#include "engine/SystemProcedures.h"
#include "engine/TraceRegistry.h"

#include <algorithm>
#include <initializer_list>

namespace sqlstandin::trace {

namespace {

// A longer @tracefile is cut to this many characters before the registry adds ".trc".
constexpr int TraceFileMaxChars = 245;

SqlValue nullValue() {
    return SqlValue();
}

// Every parameter is declared sql_variant; a defaultValue of nullopt means the declaration carries
// no default.
ProcParameter param(const char* name, std::optional<SqlValue> defaultValue = std::nullopt,
                    bool output = false) {
    return ProcParameter{QLatin1String(name), TypeSpec(TypeId::SqlVariant), output, std::move(defaultValue)};
}

// Sets the calling procedure's name on the error so the message reports where the type was wrong.
SqlError wrongType(const QString& procName, const QString& parameter, const char* typeName) {
    SqlError e(214, 16,
               QStringLiteral("Procedure expects parameter '%1' of type '%2'.")
                   .arg(parameter, QLatin1String(typeName)));
    e.message().procName = procName;
    return e;
}

// The argument's value when its type is one of `accepted`; nullopt for NULL (of any type).
std::optional<QVariant> typedArg(const ProcCall& call, std::size_t index, const char* procName,
                                 std::initializer_list<TypeId> accepted, const char* typeName) {
    const ProcArgument& a = call.args.at(index);
    if (a.value.isNull())
        return std::nullopt;
    // Only the argument's base type id is checked against the list. For @tracefile, nvarchar and
    // nchar pass while any other type, such as varchar, raises 214.
    if (std::find(accepted.begin(), accepted.end(), a.value.baseType().id) == accepted.end())
        throw wrongType(QLatin1String(procName), a.name, typeName);
    return a.value.value();
}

// NULL gives nullopt; any type other than int, such as bigint, raises 214.
std::optional<qint64> intArg(const ProcCall& call, std::size_t index, const char* procName) {
    const auto v = typedArg(call, index, procName, {TypeId::Int}, "int");
    return v ? std::optional<qint64>(v->toLongLong()) : std::nullopt;
}

// Trace ids, event and column numbers and operators beyond int's range cannot reach here (they
// are int-typed), so the narrowing below keeps every value.
int intOr(const std::optional<qint64>& v, int fallback) {
    return v ? static_cast<int>(*v) : fallback;
}

// All arguments are read and type-checked before any validation, so a wrongly typed later argument
// raises 214 even when @options is NULL.
int traceCreate(ProcCall& call) {
    constexpr const char* Name = "sp_trace_create";
    const auto options = intArg(call, 1, Name);
    const auto file = typedArg(call, 2, Name, {TypeId::NVarChar, TypeId::NChar}, "nvarchar");
    const auto maxSize = typedArg(call, 3, Name, {TypeId::BigInt}, "bigint");
    const auto stopTime = typedArg(call, 4, Name, {TypeId::DateTime}, "datetime");
    const auto fileCount = intArg(call, 5, Name);
    // A NULL @options is refused before the registry is consulted.
    if (!options)
        return rc::InvalidOptions;

    TraceDefinition d;
    d.options = static_cast<int>(*options);
    d.file = file ? file->toString().left(TraceFileMaxChars) : QString();
    // An explicit NULL @maxfilesize falls back to 5 MB, the same as the declared default.
    d.maxFileSizeMb = maxSize ? maxSize->toLongLong() : 5;
    if (stopTime)
        d.stopTime = stopTime->toDateTime();
    if (fileCount)
        d.fileCount = static_cast<int>(*fileCount);
    const CreateResult r = serverTraces().create(d);
    if (r.returnCode == rc::Ok)
        call.args[0].value = SqlValue(TypeSpec(TypeId::Int), QVariant(qint64(r.traceId)));
    return r.returnCode;
}

int traceSetEvent(ProcCall& call) {
    constexpr const char* Name = "sp_trace_setevent";
    const auto traceId = intArg(call, 0, Name);
    const auto eventId = intArg(call, 1, Name);
    const auto columnId = intArg(call, 2, Name);
    const auto on = typedArg(call, 3, Name, {TypeId::Bit}, "bit");
    // Each missing argument maps to its own return code, checked in this order. A NULL @columnid
    // is allowed and reaches the registry as nullopt, meaning the whole event.
    if (!traceId)
        return rc::InvalidTraceHandle;
    if (!eventId)
        return rc::InvalidEvent;
    if (!on)
        return rc::UnknownError;
    // Any nonzero bit value turns the column or event on.
    return serverTraces().setEvent(static_cast<int>(*traceId), static_cast<int>(*eventId),
                                   columnId ? std::optional<int>(static_cast<int>(*columnId)) : std::nullopt,
                                   on->toLongLong() != 0);
}

int traceSetFilter(ProcCall& call) {
    constexpr const char* Name = "sp_trace_setfilter";
    const auto traceId = intArg(call, 0, Name);
    const auto columnId = intArg(call, 1, Name);
    const auto logical = intArg(call, 2, Name);
    const auto comparison = intArg(call, 3, Name);
    if (!traceId)
        return rc::InvalidTraceHandle;
    std::optional<QVariant> value;
    // With a NULL or unknown @columnid, no type is checked and the value stays null. The registry
    // then clears the filters or reports the column as invalid.
    if (const ColumnInfo* column = columnId ? findColumn(static_cast<int>(*columnId)) : nullptr) {
        // The value must have the filtered column's type.
        switch (column->kind) {
        case ValueKind::Int:
            value = typedArg(call, 4, Name, {TypeId::Int}, "int");
            break;
        case ValueKind::BigInt:
            value = typedArg(call, 4, Name, {TypeId::BigInt}, "bigint");
            break;
        case ValueKind::Text:
            value = typedArg(call, 4, Name, {TypeId::NVarChar, TypeId::NChar}, "nvarchar");
            break;
        case ValueKind::DateTime:
            value = typedArg(call, 4, Name, {TypeId::DateTime}, "datetime");
            break;
        case ValueKind::Binary:
            value = typedArg(call, 4, Name, {TypeId::VarBinary, TypeId::Binary}, "varbinary");
            break;
        case ValueKind::Guid:
            value = typedArg(call, 4, Name, {TypeId::UniqueIdentifier}, "uniqueidentifier");
            break;
        }
    }
    // NULL logical or comparison operators become -1, which the registry rejects as invalid
    // operators.
    return serverTraces().setFilter(static_cast<int>(*traceId),
                                    columnId ? std::optional<int>(static_cast<int>(*columnId)) : std::nullopt,
                                    intOr(logical, -1), intOr(comparison, -1), value.value_or(QVariant()));
}

int traceSetStatus(ProcCall& call) {
    constexpr const char* Name = "sp_trace_setstatus";
    const auto traceId = intArg(call, 0, Name);
    const auto status = intArg(call, 1, Name);
    if (!traceId)
        return rc::InvalidTraceHandle;
    // A NULL @status becomes -1 and so gets InvalidStatus.
    return serverTraces().setStatus(static_cast<int>(*traceId), intOr(status, -1));
}

} // namespace

// @traceid is an output with a NULL default so traceCreate can fill it. @maxfilesize defaults to a
// bigint 5, so the default itself passes the bigint type check.
void registerTraceProcedures() {
    registerSystemProcedure({QStringLiteral("sp_trace_create"),
                             {param("@traceid", nullValue(), true), param("@options"), param("@tracefile"),
                              param("@maxfilesize", SqlValue::ofInt(5, TypeId::BigInt)),
                              param("@stoptime", nullValue()), param("@filecount", nullValue())},
                             traceCreate});
    registerSystemProcedure({QStringLiteral("sp_trace_setevent"),
                             {param("@traceid"), param("@eventid"), param("@columnid"), param("@on")},
                             traceSetEvent});
    registerSystemProcedure({QStringLiteral("sp_trace_setfilter"),
                             {param("@traceid"), param("@columnid"), param("@logical_operator"),
                              param("@comparison_operator"), param("@value")},
                             traceSetFilter});
    registerSystemProcedure(
        {QStringLiteral("sp_trace_setstatus"), {param("@traceid"), param("@status")}, traceSetStatus});
}

} // namespace sqlstandin::trace
