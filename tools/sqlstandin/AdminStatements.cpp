// Dispatch of the administrative statements, and the CREATE/DROP/ALTER DATABASE family.
#include "AdminStatements.h"

#include "StatementCursor.h"
#include "Statements.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace sqlstandin {

bool runAdminStatement(Session& s, const Statement& st) {
    if (st.startsWith("backup"))
        runBackup(s, st);
    else if (st.startsWith("restore"))
        runRestore(s, st);
    else if (st.startsWith("dbcc"))
        runDbcc(s, st);
    else if (st.startsWith("update", "statistics"))
        runUpdateStatistics(s, st);
    else if (st.startsWith("create", "database"))
        runCreateDatabase(s, st);
    else if (st.startsWith("drop", "database"))
        runDropDatabase(s, st);
    else if (st.startsWith("alter", "database"))
        runAlterDatabase(s, st);
    else
        return false;
    return true;
}

namespace {
// ( NAME = x, FILENAME = 'path' [, SIZE = ..., ...] ) [, ( ... )]
void parseFileSpecs(StatementCursor& c, std::vector<std::pair<QString, QString>>& files) {
    do {
        c.expect("(");
        QString logical, physical;
        while (!c.accept(")")) {
            if (c.atEnd())
                throw c.syntaxError();
            if (c.accept("name")) {
                c.expect("=");
                logical = c.name();
            } else if (c.accept("filename")) {
                c.expect("=");
                physical = c.value().toString();
            } else
                c.skip(); // SIZE, MAXSIZE, FILEGROWTH and their values
            c.accept(",");
        }
        files.emplace_back(logical, physical);
    } while (c.accept(","));
}
} // namespace

void runCreateDatabase(Session& s, const Statement& st) {
    StatementCursor c(s, st);
    c.expect("create");
    c.expect("database");
    const QString name = c.name();
    std::vector<std::pair<QString, QString>> dataFiles, logFiles;
    bool forAttach = false;
    if (c.accept("on")) {
        c.accept("primary");
        parseFileSpecs(c, dataFiles);
    }
    if (c.accept("log")) {
        c.expect("on");
        parseFileSpecs(c, logFiles);
    }
    while (!c.atEnd()) {
        if (c.accept("for")) {
            if (!c.accept("attach") && !c.accept("attach_rebuild_log"))
                throw c.syntaxError();
            forAttach = true;
        } else
            c.skip(); // COLLATE ..., WITH ...
    }
    if (s.catalog().find(name))
        throw SqlError(
            1801, 16,
            QStringLiteral("Database '%1' already exists. Choose a different database name.").arg(name));
    DatabaseInfo db;
    db.name = name;
    // FOR ATTACH lists the data file first and the log file second, both in the ON list.
    if (forAttach && logFiles.empty() && dataFiles.size() > 1)
        logFiles.push_back(dataFiles[1]);
    if (!dataFiles.empty()) {
        db.logicalData = dataFiles[0].first;
        db.dataPath = dataFiles[0].second;
    }
    if (!logFiles.empty()) {
        db.logicalLog = logFiles[0].first;
        db.logPath = logFiles[0].second;
    }
    std::lock_guard lock(s.catalog().fileMutex());
    for (const QString& path : {db.dataPath, db.logPath}) {
        if (path.isEmpty())
            continue;
        if (!QFileInfo(QFileInfo(path).absolutePath()).isDir())
            throw SqlError(5133, 16,
                           QStringLiteral("Directory lookup for the file \"%1\" failed with the operating "
                                          "system error 2(The system cannot find the file specified.).")
                               .arg(path));
        if (const auto owner = s.catalog().ownerOfFile(path))
            throw SqlError(1802, 16,
                           QStringLiteral("CREATE DATABASE failed. Some file names listed could not be "
                                          "created. Check related errors."));
    }
    if (forAttach) {
        if (db.dataPath.isEmpty() || !QFileInfo::exists(db.dataPath))
            throw SqlError(5120, 16,
                           QStringLiteral("Unable to open the physical file \"%1\". Operating system error "
                                          "2: \"2(The system cannot find the file specified.)\".")
                               .arg(db.dataPath));
        if (db.logicalData.isEmpty())
            db.logicalData = name;
        if (db.logicalLog.isEmpty())
            db.logicalLog = name + QStringLiteral("_log");
        if (db.logPath.isEmpty())
            db.logPath = QFileInfo(db.dataPath).absolutePath() + u'/' + name + QStringLiteral("_log.ldf");
    } else {
        for (const QString& path : {db.dataPath, db.logPath})
            if (!path.isEmpty() && QFileInfo::exists(path))
                throw SqlError(5170, 16,
                               QStringLiteral("Cannot create file '%1' because it already exists. Change the "
                                              "file path or the file name, and retry the operation.")
                                   .arg(path));
    }
    QString why;
    if (!s.catalog().createDatabase(db, &why))
        throw SqlError(1802, 16,
                       QStringLiteral("CREATE DATABASE failed. Some file names listed could not be created. "
                                      "Check related errors. (%1)")
                           .arg(why));
    s.output()->statementDone(0, curcmd::Other, 0);
}

