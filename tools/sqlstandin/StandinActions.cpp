// The stand-in's own procedures' actions: a database's state and CHECKDB error counts as tests set
// them, a sample database, damage to a table, and sp_changedbowner.
#include "StandinActions.h"

#include "Damage.h"
#include "SampleDatabase.h"
#include "SqlError.h"

#include <algorithm>
#include <mutex>

namespace sqlstandin {

void setDatabaseState(Session& s, const QString& database, const QString& requested) {
    auto db = s.catalog().find(database);
    if (!db)
        throw err::noSuchDatabaseSupplied(database);
    const QString state = requested.toUpper();
    static const QStringList states{QStringLiteral("ONLINE"),     QStringLiteral("RESTORING"),
                                    QStringLiteral("RECOVERING"), QStringLiteral("RECOVERY_PENDING"),
                                    QStringLiteral("SUSPECT"),    QStringLiteral("EMERGENCY"),
                                    QStringLiteral("OFFLINE")};
    if (!states.contains(state))
        throw SqlError(50000, 16, QStringLiteral("Unknown database state '%1'.").arg(state));
    db->state = state;
    s.catalog().update(*db);
}

void setCheckDbErrors(Session& s, const QString& database, int allocationErrors, int consistencyErrors) {
    auto db = s.catalog().find(database);
    if (!db)
        throw err::noSuchDatabaseSupplied(database);
    db->allocationErrors = std::max(0, allocationErrors);
    db->consistencyErrors = std::max(0, consistencyErrors);
    s.catalog().update(*db);
}

void createSample(Session& s, const QString& database, std::optional<qint64> rows) {
    SampleOptions options;
    options.name = database;
    if (rows)
        options.rows = *rows;
    if (s.catalog().find(options.name))
        throw SqlError(1801, 16,
                       QStringLiteral("Database '%1' already exists. Choose a different database name.")
                           .arg(options.name));
    QString error;
    std::lock_guard lock(s.catalog().fileMutex());
    if (!createSampleDatabase(s.catalog(), options, &error))
        throw SqlError(50000, 16, error);
}

void damageDatabaseTable(Session& s, const QString& database, const QString& table, int rows,
                         const QString& kind) {
    const auto db = s.catalog().find(database);
    if (!db)
        throw err::noSuchDatabaseSupplied(database);
    damageTable(*db, table, rows, kind);
}

void changeDatabaseOwner(Session& s, const QString& login) {
    auto db = s.catalog().find(s.database());
    if (!db)
        throw err::databaseDoesNotExist(s.database());
    db->owner = login;
    s.catalog().update(*db);
}

} // namespace sqlstandin
