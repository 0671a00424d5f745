#include "engine/SystemProcedures.h"

#include "SqlError.h"
#include "engine/CatalogProcedures.h"
#include "engine/ForEachTable.h"
#include "engine/HelpDb.h"
#include "engine/ProcBinding.h"
#include "engine/ServerStateViews.h"
#include "engine/SessionViews.h"
#include "engine/SupportProcedures.h"
#include "engine/TraceProcedures.h"

#include <map>
#include <memory>
#include <mutex>

namespace sqlstandin {

namespace {

struct Registry {
    std::mutex mutex;
    std::map<QString, std::unique_ptr<SystemProcedure>> procedures; // lower-case name; nodes stay put
};

Registry& registry() {
    static Registry r;
    return r;
}

// The modules registered by name here rather than by static registrars: in a static library an
// object file nothing refers to is left out of the program, and its registrar with it.
void registerBuiltinModules() {
    static std::once_flag once;
    std::call_once(once, [] {
        trace::registerTraceProcedures();
        registerForEachTable();
        registerSessionProcedures();
        registerCatalogProcedures();
        registerServerStateProcedures();
        registerHelpDb();
        registerSpaceUsed();
        registerHelpObject();
    });
}

} // namespace

void registerSystemProcedure(SystemProcedure p) {
    Registry& r = registry();
    const QString key = p.name.toLower();
    std::lock_guard lock(r.mutex);
    r.procedures[key] = std::make_unique<SystemProcedure>(std::move(p));
}

const SystemProcedure* findSystemProcedure(const QString& name) {
    registerBuiltinModules();
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    const auto it = r.procedures.find(name.toLower());
    return it == r.procedures.end() ? nullptr : it->second.get();
}

std::vector<ProcArgument> bindArgumentsWith(const QString& procName,
                                            const std::vector<ProcParameter>& parameters,
                                            const std::vector<ProcArgument>& given,
                                            const ArgumentConversion& convert) {
    std::vector<std::optional<ProcArgument>> slots(parameters.size());
    bool named = false;
    for (std::size_t i = 0; i < given.size(); ++i) {
        const ProcArgument& a = given[i];
        std::size_t index = 0;
        if (a.name.isEmpty()) {
            if (named)
                throw SqlError(
                    119, 15,
                    QStringLiteral("Must pass parameter number %1 and subsequent parameters as "
                                   "'@name = value'. After the form '@name = value' has been used, "
                                   "all subsequent parameters must be passed in the form "
                                   "'@name = value'.")
                        .arg(i + 1));
            if (i >= parameters.size())
                throw SqlError(8144, 16,
                               QStringLiteral("Procedure or function %1 has too many arguments specified.")
                                   .arg(procName));
            index = i;
        } else {
            named = true;
            index = parameters.size();
            for (std::size_t p = 0; p < parameters.size(); ++p)
                if (parameters[p].name.compare(a.name, Qt::CaseInsensitive) == 0)
                    index = p;
            if (index == parameters.size())
                throw SqlError(
                    8145, 16,
                    QStringLiteral("%1 is not a parameter for procedure %2.").arg(a.name, procName));
            if (slots[index])
                throw SqlError(8143, 16,
                               QStringLiteral("Parameter '%1' was supplied multiple times.").arg(a.name));
        }
        if (a.output && !parameters[index].output)
            throw SqlError(
                8162, 16,
                QStringLiteral("The formal parameter \"%1\" was not declared as an OUTPUT parameter, "
                               "but the actual parameter passed in requested output.")
                    .arg(parameters[index].name));
        slots[index] = a;
    }

    std::vector<ProcArgument> bound;
    bound.reserve(parameters.size());
    for (std::size_t p = 0; p < parameters.size(); ++p) {
        const ProcParameter& param = parameters[p];
        ProcArgument arg;
        arg.name = param.name;
        if (slots[p]) {
            arg.output = slots[p]->output;
            arg.isDefault = slots[p]->isDefault;
        }
        if (slots[p] && !slots[p]->isDefault) {
            arg.value = convert(slots[p]->value, param.type);
        } else if (param.defaultValue) {
            arg.value = *param.defaultValue;
        } else {
            throw SqlError(201, 16,
                           QStringLiteral("Procedure or function '%1' expects parameter '%2', which was not "
                                          "supplied.")
                               .arg(procName, param.name),
                           4);
        }
        bound.push_back(std::move(arg));
    }
    return bound;
}

} // namespace sqlstandin
