// DBCC CHECKDB, SHRINKDATABASE, SHRINKFILE, CHECKIDENT, CLEANTABLE, UPDATEUSAGE and UPDATE
// STATISTICS. CHECKDB reports SQLite's own integrity check plus the error counts a test set for the
// database, in SQL Server's wording; CHECKIDENT keeps SQL Server's identity semantics through the
// catalog.
#include "AdminStatements.h"
#include "Damage.h"
#include "MsdbHistory.h"
#include "SqliteHandle.h"
#include "StatementCursor.h"
#include "engine/Identity.h"
#include "engine/NameResolution.h"
#include "engine/Parser.h"
#include "engine/SupportProcedures.h"

#include <QDateTime>
#include <QFileInfo>
#include <sqlite3.h>

namespace sqlstandin {

namespace {

struct DbccTarget {
    QString name;
    QString repair; // REPAIR_REBUILD, REPAIR_ALLOW_DATA_LOSS, REPAIR_FAST or empty
    bool noInfo = false;
};

DbccTarget parseTarget(Session& s, StatementCursor& c) {
    DbccTarget t;
    t.name = s.database();
    if (c.accept("(")) {
        if (!c.isOp(")")) {
            if (c.peek().kind == SqlToken::Number) {
                const auto id = s.catalog().findById(c.value().toInt());
                t.name = id ? id->name : QStringLiteral("#%1").arg(c.peek().text);
            } else {
                const QString n = c.name();
                if (!n.isEmpty())
                    t.name = n;
            }
            while (c.accept(",")) {
                if (c.peek().is("noindex"))
                    c.skip();
                else
                    t.repair = c.name().toUpper();
            }
        }
        c.expect(")");
    }
    if (c.accept("with"))
        do {
            if (c.accept("no_infomsgs"))
                t.noInfo = true;
            else
                c.skip(); // ALL_ERRORMSGS, PHYSICAL_ONLY, TABLERESULTS...
        } while (c.accept(","));
    if (!c.atEnd())
        throw c.syntaxError();
    return t;
}

SqlError noSuchDatabase(const QString& name) {
    return SqlError(2520, 16,
                    QStringLiteral("Could not find database '%1'. The database either does not exist, or was "
                                   "dropped before a statement tried to use it. Verify if the database "
                                   "exists by querying the sys.databases catalog view.")
                        .arg(name));
}

int sqliteIntegrityErrors(const DatabaseInfo& db, std::vector<std::pair<QString, qint64>>& tables) {
    SqliteHandle h;
    QString error;
    if (!h.open(db.dataPath, &error))
        return 1;
    int errors = 0;
    {
        SqliteStatement st(h, "PRAGMA integrity_check");
        while (st.step())
            if (st.textAt(0) != u"ok")
                ++errors;
        if (!st.error().isEmpty())
            ++errors;
    }
    SqliteStatement names(h,
                          "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' "
                          "AND name NOT LIKE 'standin_%' ORDER BY name");
    while (names.step()) {
        SqliteStatement count(h.get(), QStringLiteral("SELECT count(*) FROM \"%1\"").arg(names.textAt(0)));
        tables.emplace_back(names.textAt(0), count.step() ? count.valueAt(0).toLongLong() : 0);
    }
    return errors;
}

void checkDb(Session& s, const DbccTarget& t, int line) {
    auto db = s.catalog().find(t.name);
    if (!db)
        throw noSuchDatabase(t.name);
    if (db->state == u"SUSPECT" || db->state == u"OFFLINE" || db->state == u"RESTORING")
        throw SqlError(
            db->state == u"OFFLINE" ? 942 : 926, 14,
            db->state == u"OFFLINE"
                ? QStringLiteral("Database '%1' cannot be opened because it is offline.").arg(db->name)
                : QStringLiteral("Database '%1' cannot be opened. It has been marked SUSPECT by recovery. "
                                 "See the SQL Server errorlog for more information.")
                      .arg(db->name));
    // Like USE: a single-user database that another session is in cannot be opened for the check.
    if (db->userAccess == u"SINGLE_USER" && s.catalog().sessionsIn(db->name) > 0 &&
        s.database().compare(db->name, Qt::CaseInsensitive) != 0)
        throw SqlError(924, 14,
                       QStringLiteral("Database '%1' is already open and can only have one user at a time.")
                           .arg(db->name));
    if (!t.repair.isEmpty() && db->userAccess != u"SINGLE_USER")
        throw SqlError(
            7919, 16,
            QStringLiteral("Repair statement not processed. Database needs to be in single user mode."));
    BatchOutput* out = s.output();
    auto info = [&](int number, const QString& text) {
        if (!t.noInfo)
            out->message(ServerMessage{number, 1, 0, text, QString(), line});
    };
    auto error = [&](int number, const QString& text) {
        out->message(ServerMessage{number, 1, 16, text, QString(), line});
    };

    std::vector<std::pair<QString, qint64>> tables;
    const int integrity = sqliteIntegrityErrors(*db, tables);
    const std::vector<TableDamage> damage = readDamage(*db);
    const bool dataLoss = t.repair == u"REPAIR_ALLOW_DATA_LOSS";
    const bool repairing = !t.repair.isEmpty();
    int allocation = db->allocationErrors;
    int consistency = db->consistencyErrors + integrity;
    int fixedAllocation = 0, fixedConsistency = 0;
    bool needsDataLoss = allocation > 0;
    const qint64 partition = 72057594038321152LL;
    std::vector<qint64> brokenPages; // data pages that could not be read, for msdb.dbo.suspect_pages

    info(2536, QStringLiteral("DBCC results for '%1'.").arg(db->name));
    for (const auto& [table, rows] : tables) {
        const auto d = std::find_if(damage.begin(), damage.end(), [&name = table](const TableDamage& x) {
            return x.table.compare(name, Qt::CaseInsensitive) == 0;
        });
        int tableErrors = 0, tableFixed = 0;
        if (d != damage.end()) {
            for (std::size_t i = 0; i < d->brokenRows.size(); ++i) {
                const qint64 page = 150 + qint64(i);
                if (std::find(brokenPages.begin(), brokenPages.end(), page) == brokenPages.end())
                    brokenPages.push_back(page);
                error(8928,
                      QStringLiteral("Object ID %1, index ID 1, partition ID %2, alloc unit ID %2 (type "
                                     "In-row data): Page (1:%3) could not be processed.  See other errors "
                                     "for details.")
                          .arg(d->objectId)
                          .arg(partition + d->objectId)
                          .arg(page));
                error(8939,
                      QStringLiteral("Table error: Object ID %1, index ID 1, partition ID %2, alloc unit "
                                     "ID %2 (type In-row data), page (1:%3). Test (IS_OFF (BUF_IOERR, "
                                     "pBUF->bstat)) failed. Values are 133129 and -4.")
                          .arg(d->objectId)
                          .arg(partition + d->objectId)
                          .arg(page));
                tableErrors += 2;
                needsDataLoss = true;
                if (dataLoss)
                    tableFixed += 2;
            }
            for (int i = 0; i < d->missingIndexRows; ++i) {
                error(8951,
                      QStringLiteral("Table error: table '%1' (ID %2). Data row does not have a matching "
                                     "index row in the index 'IX_%1' (ID 2). Possible missing or invalid "
                                     "keys for the index row matching:")
                          .arg(table)
                          .arg(d->objectId));
                error(8955, QStringLiteral("Data row (1:%1:%2) identified by (RID = (1:%1:%2)) with index "
                                           "values 'RID = (1:%1:%2)'.")
                                .arg(300 + i / 40)
                                .arg(i % 40));
                tableErrors += 2;
                if (repairing)
                    tableFixed += 2;
            }
        }
        info(2593, QStringLiteral("There are %1 rows in %2 pages for object \"%3\".")
                       .arg(rows)
                       .arg(std::max<qint64>(1, rows / 40))
                       .arg(table));
        if (tableErrors > 0) {
            info(8990, QStringLiteral("CHECKDB found 0 allocation errors and %1 consistency errors in table "
                                      "'%2' (object ID %3).")
                           .arg(tableErrors)
                           .arg(table)
                           .arg(d->objectId));
            consistency += tableErrors;
            fixedConsistency += tableFixed;
        }
    }
    for (int i = 0; i < std::min(allocation, 50); ++i)
        error(8905, QStringLiteral("Extent (1:%1) in database ID %2 is marked allocated in the GAM, but no "
                                   "SGAM or IAM has allocated it.")
                        .arg(1000 + 8 * i)
                        .arg(db->id));
    for (int i = 0; i < std::min(db->consistencyErrors + integrity, 50); ++i)
        error(8928,
              QStringLiteral("Object ID %1, index ID 1, partition ID %2, alloc unit ID %2 (type In-row "
                             "data): Page (1:%3) could not be processed.  See other errors for details.")
                  .arg(1000 + i)
                  .arg(partition + i)
                  .arg(2000 + i));
    // What the counts set by a test stand for: allocation errors need data loss, the rest a rebuild.
    if (repairing && (dataLoss || allocation == 0)) {
        fixedAllocation += allocation;
        fixedConsistency += db->consistencyErrors;
        db->allocationErrors = 0;
        db->consistencyErrors = 0;
    }
    if (repairing) {
        repairDamage(*db, dataLoss);
        if (dataLoss && (db->state == u"EMERGENCY" || db->state == u"SUSPECT"))
            db->state = QStringLiteral("ONLINE");
        s.catalog().update(*db);
    }
    // Unreadable pages are listed in msdb as SQL Server lists them; a repair that drops the rows
    // deallocates them. A check that finds nothing is the database's last known good one.
    if (repairing && dataLoss)
        markSuspectPagesRepaired(s, db->id, true);
    else
        recordSuspectPages(s, db->id, brokenPages);
    if (allocation + consistency == 0) {
        db->lastKnownGood = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
        s.catalog().update(*db);
    }
    const QString summary =
        QStringLiteral("CHECKDB found %1 allocation errors and %2 consistency errors in database '%3'.")
            .arg(allocation)
            .arg(consistency)
            .arg(db->name);
    if (allocation + consistency > 0)
        error(8989, summary);
    else
        info(8989, summary);
    if (repairing && fixedAllocation + fixedConsistency > 0)
        out->message(
            ServerMessage{8954, 1, 10,
                          QStringLiteral("CHECKDB fixed %1 allocation errors and %2 consistency errors in "
                                         "database '%3'.")
                              .arg(fixedAllocation)
                              .arg(fixedConsistency)
                              .arg(db->name),
                          QString(), line});
    if (allocation + consistency > 0)
        out->message(ServerMessage{
            8958, 1, 10,
            QStringLiteral("%1 is the minimum repair level for the errors found by DBCC CHECKDB (%2).")
                .arg(needsDataLoss ? QStringLiteral("repair_allow_data_loss")
                                   : QStringLiteral("repair_rebuild"),
                     db->name),
            QString(), line});
    info(2528,
         QStringLiteral(
             "DBCC execution completed. If DBCC printed error messages, contact your system administrator."));
    out->statementDone(allocation + consistency > 0 ? done::Error : 0, curcmd::Other, 0);
}

void shrinkDb(Session& s, const DbccTarget& t, int line) {
    const auto db = s.catalog().find(t.name);
    if (!db)
        throw noSuchDatabase(t.name);
    std::lock_guard lock(s.catalog().fileMutex());
    const bool current = s.database().compare(db->name, Qt::CaseInsensitive) == 0;
    if (current)
        s.closeCurrent();
    SqliteHandle h;
    QString error;
    const bool ok = h.open(db->dataPath, &error) && h.exec("VACUUM", &error);
    h.close();
    if (current)
        s.reopenCurrent();
    if (!ok)
        throw SqlError(5240, 16,
                       QStringLiteral("File ID 1 of database ID %1 cannot be shrunk as it is either being "
                                      "shrunk by another process or is empty. (%2)")
                           .arg(db->id)
                           .arg(error));
    ResultSet rs = resultWithColumns({{"DbId", "int"},
                                      {"FileId", "int"},
                                      {"CurrentSize", "int"},
                                      {"MinimumSize", "int"},
                                      {"UsedPages", "int"},
                                      {"EstimatedPages", "int"}});
    const qint64 dataPages = pagesOf(db->dataPath);
    const qint64 logPages = pagesOf(db->logPath);
    rs.rows.push_back({qint64(db->id), qint64(1), dataPages, qint64(1), dataPages, dataPages});
    rs.rows.push_back({qint64(db->id), qint64(2), logPages, logPages, logPages, logPages});
    s.output()->resultSet(rs);
    s.output()->statementDone(done::Count, curcmd::Select, 2);
    if (!t.noInfo)
        s.output()->message(ServerMessage{2528, 1, 0,
                                          QStringLiteral("DBCC execution completed. If DBCC printed error "
                                                         "messages, contact your system administrator."),
                                          QString(), line});
}

const QString Completed = QStringLiteral(
    "DBCC execution completed. If DBCC printed error messages, contact your system administrator.");

void info(Session& s, int number, const QString& text, int line) {
    s.output()->message(ServerMessage{number, 1, 0, text, QString(), line});
}

bool noInfoMessages(StatementCursor& c) {
    bool noInfo = false;
    if (c.accept("with"))
        do {
            if (c.accept("no_infomsgs"))
                noInfo = true;
            else
                c.skip();
        } while (c.accept(","));
    if (!c.atEnd())
        throw c.syntaxError();
    return noInfo;
}

// A table as DBCC takes it: 'dbo.t', [dbo.t], t or [dbo].[t].
ast::ObjectName tableName(StatementCursor& c) {
    if (c.peek().kind == SqlToken::String || c.peek().kind == SqlToken::Variable)
        return parseObjectName(c.value().toString());
    QStringList parts{c.name()};
    while (c.accept("."))
        parts << (c.isOp(".") ? QString() : c.name());
    ast::ObjectName n;
    n.parts = int(std::min<qsizetype>(parts.size(), 4));
    QString* slots[] = {&n.server, &n.database, &n.schema, &n.object};
    for (int i = 0; i < n.parts; ++i)
        *slots[4 - n.parts + i] = parts[parts.size() - n.parts + i];
    return n;
}

StoredTable storedTable(Session& s, const ast::ObjectName& name) {
    auto t = findStoredTable(s, name);
    if (!t || t->table.info.kind == TableInfo::Kind::View)
        throw SqlError(
            2501, 16,
            QStringLiteral("Cannot find a table or object with the name \"%1\". Check the system catalog.")
                .arg(name.display()));
    return std::move(*t);
}

QString shown(const std::optional<qint64>& v) {
    return v ? QString::number(*v) : QStringLiteral("NULL");
}

void checkIdent(Session& s, StatementCursor& c, int line) {
    c.expect("(");
    const ast::ObjectName name = tableName(c);
    enum { Check, Reseed, NoReseed } mode = Check;
    std::optional<qint64> value;
    if (c.accept(",")) {
        if (c.accept("noreseed"))
            mode = NoReseed;
        else {
            c.expect("reseed");
            mode = Reseed;
            if (c.accept(","))
                value = c.value().toLongLong();
        }
    }
    c.expect(")");
    const bool noInfo = noInfoMessages(c);
    const StoredTable t = storedTable(s, name);
    if (!t.table.info.identity)
        throw SqlError(7997, 16,
                       QStringLiteral("'%1' does not contain an identity column.").arg(t.table.info.name));
    const std::optional<qint64> current = identity::lastValue(t.place, t.table);
    QString text;
    if (value) {
        identity::reseed(t.place, t.table, value);
        text =
            QStringLiteral("Checking identity information: current identity value '%1'.").arg(shown(current));
    } else {
        const std::optional<qint64> max = identity::columnMax(t.place, t.table);
        if (mode != NoReseed)
            identity::reseed(t.place, t.table, std::nullopt);
        text = QStringLiteral(
                   "Checking identity information: current identity value '%1', current column value '%2'.")
                   .arg(shown(current), shown(max));
    }
    if (!noInfo) {
        info(s, 7998, text, line);
        info(s, 2528, Completed, line);
    }
    s.output()->statementDone(0, curcmd::Other, 0);
}

// DBCC CLEANTABLE (db, table [, batch]) and DBCC UPDATEUSAGE (db [, table]): SQLite reclaims the
// space of dropped columns and keeps its counts itself; the names are checked as SQL Server does.
void cleanTable(Session& s, StatementCursor& c, int line, bool tableRequired) {
    c.expect("(");
    QString database = s.database();
    if (c.peek().kind == SqlToken::Number) {
        const int id = c.value().toInt();
        const auto db = s.catalog().findById(id);
        database = id == 0 ? s.database() : db ? db->name : QString::number(id);
    } else
        database = c.name();
    if (!s.catalog().find(database))
        throw noSuchDatabase(database);
    if (c.accept(",")) {
        ast::ObjectName name = tableName(c);
        if (name.database.isEmpty())
            name.database = database;
        storedTable(s, name);
        if (c.accept(","))
            c.value();
    } else if (tableRequired)
        throw c.syntaxError();
    c.expect(")");
    if (!noInfoMessages(c))
        info(s, 2528, Completed, line);
    s.output()->statementDone(0, curcmd::Other, 0);
}

void shrinkFile(Session& s, StatementCursor& c, int line) {
    c.expect("(");
    const QVariant file = c.peek().kind == SqlToken::Number ? c.value() : QVariant(c.name());
    while (!c.atEnd() && !c.isOp(")"))
        c.skip(); // target size, EMPTYFILE, NOTRUNCATE, TRUNCATEONLY
    c.expect(")");
    const bool noInfo = noInfoMessages(c);
    const auto db = s.catalog().find(s.database());
    const bool data = file.typeId() == QMetaType::QString
                          ? file.toString().compare(db->logicalData, Qt::CaseInsensitive) == 0
                          : file.toInt() == 1;
    const bool log = file.typeId() == QMetaType::QString
                         ? file.toString().compare(db->logicalLog, Qt::CaseInsensitive) == 0
                         : file.toInt() == 2;
    if (!data && !log)
        throw SqlError(
            8985, 16,
            QStringLiteral("Could not locate file '%1' for database '%2' in sys.database_files. The file "
                           "either does not exist, or was dropped.")
                .arg(file.toString(), db->name));
    if (data) {
        const QByteArray vacuum = (QStringLiteral("VACUUM ") + quoteName(s.schemaFor(db->name))).toUtf8();
        if (sqlite3_exec(s.db(), vacuum.constData(), nullptr, nullptr, nullptr) != SQLITE_OK)
            throw SqlError(
                5240, 16,
                QStringLiteral("File ID 1 of database ID %1 cannot be shrunk as it is either being "
                               "shrunk by another process or is empty.")
                    .arg(db->id));
    }
    ResultSet rs = resultWithColumns({{"DbId", "smallint"},
                                      {"FileId", "int"},
                                      {"CurrentSize", "int"},
                                      {"MinimumSize", "int"},
                                      {"UsedPages", "int"},
                                      {"EstimatedPages", "int"}});
    const qint64 pages = pagesOf(data ? db->dataPath : db->logPath);
    rs.rows.push_back({qint64(db->id), qint64(data ? 1 : 2), pages, data ? qint64(1) : pages, pages, pages});
    s.output()->resultSet(rs);
    s.output()->statementDone(done::Count, curcmd::Select, 1);
    if (!noInfo)
        info(s, 2528, Completed, line);
}

} // namespace

void runDbcc(Session& s, const Statement& st) {
    StatementCursor c(s, st);
    const int line = st.at(0).line;
    c.expect("dbcc");
    if (c.accept("checkdb"))
        return checkDb(s, parseTarget(s, c), line);
    if (c.accept("shrinkdatabase"))
        return shrinkDb(s, parseTarget(s, c), line);
    if (c.accept("checkident"))
        return checkIdent(s, c, line);
    if (c.accept("dbinfo"))
        return dbccDbInfo(s, c, line);
    if (c.accept("sqlperf"))
        return dbccSqlPerf(s, c, line);
    if (c.accept("opentran"))
        return dbccOpenTran(s, c, line);
    if (c.accept("cleantable"))
        return cleanTable(s, c, line, true);
    if (c.accept("updateusage"))
        return cleanTable(s, c, line, false);
    if (c.accept("shrinkfile"))
        return shrinkFile(s, c, line);
    if (c.accept("freeproccache") || c.accept("dropcleanbuffers")) {
        // SQLite keeps no plan cache or buffer pool to empty.
        if (!noInfoMessages(c))
            info(s, 2528, Completed, line);
        s.output()->statementDone(0, curcmd::Other, 0);
        return;
    }
    throw SqlError(
        2526, 16,
        QStringLiteral(
            "Incorrect DBCC statement. Check the documentation for the correct DBCC syntax and options."));
}

void runUpdateStatistics(Session& s, const Statement& st) {
    StatementCursor c(s, st);
    c.expect("update");
    c.expect("statistics");
    const ast::ObjectName name = tableName(c);
    auto t = findStoredTable(s, name);
    if (!t || t->table.info.kind == TableInfo::Kind::View)
        throw err::invalidObject(name.display());
    // An index or statistics name, a list of them, and WITH FULLSCAN / SAMPLE / ALL / COLUMNS...: SQLite's
    // ANALYZE always reads the whole table.
    while (!c.atEnd())
        c.skip();
    meta::exec(s.db(), QStringLiteral("ANALYZE %1").arg(t->table.info.sqliteName));
    s.output()->statementDone(0, curcmd::Other, 0);
}

} // namespace sqlstandin
