#pragma once
// A table's indexes as the catalog procedures describe them (sp_statistics, sp_special_columns,
// sp_help): its primary and unique keys, then the indexes made with CREATE INDEX.
#include "engine/Metadata.h"

#include <QStringList>
#include <vector>

namespace sqlstandin::catalogproc {

struct IndexFacts {
    QString name;
    bool unique = false;
    bool clustered = false;
    QStringList columns;
};

std::vector<IndexFacts> indexesOf(const meta::Place& place, const meta::TableMeta& t);

} // namespace sqlstandin::catalogproc