void runDropDatabase(Session& s, const Statement& st) {
    StatementCursor c(s, st);
    c.expect("drop");
    c.expect("database");
    const bool ifExists = c.accept("if") && (c.expect("exists"), true);
    do {
        const QString name = c.name();
        const auto db = s.catalog().find(name);
        if (!db) {
            if (ifExists)
                continue;
            throw SqlError(
                3701, 11,
                QStringLiteral(
                    "Cannot drop the database '%1', because it does not exist or you do not have permission.")
                    .arg(name));
        }
        if (Catalog::isSystemDatabase(db->name))
            throw SqlError(3708, 16,
                           QStringLiteral("Cannot drop the database '%1' because it is a system database.")
                               .arg(db->name));
        if (s.catalog().sessionsIn(db->name) > 0)
            throw SqlError(
                3702, 16,
                QStringLiteral("Cannot drop database \"%1\" because it is currently in use.").arg(db->name));
        std::lock_guard lock(s.catalog().fileMutex());
        s.catalog().remove(db->name);
        // An offline database keeps its files, as on SQL Server.
        if (db->state != u"OFFLINE") {
            QFile::remove(db->dataPath);
            QFile::remove(db->logPath);
        }
    } while (c.accept(","));
    s.output()->statementDone(0, curcmd::Other, 0);
}

void runAlterDatabase(Session& s, const Statement& st) {
    StatementCursor c(s, st);
    c.expect("alter");
    c.expect("database");
    const QString name = c.is("current") ? (c.skip(), s.database()) : c.name();
    auto db = s.catalog().find(name);
    if (!db)
        throw SqlError(
            5011, 14,
            QStringLiteral("User does not have permission to alter database '%1', the database does not "
                           "exist, or the database is not in a state that allows access checks.")
                .arg(name));
    if (c.accept("modify")) {
        c.expect("name");
        c.expect("=");
        const QString newName = c.name();
        if (s.catalog().find(newName))
            throw SqlError(1801, 16,
                           QStringLiteral("Database '%1' already exists. Choose a different database name.")
                               .arg(newName));
        if (s.catalog().sessionsIn(db->name) > 0 && s.database().compare(db->name, Qt::CaseInsensitive) != 0)
            throw SqlError(
                5030, 16,
                QStringLiteral("The database could not be exclusively locked to perform the operation."));
        db->name = newName;
        s.catalog().update(*db);
        s.output()->message(ServerMessage{5021, 1, 0,
                                          QStringLiteral("The database name '%1' has been set.").arg(newName),
                                          QString(), st.at(0).line});
        s.output()->statementDone(0, curcmd::Other, 0);
        return;
    }
    c.expect("set");
    do {
        if (c.accept("emergency"))
            db->state = QStringLiteral("EMERGENCY");
        else if (c.accept("online"))
            db->state = QStringLiteral("ONLINE");
        else if (c.accept("offline"))
            db->state = QStringLiteral("OFFLINE");
        else if (c.accept("single_user") || c.accept("multi_user") || c.accept("restricted_user")) {
            db->userAccess = st.at(c.pos() - 1).text.toUpper();
            bool rollback = false; // WITH ROLLBACK IMMEDIATE takes the database from other sessions
            for (std::size_t k = c.pos(); k < st.size(); ++k)
                rollback = rollback || st.at(k).is("rollback");
            if (db->userAccess == u"SINGLE_USER" && !rollback && s.catalog().sessionsIn(db->name) > 1)
                throw SqlError(
                    5064, 16,
                    QStringLiteral(
                        "Changes to the state or options of database '%1' cannot be made at this time. The "
                        "database is in single-user mode, and a user is currently connected to it.")
                        .arg(db->name));
        } else if (c.accept("compatibility_level")) {
            c.expect("=");
            const int level = c.value().toInt();
            static const int valid[] = {100, 110, 120, 130, 140, 150};
            if (std::find(std::begin(valid), std::end(valid), level) == std::end(valid))
                throw SqlError(15048, 16,
                               QStringLiteral("Valid values of the database compatibility level are 100, "
                                              "110, 120, 130, 140, or 150."));
            db->compatibilityLevel = level;
        } else if (c.accept("read_only") || c.accept("read_write") || c.accept("recovery")) {
            if (st.at(c.pos() - 1).is("recovery"))
                c.skip(); // SIMPLE, FULL, BULK_LOGGED: every database behaves as SIMPLE
        } else
            throw c.syntaxError();
    } while (c.accept(","));
    if (c.accept("with"))
        while (!c.atEnd())
            c.skip(); // ROLLBACK IMMEDIATE, NO_WAIT
    s.catalog().update(*db);
    s.output()->statementDone(0, curcmd::Other, 0);
}

void detachDatabase(Session& s, const QString& name) {
    const auto db = s.catalog().find(name);
    if (!db)
        throw err::noSuchDatabaseSupplied(name);
    if (Catalog::isSystemDatabase(db->name))
        throw SqlError(
            7940, 16, QStringLiteral("System databases master, model, msdb, and tempdb cannot be detached."));
    if (s.catalog().sessionsIn(db->name) > 0)
        throw SqlError(
            3703, 16,
            QStringLiteral("Cannot detach the database '%1' because it is currently in use.").arg(db->name));
    std::lock_guard lock(s.catalog().fileMutex());
    s.catalog().remove(db->name);
}

} // namespace sqlstandin
