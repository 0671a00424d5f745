#pragma once
// Logins (kept in master.mdf), database users, role membership and permissions (kept in each
// database's own file, so that they travel with its backups), and the checks the statements make
// for a principal that is not a system administrator.
#include "engine/Execution.h"
#include "tsql/Ast.h"

#include <optional>

namespace sqlstandin {

class Session;
class BatchOutput;

namespace security {

// ------------------------------------------------------------------ logins (master.mdf)
struct LoginRecord {
    QString name;
    QByteArray sid;
    int principalId = 0;
    QString defaultDatabase;
    QString createDate; // yyyy-MM-dd HH:mm:ss.zzz
    bool disabled = false;
};

std::optional<LoginRecord> findLogin(const QString& dataDir, const QString& name);
std::vector<LoginRecord> allLogins(const QString& dataDir);
// The login when the name and password match an enabled login; nullopt otherwise.
std::optional<LoginRecord> authenticate(const QString& dataDir, const QString& name, const QString& password);
// 15025 for a name taken; the password is kept as a salted PBKDF2 digest only.
void createLogin(const QString& dataDir, const LoginRecord& login, const QString& password);
void setLoginPassword(const QString& dataDir, const QString& name, const QString& password);
void setLoginDisabled(const QString& dataDir, const QString& name, bool disabled);
void dropLogin(const QString& dataDir, const QString& name);

// ------------------------------------------------------------------ database principals
struct DbPrincipal {
    QString name;
    int principalId = 0;
    QByteArray sid;
    bool withoutLogin = false;
    QString defaultSchema;
    QString createDate;
};

// The fixed database roles this server knows, with SQL Server's principal ids.
struct FixedRole {
    const char* name;
    int principalId;
};
const std::vector<FixedRole>& fixedRoles();
std::optional<FixedRole> fixedRole(const QString& name);

std::vector<DbPrincipal> users(Session& s, const QString& database);
std::optional<DbPrincipal> findUser(Session& s, const QString& database, const QString& name);
// Role memberships of the database: (role, member user).
std::vector<std::pair<QString, QString>> roleMembers(Session& s, const QString& database);

struct PermissionRow {
    QString grantee;
    int classId = 0; // 0 database, 1 object, 3 schema
    int majorId = 0;
    QString permission; // SELECT, INSERT, UPDATE, DELETE, EXECUTE
    QChar state;        // G (grant) or D (deny)
};
std::vector<PermissionRow> permissions(Session& s, const QString& database);

// Creates the tables that hold the database's principals, when missing; the schema name to reach
// them with.
QString principalTables(Session& s, const QString& database);

// ------------------------------------------------------------------ checks
// Whose rights apply in `database`: empty name when the session's login has no user there.
struct Principal {
    bool unrestricted = false; // a system administrator (not impersonating)
    QString user;              // the database user ("dbo" for the database's owner)
    QStringList roles;         // the fixed roles it is a member of
    bool isOwner() const {
        return unrestricted || user == u"dbo" || roles.contains(QStringLiteral("db_owner"));
    }
};
Principal principalIn(Session& s, const QString& database);

// 916 unless the session's login can enter the database (a user there; guest in master, tempdb
// and msdb).
void requireAccess(Session& s, const QString& database);
bool canAccess(Session& s, const QString& database);

// 229 unless the principal may `action` (SELECT, INSERT, UPDATE, DELETE, EXECUTE) the object.
// Nothing is checked inside a procedure, trigger or view (their owner's chain).
void requireObjectPermission(Session& s, const TableInfo& table, const QString& action);
void requireObjectPermission(Session& s, const QString& database, int objectId, const QString& name,
                             const QString& action);

// The statement's own check: schema changes need db_owner (262, 3701, 1088), the administrative
// statements a system administrator or db_owner (262, 5011, 6102, 2571, 300/297, 15247).
void checkStatement(Session& s, const ast::Stmt& statement);

// Server-wide facts the catalog views report (VIEW SERVER STATE): 300 and 297 without it.
void requireServerState(Session& s);

// The catalog views of server state (sys.dm_os_sys_info, sys.dm_tran_locks, sys.dm_exec_connections)
// need VIEW SERVER STATE: 300 and 297 without it.
void requireViewRight(Session& s, const QString& database, const QString& view);

// The system procedures a principal that is not a system administrator may not run: the traces'
// (8189), sp_lock (300/297), sp_detach_db and the server's test procedures (15247).
void requireProcedureRight(Session& s, const QString& procedure);

// Functions: USER_NAME(), IS_MEMBER('role'), IS_ROLEMEMBER('role' [, 'user']), IS_SRVROLEMEMBER.
QString currentUserName(Session& s);
// USER_NAME(id): the user of the current database with that principal id (NULL when none).
SqlValue userNameById(Session& s, int principalId);
std::optional<int> isMember(Session& s, const QString& role, const QString& user = QString());

} // namespace security
} // namespace sqlstandin
