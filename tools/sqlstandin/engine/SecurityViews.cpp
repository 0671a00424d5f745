// sys.server_principals, sys.database_principals, sys.database_role_members and
// sys.database_permissions, from the logins in master and the principals kept in each database.
#include "Session.h"
#include "engine/CatalogViews.h"
#include "engine/Security.h"

namespace sqlstandin::views {

namespace {

using security::DbPrincipal;

const QByteArray DboSid = QByteArray(1, '\x01');

std::vector<QVariantList> serverPrincipals(const Snapshot& snap) {
    Session& s = snap.session;
    const QString created = QStringLiteral("2003-04-08 09:10:35.460");
    auto login = [](const QString& name, int id, const QByteArray& sid, const QString& date, bool disabled,
                    const QString& database) {
        return QVariantList{
            name, id,   sid,      QStringLiteral("S"),         QStringLiteral("SQL_LOGIN"), disabled ? 1 : 0,
            date, date, database, QStringLiteral("us_english")};
    };
    std::vector<QVariantList> rows;
    rows.push_back(login(QStringLiteral("sa"), 1, DboSid, created, false, QStringLiteral("master")));
    rows.push_back({QStringLiteral("public"), 2, QByteArray(1, '\x02'), QStringLiteral("R"),
                    QStringLiteral("SERVER_ROLE"), 0, created, created, QVariant(), QVariant()});
    rows.push_back({QStringLiteral("sysadmin"), 3, QByteArray(1, '\x03'), QStringLiteral("R"),
                    QStringLiteral("SERVER_ROLE"), 0, created, created, QVariant(), QVariant()});
    const QString own = s.config().user;
    if (own.compare(u"sa", Qt::CaseInsensitive) != 0)
        rows.push_back(login(own, 256, QByteArray::fromHex("0100000000000000"), created, false,
                             QStringLiteral("master")));
    for (const security::LoginRecord& l : security::allLogins(s.catalog().dataDir()))
        rows.push_back(login(l.name, l.principalId, l.sid, l.createDate, l.disabled, l.defaultDatabase));
    return rows;
}

std::vector<QVariantList> databasePrincipals(const Snapshot& snap) {
    const QString created = QStringLiteral("2003-04-08 09:10:42.287");
    auto special = [&](const QString& name, int id, const QVariant& sid, const QString& schema,
                       int authentication, const QString& authenticationDesc) {
        return QVariantList{
            name, id, QStringLiteral("S"), QStringLiteral("SQL_USER"), schema, created, created, QVariant(),
            sid,  0,  authentication,      authenticationDesc};
    };
    std::vector<QVariantList> rows;
    rows.push_back({QStringLiteral("public"), 0, QStringLiteral("R"), QStringLiteral("DATABASE_ROLE"),
                    QVariant(), created, created, 1, QVariant(), 0, 0, QStringLiteral("NONE")});
    rows.push_back(
        special(QStringLiteral("dbo"), 1, DboSid, QStringLiteral("dbo"), 1, QStringLiteral("INSTANCE")));
    rows.push_back(special(QStringLiteral("guest"), 2, QByteArray(1, '\0'), QStringLiteral("guest"), 0,
                           QStringLiteral("NONE")));
    rows.push_back(
        special(QStringLiteral("INFORMATION_SCHEMA"), 3, QVariant(), QString(), 0, QStringLiteral("NONE")));
    rows.push_back(special(QStringLiteral("sys"), 4, QVariant(), QString(), 0, QStringLiteral("NONE")));
    for (const DbPrincipal& u : security::users(snap.session, snap.place.database))
        rows.push_back({u.name, u.principalId, QStringLiteral("S"), QStringLiteral("SQL_USER"),
                        u.defaultSchema, u.createDate, u.createDate, QVariant(), u.sid, 0,
                        u.withoutLogin ? 0 : 1,
                        u.withoutLogin ? QStringLiteral("NONE") : QStringLiteral("INSTANCE")});
    for (const security::FixedRole& r : security::fixedRoles())
        rows.push_back({QLatin1String(r.name), r.principalId, QStringLiteral("R"),
                        QStringLiteral("DATABASE_ROLE"), QVariant(), created, created, 1,
                        QByteArray::fromHex("01050000000000090400000000000000"), 1, 0,
                        QStringLiteral("NONE")});
    return rows;
}

// Principal ids of the database: its users, the fixed roles and public.
int principalId(const std::vector<DbPrincipal>& users, const QString& name) {
    if (name.compare(u"public", Qt::CaseInsensitive) == 0)
        return 0;
    if (name.compare(u"guest", Qt::CaseInsensitive) == 0)
        return 2;
    if (const auto role = security::fixedRole(name))
        return role->principalId;
    for (const DbPrincipal& u : users)
        if (u.name.compare(name, Qt::CaseInsensitive) == 0)
            return u.principalId;
    return -1;
}

std::vector<QVariantList> roleMembers(const Snapshot& snap) {
    std::vector<QVariantList> rows;
    rows.push_back({16384, 1}); // dbo is a member of db_owner
    const auto users = security::users(snap.session, snap.place.database);
    for (const auto& [role, member] : security::roleMembers(snap.session, snap.place.database))
        rows.push_back({principalId(users, role), principalId(users, member)});
    return rows;
}

std::vector<QVariantList> databasePermissions(const Snapshot& snap) {
    static const std::pair<const char*, const char*> codes[] = {
        {"SELECT", "SL"}, {"INSERT", "IN"}, {"UPDATE", "UP"}, {"DELETE", "DL"}, {"EXECUTE", "EX"}};
    auto connect = [](int grantee) {
        return QVariantList{0,
                            QStringLiteral("DATABASE"),
                            0,
                            0,
                            grantee,
                            1,
                            QStringLiteral("CO  "),
                            QStringLiteral("CONNECT"),
                            QStringLiteral("G"),
                            QStringLiteral("GRANT")};
    };
    std::vector<QVariantList> rows;
    rows.push_back(connect(1));
    const auto users = security::users(snap.session, snap.place.database);
    for (const DbPrincipal& u : users)
        rows.push_back(connect(u.principalId));
    for (const security::PermissionRow& p : security::permissions(snap.session, snap.place.database)) {
        QString type;
        for (const auto& [name, code] : codes)
            if (p.permission == QLatin1String(name))
                type = QLatin1String(code);
        const QString classDesc = p.classId == 0   ? QStringLiteral("DATABASE")
                                  : p.classId == 3 ? QStringLiteral("SCHEMA")
                                                   : QStringLiteral("OBJECT_OR_COLUMN");
        rows.push_back({p.classId, classDesc, p.majorId, 0, principalId(users, p.grantee), 1,
                        type.leftJustified(4, u' '), p.permission, QString(p.state),
                        p.state == u'D' ? QStringLiteral("DENY") : QStringLiteral("GRANT")});
    }
    return rows;
}

} // namespace

const std::vector<ViewDef>& securityViews() {
    static const std::vector<ViewDef> all = {
        {"sys.server_principals",
         "name nvarchar(128), principal_id int, sid varbinary(85), type char(1), type_desc nvarchar(60), "
         "is_disabled bit, create_date datetime, modify_date datetime, default_database_name nvarchar(128), "
         "default_language_name nvarchar(128)",
         false, serverPrincipals},
        {"sys.database_principals",
         "name nvarchar(128), principal_id int, type char(1), type_desc nvarchar(60), default_schema_name "
         "nvarchar(128), create_date datetime, modify_date datetime, owning_principal_id int, sid "
         "varbinary(85), "
         "is_fixed_role bit, authentication_type int, authentication_type_desc nvarchar(60)",
         false, databasePrincipals},
        {"sys.database_role_members", "role_principal_id int, member_principal_id int", false, roleMembers},
        {"sys.database_permissions",
         "class tinyint, class_desc nvarchar(60), major_id int, minor_id int, grantee_principal_id int, "
         "grantor_principal_id int, type char(4), permission_name nvarchar(128), state char(1), state_desc "
         "nvarchar(60)",
         false, databasePermissions},
    };
    return all;
}

} // namespace sqlstandin::views
