#include "engine/CatalogPlace.h"

#include "Session.h"
#include "SqlError.h"

namespace sqlstandin {

bool isTempDb(const QString& database) {
    return database.compare(u"tempdb", Qt::CaseInsensitive) == 0;
}

meta::Place placeFor(Session& session, const QString& database) {
    meta::Place p;
    p.db = session.db();
    if (isTempDb(database)) {
        p.alias = QStringLiteral("temp");
        p.database = QStringLiteral("tempdb");
        p.databaseId = 2;
    } else {
        const QString name = database.isEmpty() ? session.database() : database;
        const auto info = session.catalog().find(name);
        if (!info)
            throw err::databaseDoesNotExist(name);
        p.alias = session.schemaFor(info->name);
        p.database = info->name;
        p.databaseId = info->id;
    }
    meta::ensure(p);
    return p;
}

} // namespace sqlstandin
