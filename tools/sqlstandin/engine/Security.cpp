#include "engine/Security.h"

#include "Session.h"
#include "SqlError.h"
#include "SqliteHandle.h"
#include "engine/Metadata.h"

#include <QDateTime>
#include <QDir>
#include <QPasswordDigestor>
#include <QRandomGenerator>

namespace sqlstandin::security {

namespace {

constexpr int DigestIterations = 20000;
constexpr int DigestBytes = 32;

const char* const LoginTableSql =
    "CREATE TABLE IF NOT EXISTS standin_sql_logins (name TEXT PRIMARY KEY COLLATE NOCASE, "
    "principal_id INTEGER NOT NULL, sid TEXT NOT NULL, password_digest TEXT NOT NULL, salt TEXT NOT NULL, "
    "iterations INTEGER NOT NULL, default_database TEXT NOT NULL, create_date TEXT NOT NULL, "
    "is_disabled INTEGER NOT NULL DEFAULT 0)";

const char* const LoginColumns = "name, sid, principal_id, default_database, create_date, is_disabled";

void openMaster(SqliteHandle& db, const QString& dataDir) {
    QString error;
    if (!db.open(QDir(dataDir).filePath(QStringLiteral("master.mdf")), &error) ||
        !db.exec(LoginTableSql, &error))
        throw SqlError(50000, 16, QStringLiteral("Internal error: master: %1").arg(error));
}

// Security ids, digests and salts are kept as hexadecimal text.
QString hex(const QByteArray& bytes) {
    return QString::fromLatin1(bytes.toHex());
}

QByteArray bytesOf(const QVariant& v) {
    return QByteArray::fromHex(v.toString().toLatin1());
}

LoginRecord loginAt(const QVariantList& r) {
    return LoginRecord{r[0].toString(), bytesOf(r[1]),   r[2].toInt(),
                       r[3].toString(), r[4].toString(), r[5].toInt() != 0};
}

QByteArray randomBytes(int n) {
    QByteArray bytes(n, Qt::Uninitialized);
    for (int i = 0; i < n; ++i)
        bytes[i] = char(QRandomGenerator::system()->bounded(256));
    return bytes;
}

QByteArray digest(const QString& password, const QByteArray& salt, int iterations) {
    return QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha256, password.toUtf8(), salt, iterations,
                                              DigestBytes);
}

bool sameBytes(const QByteArray& a, const QByteArray& b) {
    if (a.size() != b.size())
        return false;
    unsigned char diff = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

QString now() {
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
}

bool isGuestDatabase(const QString& database) {
    return database.compare(u"master", Qt::CaseInsensitive) == 0 ||
           database.compare(u"tempdb", Qt::CaseInsensitive) == 0 ||
           database.compare(u"msdb", Qt::CaseInsensitive) == 0;
}

// The schema the database's principal tables are reached with, or empty when it has none yet.
QString existingTables(Session& s, const QString& database) {
    if (database.compare(u"tempdb", Qt::CaseInsensitive) == 0)
        return QString();
    const QString alias = s.schemaFor(database);
    const auto rows = meta::query(
        s.db(),
        QStringLiteral("SELECT 1 FROM %1.sqlite_master WHERE name = 'standin_users'").arg(quoteName(alias)));
    return rows.empty() ? QString() : alias;
}

QString databaseOf(Session& s, const QString& database) {
    return database.isEmpty() ? s.database() : database;
}

SqlError permissionDenied(const QString& action, const QString& object, const QString& database) {
    return SqlError(ServerMessage{229, 5, 14,
                                  QStringLiteral("The %1 permission was denied on the object '%2', database "
                                                 "'%3', schema 'dbo'.")
                                      .arg(action, object, database),
                                  QString(), 1});
}

SqlError deniedInDatabase(const QString& what, const QString& database) {
    return SqlError(262, 14, QStringLiteral("%1 permission denied in database '%2'.").arg(what, database));
}

SqlError noPermission() {
    return SqlError(15247, 16, QStringLiteral("User does not have permission to perform this action."));
}

SqlError cannotFind(const QString& name) {
    return SqlError(
        1088, 16,
        QStringLiteral("Cannot find the object \"%1\" because it does not exist or you do not have "
                       "permissions.")
            .arg(name));
}

void sendFirst(Session& s, int number, int severity, const QString& text) {
    if (s.output())
        s.output()->message(
            ServerMessage{number, 1, severity, text, QString(), s.state().security.statementLine});
}

QString objectTypeWord(ast::DropObjectsStmt::ObjectType t) {
    using T = ast::DropObjectsStmt::ObjectType;
    switch (t) {
    case T::Table:
        return QStringLiteral("table");
    case T::View:
        return QStringLiteral("view");
    case T::Procedure:
        return QStringLiteral("procedure");
    case T::Trigger:
        return QStringLiteral("trigger");
    case T::Function:
        return QStringLiteral("function");
    case T::Index:
        return QStringLiteral("index");
    }
    return QString();
}

} // namespace

// ------------------------------------------------------------------ logins

std::optional<LoginRecord> findLogin(const QString& dataDir, const QString& name) {
    SqliteHandle db;
    openMaster(db, dataDir);
    const auto rows = meta::query(
        db.get(),
        QStringLiteral("SELECT %1 FROM standin_sql_logins WHERE name = ?").arg(QLatin1String(LoginColumns)),
        {name});
    if (rows.empty())
        return std::nullopt;
    return loginAt(rows.front());
}

std::vector<LoginRecord> allLogins(const QString& dataDir) {
    SqliteHandle db;
    openMaster(db, dataDir);
    std::vector<LoginRecord> logins;
    for (const QVariantList& r :
         meta::query(db.get(), QStringLiteral("SELECT %1 FROM standin_sql_logins ORDER BY principal_id")
                                   .arg(QLatin1String(LoginColumns))))
        logins.push_back(loginAt(r));
    return logins;
}

std::optional<LoginRecord> authenticate(const QString& dataDir, const QString& name,
                                        const QString& password) {
    SqliteHandle db;
    openMaster(db, dataDir);
    const auto rows = meta::query(
        db.get(),
        QStringLiteral("SELECT %1, password_digest, salt, iterations FROM standin_sql_logins WHERE name = ?")
            .arg(QLatin1String(LoginColumns)),
        {name});
    if (rows.empty())
        return std::nullopt;
    const QVariantList& r = rows.front();
    const bool matches = sameBytes(digest(password, bytesOf(r[7]), r[8].toInt()), bytesOf(r[6]));
    LoginRecord login = loginAt(r);
    if (!matches || login.disabled)
        return std::nullopt;
    return login;
}

void createLogin(const QString& dataDir, const LoginRecord& login, const QString& password) {
    SqliteHandle db;
    openMaster(db, dataDir);
    if (!meta::query(db.get(), QStringLiteral("SELECT 1 FROM standin_sql_logins WHERE name = ?"),
                     {login.name})
             .empty())
        throw SqlError(15025, 16,
                       QStringLiteral("The server principal '%1' already exists.").arg(login.name));
    const QByteArray salt = randomBytes(16);
    const auto next = meta::query(db.get(), QStringLiteral("SELECT COALESCE(MAX(principal_id), 266) + 1 FROM "
                                                           "standin_sql_logins"));
    meta::exec(
        db.get(),
        QStringLiteral("INSERT INTO standin_sql_logins (name, principal_id, sid, password_digest, salt, "
                       "iterations, default_database, create_date) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"),
        {login.name, next.front()[0].toInt(), hex(login.sid.isEmpty() ? randomBytes(16) : login.sid),
         hex(digest(password, salt, DigestIterations)), hex(salt), DigestIterations,
         login.defaultDatabase.isEmpty() ? QStringLiteral("master") : login.defaultDatabase, now()});
}

void setLoginPassword(const QString& dataDir, const QString& name, const QString& password) {
    SqliteHandle db;
    openMaster(db, dataDir);
    const QByteArray salt = randomBytes(16);
    meta::exec(
        db.get(),
        QStringLiteral("UPDATE standin_sql_logins SET password_digest = ?, salt = ?, iterations = ? WHERE "
                       "name = ?"),
        {hex(digest(password, salt, DigestIterations)), hex(salt), DigestIterations, name});
}

void setLoginDisabled(const QString& dataDir, const QString& name, bool disabled) {
    SqliteHandle db;
    openMaster(db, dataDir);
    meta::exec(db.get(), QStringLiteral("UPDATE standin_sql_logins SET is_disabled = ? WHERE name = ?"),
               {disabled ? 1 : 0, name});
}

void dropLogin(const QString& dataDir, const QString& name) {
    SqliteHandle db;
    openMaster(db, dataDir);
    meta::exec(db.get(), QStringLiteral("DELETE FROM standin_sql_logins WHERE name = ?"), {name});
}

// ------------------------------------------------------------------ database principals

const std::vector<FixedRole>& fixedRoles() {
    static const std::vector<FixedRole> roles = {
        {"db_owner", 16384},      {"db_accessadmin", 16385},    {"db_securityadmin", 16386},
        {"db_ddladmin", 16387},   {"db_backupoperator", 16389}, {"db_datareader", 16390},
        {"db_datawriter", 16391}, {"db_denydatareader", 16392}, {"db_denydatawriter", 16393},
    };
    return roles;
}

std::optional<FixedRole> fixedRole(const QString& name) {
    for (const FixedRole& r : fixedRoles())
        if (name.compare(QLatin1String(r.name), Qt::CaseInsensitive) == 0)
            return r;
    return std::nullopt;
}

QString principalTables(Session& s, const QString& database) {
    const QString alias = quoteName(s.schemaFor(database));
    meta::exec(s.db(),
               QStringLiteral("CREATE TABLE IF NOT EXISTS %1.standin_users (name TEXT PRIMARY KEY COLLATE "
                              "NOCASE, principal_id INTEGER NOT NULL, sid TEXT, without_login INTEGER NOT "
                              "NULL, default_schema TEXT, create_date TEXT NOT NULL)")
                   .arg(alias));
    meta::exec(s.db(), QStringLiteral("CREATE TABLE IF NOT EXISTS %1.standin_role_members (role TEXT COLLATE "
                                      "NOCASE, member TEXT COLLATE NOCASE, PRIMARY KEY (role, member))")
                           .arg(alias));
    meta::exec(s.db(),
               QStringLiteral("CREATE TABLE IF NOT EXISTS %1.standin_permissions (grantee TEXT COLLATE "
                              "NOCASE, class INTEGER, major_id INTEGER, permission TEXT, state TEXT, "
                              "PRIMARY KEY (grantee, class, major_id, permission))")
                   .arg(alias));
    return alias;
}

std::vector<DbPrincipal> users(Session& s, const QString& database) {
    std::vector<DbPrincipal> list;
    const QString alias = existingTables(s, database);
    if (alias.isEmpty())
        return list;
    for (const QVariantList& r :
         meta::query(s.db(), QStringLiteral("SELECT name, principal_id, sid, without_login, default_schema, "
                                            "create_date FROM %1.standin_users ORDER BY principal_id")
                                 .arg(quoteName(alias))))
        list.push_back(DbPrincipal{r[0].toString(), r[1].toInt(), bytesOf(r[2]), r[3].toInt() != 0,
                                   r[4].toString(), r[5].toString()});
    return list;
}

std::optional<DbPrincipal> findUser(Session& s, const QString& database, const QString& name) {
    for (DbPrincipal& u : users(s, database))
        if (u.name.compare(name, Qt::CaseInsensitive) == 0)
            return u;
    return std::nullopt;
}

std::vector<std::pair<QString, QString>> roleMembers(Session& s, const QString& database) {
    std::vector<std::pair<QString, QString>> list;
    const QString alias = existingTables(s, database);
    if (alias.isEmpty())
        return list;
    for (const QVariantList& r : meta::query(
             s.db(), QStringLiteral("SELECT role, member FROM %1.standin_role_members ORDER BY role, member")
                         .arg(quoteName(alias))))
        list.emplace_back(r[0].toString(), r[1].toString());
    return list;
}

std::vector<PermissionRow> permissions(Session& s, const QString& database) {
    std::vector<PermissionRow> list;
    const QString alias = existingTables(s, database);
    if (alias.isEmpty())
        return list;
    for (const QVariantList& r : meta::query(
             s.db(), QStringLiteral("SELECT grantee, class, major_id, permission, state FROM "
                                    "%1.standin_permissions ORDER BY grantee, class, major_id, permission")
                         .arg(quoteName(alias))))
        list.push_back(PermissionRow{r[0].toString(), r[1].toInt(), r[2].toInt(), r[3].toString(),
                                     r[4].toString().isEmpty() ? QChar() : r[4].toString().at(0)});
    return list;
}

// ------------------------------------------------------------------ checks

Principal principalIn(Session& s, const QString& database) {
    const Context& ctx = s.state().security;
    Principal p;
    if (ctx.unrestricted()) {
        p.unrestricted = true;
        p.user = QStringLiteral("dbo");
        return p;
    }
    if (!ctx.impersonations.empty()) {
        const Impersonation& i = ctx.impersonations.back();
        if (i.database.compare(database, Qt::CaseInsensitive) == 0)
            p.user = i.user;
    } else {
        const auto info = s.catalog().find(database);
        if (info && info->owner.compare(ctx.login, Qt::CaseInsensitive) == 0) {
            p.user = QStringLiteral("dbo");
        } else {
            for (const DbPrincipal& u : users(s, database))
                if (!u.withoutLogin && u.sid == ctx.sid)
                    p.user = u.name;
            if (p.user.isEmpty() && isGuestDatabase(database))
                p.user = QStringLiteral("guest");
        }
    }
    if (p.user.isEmpty() || p.user == u"dbo")
        return p;
    for (const auto& [role, member] : roleMembers(s, database))
        if (member.compare(p.user, Qt::CaseInsensitive) == 0)
            p.roles << role.toLower();
    return p;
}

bool canAccess(Session& s, const QString& database) {
    return !principalIn(s, database).user.isEmpty();
}

void requireAccess(Session& s, const QString& database) {
    if (!canAccess(s, database))
        throw SqlError(916, 14,
                       QStringLiteral("The server principal \"%1\" is not able to access the database \"%2\" "
                                      "under the current security context.")
                           .arg(s.state().security.login, database),
                       1);
}

void requireObjectPermission(Session& s, const QString& database, int objectId, const QString& name,
                             const QString& action) {
    const Context& ctx = s.state().security;
    if (ctx.unrestricted() || ctx.ownershipChain > 0)
        return;
    const Principal p = principalIn(s, database);
    if (p.user.isEmpty())
        requireAccess(s, database);
    if (p.isOwner())
        return;
    const bool read = action == u"SELECT";
    const bool write = action == u"INSERT" || action == u"UPDATE" || action == u"DELETE";
    bool denied = (read && p.roles.contains(QStringLiteral("db_denydatareader"))) ||
                  (write && p.roles.contains(QStringLiteral("db_denydatawriter")));
    bool granted = (read && p.roles.contains(QStringLiteral("db_datareader"))) ||
                   (write && p.roles.contains(QStringLiteral("db_datawriter")));
    QStringList principals = p.roles;
    principals << p.user << QStringLiteral("public");
    for (const PermissionRow& r : permissions(s, database)) {
        if (r.permission != action || !principals.contains(r.grantee, Qt::CaseInsensitive))
            continue;
        if ((r.classId == 1 && r.majorId == objectId) || (r.classId == 3 && r.majorId == 1) ||
            r.classId == 0) {
            if (r.state == u'D')
                denied = true;
            else
                granted = true;
        }
    }
    if (denied || !granted)
        throw permissionDenied(action, name, database);
}

void requireObjectPermission(Session& s, const TableInfo& table, const QString& action) {
    if (table.kind != TableInfo::Kind::Table && table.kind != TableInfo::Kind::View)
        return;
    if (table.database.compare(u"tempdb", Qt::CaseInsensitive) == 0)
        return;
    requireObjectPermission(s, table.database, table.objectId, table.name, action);
}

void requireServerState(Session& s) {
    if (s.state().security.unrestricted())
        return;
    sendFirst(s, 300, 14,
              QStringLiteral("VIEW SERVER STATE permission was denied on object 'server', database "
                             "'master'."));
    throw SqlError(297, 16, QStringLiteral("The user does not have permission to perform this action."));
}

void requireViewRight(Session& s, const QString& database, const QString& view) {
    if (s.state().security.unrestricted())
        return;
    if (!database.isEmpty())
        requireAccess(s, database);
    const QString v = view.toLower();
    if (v == u"dm_os_sys_info" || v == u"dm_tran_locks" || v == u"dm_exec_connections")
        requireServerState(s);
}

void requireProcedureRight(Session& s, const QString& procedure) {
    if (s.state().security.unrestricted())
        return;
    const QString p = procedure.toLower();
    if (p.startsWith(u"sp_trace_"))
        throw SqlError(8189, 14, QStringLiteral("You do not have permission to run '%1'.").arg(p.toUpper()));
    if (p == u"sp_lock")
        requireServerState(s);
    if (p == u"sp_detach_db" || p.startsWith(u"sp_standin_"))
        throw noPermission();
}

namespace {

bool ownerOf(Session& s, const ast::ObjectName& name) {
    return principalIn(s, databaseOf(s, name.database)).isOwner();
}

void checkSchemaStatement(Session& s, const ast::Stmt& st) {
    using K = ast::StmtKind;
    switch (st.kind) {
    case K::CreateTable: {
        const auto& c = st.as<ast::CreateTableStmt>();
        if (!c.name.isTemp() && !ownerOf(s, c.name))
            throw deniedInDatabase(QStringLiteral("CREATE TABLE"), databaseOf(s, c.name.database));
        return;
    }
    case K::CreateView:
    case K::CreateProcedure: {
        const bool view = st.kind == K::CreateView;
        const ast::ObjectName& name =
            view ? st.as<ast::CreateViewStmt>().name : st.as<ast::CreateProcedureStmt>().name;
        const bool isAlter =
            view ? st.as<ast::CreateViewStmt>().isAlter : st.as<ast::CreateProcedureStmt>().isAlter;
        if (ownerOf(s, name))
            return;
        if (isAlter)
            throw SqlError(
                15151, 16,
                QStringLiteral("Cannot alter the %1 '%2', because it does not exist or you do not have "
                               "permission.")
                    .arg(view ? QStringLiteral("view") : QStringLiteral("procedure"), name.object));
        throw deniedInDatabase(view ? QStringLiteral("CREATE VIEW") : QStringLiteral("CREATE PROCEDURE"),
                               databaseOf(s, name.database));
    }
    case K::CreateTrigger: {
        const auto& t = st.as<ast::CreateTriggerStmt>();
        if (!ownerOf(s, t.table))
            throw cannotFind(t.table.object);
        return;
    }
    case K::AlterTable:
    case K::CreateIndex:
    case K::Truncate: {
        const ast::ObjectName& table = st.kind == K::AlterTable    ? st.as<ast::AlterTableStmt>().table
                                       : st.kind == K::CreateIndex ? st.as<ast::CreateIndexStmt>().table
                                                                   : st.as<ast::TruncateStmt>().table;
        if (!table.isTemp() && !ownerOf(s, table))
            throw cannotFind(table.object);
        return;
    }
    case K::DropObjects: {
        const auto& d = st.as<ast::DropObjectsStmt>();
        for (std::size_t i = 0; i < d.names.size(); ++i) {
            const ast::ObjectName& owner =
                d.objectType == ast::DropObjectsStmt::ObjectType::Index && i < d.indexTables.size()
                    ? d.indexTables[i]
                    : d.names[i];
            if (!d.names[i].isTemp() && !ownerOf(s, owner))
                throw SqlError(
                    3701, 14,
                    QStringLiteral("Cannot drop the %1 '%2', because it does not exist or you do not "
                                   "have permission.")
                        .arg(objectTypeWord(d.objectType), d.names[i].display()));
        }
        return;
    }
    default:
        return;
    }
}

QString tokenText(const ast::RawStmt& r, std::size_t i) {
    return i < r.tokens.size() ? r.tokens[i].text : QString();
}

void checkAdministration(Session& s, const ast::RawStmt& r) {
    const QString& k = r.keyword;
    const QString login = s.state().security.login;
    auto owner = [&](const QString& database) { return principalIn(s, database).isOwner(); };
    if (k == u"backup") {
        const QString db = tokenText(r, 2);
        if (!owner(db)) {
            sendFirst(s, 262, 14,
                      QStringLiteral("BACKUP DATABASE permission denied in database '%1'.").arg(db));
            throw SqlError(3013, 16, QStringLiteral("BACKUP DATABASE is terminating abnormally."));
        }
    } else if (k == u"restore") {
        if (!s.state().security.unrestricted()) {
            sendFirst(s, 262, 14, QStringLiteral("CREATE DATABASE permission denied in database 'master'."));
            throw SqlError(
                3013, 16,
                QStringLiteral("RESTORE %1 is terminating abnormally.").arg(tokenText(r, 1).toUpper()));
        }
    } else if (k == u"create database") {
        throw deniedInDatabase(QStringLiteral("CREATE DATABASE"), QStringLiteral("master"));
    } else if (k == u"drop database") {
        for (std::size_t i = 2; i < r.tokens.size(); ++i)
            if (r.tokens[i].isName() && !r.tokens[i].is("if") && !r.tokens[i].is("exists") &&
                !owner(r.tokens[i].text))
                throw SqlError(
                    3701, 14,
                    QStringLiteral("Cannot drop the database '%1', because it does not exist or you do "
                                   "not have permission.")
                        .arg(r.tokens[i].text));
    } else if (k == u"alter database") {
        const QString db =
            tokenText(r, 2).compare(u"current", Qt::CaseInsensitive) == 0 ? s.database() : tokenText(r, 2);
        if (!owner(db)) {
            sendFirst(
                s, 5011, 14,
                QStringLiteral("User does not have permission to alter database '%1', the database does not "
                               "exist, or the database is not in a state that allows access checks.")
                    .arg(db));
            throw SqlError(5069, 16, QStringLiteral("ALTER DATABASE statement failed."));
        }
    } else if (k == u"kill") {
        throw SqlError(6102, 14, QStringLiteral("User does not have permission to use the KILL statement."));
    } else if (k == u"dbcc") {
        const QString command = tokenText(r, 1).toUpper();
        if (command == u"SQLPERF")
            requireServerState(s);
        static const QStringList ownerCommands = {
            QStringLiteral("CHECKDB"),        QStringLiteral("CHECKTABLE"), QStringLiteral("CHECKIDENT"),
            QStringLiteral("SHRINKDATABASE"), QStringLiteral("SHRINKFILE"), QStringLiteral("UPDATEUSAGE"),
            QStringLiteral("CLEANTABLE"),     QStringLiteral("DBINFO"),     QStringLiteral("OPENTRAN")};
        if (!ownerCommands.contains(command) || !owner(s.database()))
            throw SqlError(2571, 14,
                           QStringLiteral("User '%1' does not have permission to run DBCC %2.")
                               .arg(currentUserName(s), command.toLower()));
    } else if (k == u"checkpoint") {
        if (!owner(s.database()))
            throw deniedInDatabase(QStringLiteral("CHECKPOINT"), s.database());
    } else if (k == u"update statistics") {
        if (!owner(s.database()))
            throw cannotFind(tokenText(r, 2));
    } else if (k == u"alter authorization") {
        throw noPermission();
    }
    Q_UNUSED(login);
}

} // namespace

void checkStatement(Session& s, const ast::Stmt& st) {
    s.state().security.statementLine = st.line;
    if (s.state().security.unrestricted())
        return;
    if (st.kind == ast::StmtKind::Use) {
        requireAccess(s, st.as<ast::UseStmt>().database);
        return;
    }
    if (st.kind == ast::StmtKind::Raw) {
        checkAdministration(s, st.as<ast::RawStmt>());
        return;
    }
    checkSchemaStatement(s, st);
}

QString currentUserName(Session& s) {
    const QString user = principalIn(s, s.database()).user;
    return user.isEmpty() ? QStringLiteral("guest") : user;
}

SqlValue userNameById(Session& s, int principalId) {
    const TypeSpec type = *TypeSpec::fromName(QStringLiteral("nvarchar"), {QStringLiteral("128")});
    static const std::pair<int, const char*> special[] = {
        {0, "public"}, {1, "dbo"}, {2, "guest"}, {3, "INFORMATION_SCHEMA"}, {4, "sys"}};
    for (const auto& [id, name] : special)
        if (id == principalId)
            return SqlValue(type, QString::fromLatin1(name));
    for (const FixedRole& r : fixedRoles())
        if (r.principalId == principalId)
            return SqlValue(type, QString::fromLatin1(r.name));
    for (const DbPrincipal& u : users(s, s.database()))
        if (u.principalId == principalId)
            return SqlValue(type, u.name);
    return SqlValue::null(type);
}

std::optional<int> isMember(Session& s, const QString& role, const QString& user) {
    const QString database = s.database();
    const bool fixed = fixedRole(role).has_value() || role.compare(u"public", Qt::CaseInsensitive) == 0;
    if (!fixed)
        return std::nullopt;
    QString who = user;
    bool owner = false;
    if (who.isEmpty()) {
        const Principal p = principalIn(s, database);
        who = p.user;
        owner = p.user == u"dbo";
    } else if (who.compare(u"dbo", Qt::CaseInsensitive) == 0) {
        owner = true;
    } else if (!findUser(s, database, who)) {
        return std::nullopt;
    }
    if (role.compare(u"public", Qt::CaseInsensitive) == 0)
        return 1;
    if (owner)
        return role.compare(u"db_owner", Qt::CaseInsensitive) == 0 ? 1 : 0;
    for (const auto& [r, member] : roleMembers(s, database))
        if (r.compare(role, Qt::CaseInsensitive) == 0 && member.compare(who, Qt::CaseInsensitive) == 0)
            return 1;
    return 0;
}

} // namespace sqlstandin::security
