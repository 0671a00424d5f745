// The catalog's description of a table: lookups the engine's modules share.
#include "engine/Execution.h"

namespace sqlstandin {

const ColumnInfo* TableInfo::column(const QString& columnName) const {
    for (const ColumnInfo& c : columns)
        if (c.name.compare(columnName, Qt::CaseInsensitive) == 0)
            return &c;
    return nullptr;
}

bool TableInfo::hasEnabledTrigger() const {
    return std::any_of(triggers.begin(), triggers.end(), [](const TriggerInfo& t) { return t.enabled; });
}

} // namespace sqlstandin
