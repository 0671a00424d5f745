// Dispatch of the administrative statements, and the CREATE/DROP/ALTER DATABASE family.
#include "AdminStatements.h"

#include "DatabaseFiles.h"
#include "StatementCursor.h"
#include "Statements.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <limits>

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
    else if (st.startsWith("alter", "authorization"))
        runAlterAuthorization(s, st);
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
    db.compatibilityLevel = s.config().compatibilityLevels.back();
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
    // A new database's file has room beside its data, as SQL Server sizes it from model.
    if (!forAttach && !reserveInitialSpace(db.dataPath, &why))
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

namespace {

// "100, 110, or 150": the list SQL Server's message 15048 gives.
QString levelList(const std::vector<int>& levels) {
    QStringList parts;
    for (const int l : levels)
        parts << QString::number(l);
    if (parts.size() > 1)
        parts.last() = QStringLiteral("or ") + parts.last();
    return parts.join(parts.size() > 2 ? QStringLiteral(", ") : QStringLiteral(" "));
}

// What ALTER DATABASE ... SET does about other sessions in the database: wait until they leave (no
// clause), end them at once or after some seconds (WITH ROLLBACK ...), or give up (WITH NO_WAIT).
struct Termination {
    enum Kind { Wait, Immediate, After, NoWait };
    Kind kind = Wait;
    int seconds = 0;
};

Termination parseTermination(StatementCursor& c) {
    Termination t;
    if (!c.accept("with"))
        return t;
    if (c.accept("no_wait")) {
        t.kind = Termination::NoWait;
    } else {
        c.expect("rollback");
        if (c.accept("immediate")) {
            t.kind = Termination::Immediate;
        } else {
            c.expect("after");
            t.kind = Termination::After;
            t.seconds = c.value().toInt();
            c.accept("seconds");
        }
    }
    return t;
}

SqlError lockNotPlaced(const QString& database) {
    return SqlError(
        5061, 16,
        QStringLiteral("ALTER DATABASE failed because a lock could not be placed on database '%1'. "
                       "Try again later.")
            .arg(database));
}

// Waits a while for ended sessions to leave, as their threads close them.
bool waitUntilAlone(Session& s, const QString& database, qint64 ms) {
    QElapsedTimer timer;
    timer.start();
    while (!s.catalog().sessionsInExcept(database, s.spid()).empty()) {
        if (timer.elapsed() > ms || s.output()->cancelled())
            return false;
        QThread::msleep(20);
    }
    return true;
}

void clearOtherSessions(Session& s, const DatabaseInfo& db, const Termination& t, int line) {
    if (s.catalog().sessionsInExcept(db.name, s.spid()).empty())
        return;
    if (t.kind == Termination::NoWait)
        throw lockNotPlaced(db.name);
    if (t.kind == Termination::Wait) {
        // As on the server, the statement waits for as long as the client lets it.
        if (!waitUntilAlone(s, db.name, std::numeric_limits<qint64>::max()))
            throw lockNotPlaced(db.name);
        return;
    }
    if (t.kind == Termination::After && waitUntilAlone(s, db.name, qint64(t.seconds) * 1000))
        return;
    for (const int spid : s.catalog().sessionsInExcept(db.name, s.spid()))
        s.catalog().endSession(spid);
    s.output()->message(ServerMessage{
        5060, 1, 10,
        QStringLiteral(
            "Nonqualified transactions are being rolled back. Estimated rollback completion: 100%."),
        QString(), line});
    if (!waitUntilAlone(s, db.name, 10000))
        throw lockNotPlaced(db.name);
}

} // namespace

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
        if (c.accept("file"))
            return modifyDatabaseFile(s, c, *db);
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
    DatabaseInfo changed = *db;
    bool needsExclusive = false; // SINGLE_USER and OFFLINE want the database to themselves
    do {
        if (c.accept("emergency"))
            changed.state = QStringLiteral("EMERGENCY");
        else if (c.accept("online"))
            changed.state = QStringLiteral("ONLINE");
        else if (c.accept("offline")) {
            changed.state = QStringLiteral("OFFLINE");
            needsExclusive = true;
        } else if (c.accept("single_user") || c.accept("multi_user") || c.accept("restricted_user")) {
            changed.userAccess = st.at(c.pos() - 1).text.toUpper();
            // Every login of this server is a system administrator, whom RESTRICTED_USER lets in.
            needsExclusive = needsExclusive || changed.userAccess == u"SINGLE_USER";
        } else if (c.accept("compatibility_level")) {
            c.expect("=");
            const int level = c.value().toInt();
            const std::vector<int>& valid = s.config().compatibilityLevels;
            if (std::find(valid.begin(), valid.end(), level) == valid.end())
                throw SqlError(15048, 16,
                               QStringLiteral("Valid values of the database compatibility level are %1.")
                                   .arg(levelList(valid)));
            changed.compatibilityLevel = level;
        } else if (c.accept("recovery")) {
            const QString model = c.name().toUpper();
            if (model != u"SIMPLE" && model != u"FULL" && model != u"BULK_LOGGED")
                throw err::syntaxNear(model);
            changed.recoveryModel = model;
        } else if (c.accept("page_verify")) {
            const QString option = c.name().toUpper();
            if (option != u"CHECKSUM" && option != u"TORN_PAGE_DETECTION" && option != u"NONE")
                throw err::syntaxNear(option);
            changed.pageVerify = option;
        } else if (c.is("auto_shrink") || c.is("auto_close")) {
            const bool shrink = c.is("auto_shrink");
            c.skip();
            bool on = false;
            if (c.accept("on"))
                on = true;
            else if (!c.accept("off"))
                throw c.syntaxError();
            (shrink ? changed.autoShrink : changed.autoClose) = on;
        } else if (c.is("allow_snapshot_isolation") || c.is("read_committed_snapshot")) {
            // Row versioning is not offered: OFF is what every database already has.
            const QString option = c.peek().text.toUpper();
            c.skip();
            if (c.accept("on"))
                throw err::notSupported(QStringLiteral("ALTER DATABASE ... SET %1 ON").arg(option));
            if (!c.accept("off"))
                throw c.syntaxError();
        } else if (c.is("read_only") || c.is("read_write"))
            throw err::notSupported(QStringLiteral("ALTER DATABASE ... SET %1").arg(c.peek().text.toUpper()));
        else
            throw c.syntaxError();
    } while (c.accept(","));
    const Termination termination = parseTermination(c);
    if (!c.atEnd())
        throw c.syntaxError();
    if (db->userAccess == u"SINGLE_USER" && !s.catalog().sessionsInExcept(db->name, s.spid()).empty() &&
        termination.kind == Termination::Wait)
        throw SqlError(
            5064, 16,
            QStringLiteral("Changes to the state or options of database '%1' cannot be made at this "
                           "time. The database is in single-user mode, and a user is currently "
                           "connected to it.")
                .arg(db->name));
    if (needsExclusive)
        clearOtherSessions(s, *db, termination, st.at(0).line);
    changed.name = db->name;
    s.catalog().update(changed);
    s.output()->statementDone(0, curcmd::Other, 0);
}

void runAlterAuthorization(Session& s, const Statement& st) {
    // ALTER AUTHORIZATION ON DATABASE::name TO principal
    StatementCursor c(s, st);
    c.expect("alter");
    c.expect("authorization");
    c.expect("on");
    if (!c.is("database"))
        throw err::notSupported(QStringLiteral("ALTER AUTHORIZATION on anything but a database"));
    c.skip();
    if (!c.accept("::")) { // one token or two, as the lexer splits it
        c.expect(":");
        c.expect(":");
    }
    const QString name = c.name();
    c.expect("to");
    const QString principal = c.name();
    if (!c.atEnd())
        throw c.syntaxError();
    auto db = s.catalog().find(name);
    if (!db)
        throw SqlError(
            15151, 16,
            QStringLiteral("Cannot find the database '%1', because it does not exist or you do not "
                           "have permission.")
                .arg(name));
    if (principal.compare(s.config().user, Qt::CaseInsensitive) != 0 && !s.catalog().hasLogin(principal))
        throw SqlError(
            15151, 16,
            QStringLiteral("Cannot find the principal '%1', because it does not exist or you do not "
                           "have permission.")
                .arg(principal));
    db->owner = principal;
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
