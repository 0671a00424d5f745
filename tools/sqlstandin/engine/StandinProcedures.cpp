#include "engine/StandinProcedures.h"

#include "AdminStatements.h"
#include "StandinActions.h"
#include "engine/SystemProcedures.h"

#include <mutex>

namespace sqlstandin {

namespace {

const TypeSpec SysName(TypeId::NVarChar, 128);

ProcParameter required(const char* name, TypeSpec type = SysName) {
    return ProcParameter{QLatin1String(name), type, false, std::nullopt};
}

ProcParameter optional(const char* name, TypeSpec type, SqlValue value = {}) {
    return ProcParameter{QLatin1String(name), type, false, std::move(value)};
}

// A required argument's text; bindArguments already refused a missing one, so only NULL is left.
QString text(const ProcCall& call, std::size_t i) {
    return call.args[i].value.isNull() ? QString() : call.args[i].value.toText();
}

} // namespace

void registerStandinProcedures() {
    static std::once_flag once;
    std::call_once(once, [] {
        registerSystemProcedure(
            {QStringLiteral("sp_detach_db"),
             {required("@dbname"), optional("@skipchecks", TypeSpec(TypeId::NVarChar, 10)),
              optional("@keepfulltextindexfile", TypeSpec(TypeId::NVarChar, 10))},
             [](ProcCall& call) {
                 detachDatabase(call.session, text(call, 0));
                 return 0;
             }});
        registerSystemProcedure({QStringLiteral("sp_changedbowner"),
                                 {required("@loginame"), optional("@map", TypeSpec(TypeId::VarChar, 5))},
                                 [](ProcCall& call) {
                                     changeDatabaseOwner(call.session, text(call, 0));
                                     return 0;
                                 }});
        registerSystemProcedure({QStringLiteral("sp_standin_set_state"),
                                 {required("@dbname"), required("@state", TypeSpec(TypeId::NVarChar, 60))},
                                 [](ProcCall& call) {
                                     setDatabaseState(call.session, text(call, 0), text(call, 1));
                                     return 0;
                                 }});
        registerSystemProcedure(
            {QStringLiteral("sp_standin_set_checkdb_errors"),
             {required("@dbname"), optional("@allocation_errors", TypeSpec(TypeId::Int), SqlValue::ofInt(0)),
              optional("@consistency_errors", TypeSpec(TypeId::Int), SqlValue::ofInt(0))},
             [](ProcCall& call) {
                 auto number = [&](std::size_t i) {
                     return call.args[i].value.isNull() ? 0 : int(call.args[i].value.toInt());
                 };
                 setCheckDbErrors(call.session, text(call, 0), number(1), number(2));
                 return 0;
             }});
        registerSystemProcedure(
            {QStringLiteral("sp_standin_damage_table"),
             {required("@dbname"), required("@table"),
              optional("@rows", TypeSpec(TypeId::Int), SqlValue::ofInt(1)),
              optional("@kind", TypeSpec(TypeId::NVarChar, 10), SqlValue::ofString(QStringLiteral("data")))},
             [](ProcCall& call) {
                 damageDatabaseTable(call.session, text(call, 0), text(call, 1),
                                     int(call.args[2].value.toInt()), text(call, 3));
                 return 0;
             }});
        registerSystemProcedure({QStringLiteral("sp_standin_create_sample"),
                                 {required("@dbname"), optional("@rows", TypeSpec(TypeId::BigInt))},
                                 [](ProcCall& call) {
                                     const SqlValue& rows = call.args[1].value;
                                     createSample(call.session, text(call, 0),
                                                  rows.isNull() ? std::nullopt : std::optional(rows.toInt()));
                                     return 0;
                                 }});
    });
}

} // namespace sqlstandin
