// CREATE/ALTER/DROP LOGIN, CREATE/ALTER/DROP USER, ALTER ROLE ... ADD/DROP MEMBER, GRANT, DENY,
// REVOKE, EXECUTE AS USER and REVERT, as SQL Server answers them.
#include "engine/SecurityStatements.h"

#include "StatementCursor.h"
#include "engine/CatalogPlace.h"
#include "engine/Metadata.h"
#include "engine/Security.h"

#include <QRandomGenerator>

namespace sqlstandin::security {

namespace {

SqlError noPermission() {
    return SqlError(15247, 16, QStringLiteral("User does not have permission to perform this action."));
}

SqlError notFound(const QString& what) {
    return SqlError(15151, 16,
                    QStringLiteral("%1, because it does not exist or you do not have permission.").arg(what));
}

SqlError specialPrincipal(const QString& name) {
    return SqlError(15405, 11, QStringLiteral("Cannot use the special principal '%1'.").arg(name));
}

bool isSpecialUser(const QString& name) {
    for (const char* n : {"dbo", "guest", "public", "sys", "INFORMATION_SCHEMA"})
        if (name.compare(QLatin1String(n), Qt::CaseInsensitive) == 0)
            return true;
    return fixedRole(name).has_value();
}

// The roles whose membership changes what a user may do here.
bool isEffectiveRole(const QString& role) {
    for (const char* n :
         {"db_owner", "db_datareader", "db_datawriter", "db_denydatareader", "db_denydatawriter"})
        if (role.compare(QLatin1String(n), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

bool isServerLogin(Session& s, const QString& name) {
    return name.compare(s.config().user, Qt::CaseInsensitive) == 0 || s.catalog().hasLogin(name);
}

void done(Session& s) {
    s.output()->statementDone(0, curcmd::Other, 0);
}

bool on(StatementCursor& c) {
    if (c.accept("on"))
        return true;
    if (c.accept("off"))
        return false;
    throw c.syntaxError();
}

// SQL Server's password policy: at least 8 characters, from three of upper case, lower case, digits
// and other characters.
void checkPolicy(const QString& password) {
    if (password.size() < 8)
        throw SqlError(
            15116, 16,
            QStringLiteral("Password validation failed. The password does not meet the operating system "
                           "policy requirements because it is too short."));
    int upper = 0, lower = 0, digit = 0, other = 0;
    for (const QChar ch : password) {
        if (ch.isUpper())
            upper = 1;
        else if (ch.isLower())
            lower = 1;
        else if (ch.isDigit())
            digit = 1;
        else
            other = 1;
    }
    if (upper + lower + digit + other < 3)
        throw SqlError(
            15118, 16,
            QStringLiteral("Password validation failed. The password does not meet the operating system "
                           "policy requirements because it is not complex enough."));
}

void createLoginStatement(Session& s, StatementCursor& c) {
    const QString name = c.name();
    if (c.accept("from"))
        throw err::notSupported(
            QStringLiteral("logins other than SQL Server logins (CREATE LOGIN ... FROM)"));
    if (!s.state().security.unrestricted())
        throw noPermission();
    c.expect("with");
    std::optional<QString> password;
    bool policy = true;
    LoginRecord login;
    login.name = name;
    do {
        if (c.accept("password")) {
            c.expect("=");
            if (c.peek().kind != SqlToken::String && c.peek().kind != SqlToken::Variable)
                throw err::notSupported(QStringLiteral("a hashed password in CREATE LOGIN"));
            password = c.value().toString();
            if (c.is("hashed") || c.is("must_change"))
                throw err::notSupported(QStringLiteral("CREATE LOGIN ... %1").arg(c.peek().text.toUpper()));
        } else if (c.accept("default_database")) {
            c.expect("=");
            login.defaultDatabase = c.name();
        } else if (c.accept("check_policy")) {
            c.expect("=");
            policy = on(c);
        } else if (c.accept("check_expiration")) {
            c.expect("=");
            if (on(c))
                throw err::notSupported(QStringLiteral("CHECK_EXPIRATION = ON"));
        } else if (c.accept("sid")) {
            c.expect("=");
            const QString hex = c.peek().text;
            if (c.peek().kind != SqlToken::Number ||
                !hex.startsWith(QLatin1String("0x"), Qt::CaseInsensitive) || hex.size() < 4 ||
                hex.size() > 2 + 2 * 85)
                throw c.syntaxError();
            login.sid = QByteArray::fromHex(hex.mid(2).toLatin1());
            c.skip();
        } else if (!c.atEnd()) {
            throw err::notSupported(QStringLiteral("CREATE LOGIN ... %1").arg(c.peek().text.toUpper()));
        }
    } while (c.accept(","));
    if (!c.atEnd())
        throw c.syntaxError();
    if (!password)
        throw SqlError(15021, 16,
                       QStringLiteral("Invalid value given for parameter PASSWORD. Specify a valid "
                                      "parameter value."));
    if (isServerLogin(s, name))
        throw SqlError(15025, 16, QStringLiteral("The server principal '%1' already exists.").arg(name));
    if (policy)
        checkPolicy(*password);
    if (!login.sid.isEmpty())
        for (const LoginRecord& other : allLogins(s.catalog().dataDir()))
            if (other.sid == login.sid)
                throw SqlError(15433, 16, QStringLiteral("Supplied parameter sid is in use."));
    createLogin(s.catalog().dataDir(), login, *password);
    done(s);
}

void alterLoginStatement(Session& s, StatementCursor& c) {
    const QString name = c.name();
    if (!s.state().security.unrestricted() || !findLogin(s.catalog().dataDir(), name))
        throw notFound(QStringLiteral("Cannot alter the login '%1'").arg(name));
    if (c.is("enable") || c.is("disable")) {
        const bool disable = c.is("disable");
        c.skip();
        setLoginDisabled(s.catalog().dataDir(), name, disable);
    } else {
        c.expect("with");
        if (!c.accept("password"))
            throw err::notSupported(QStringLiteral("ALTER LOGIN ... WITH %1").arg(c.peek().text.toUpper()));
        c.expect("=");
        if (c.peek().kind != SqlToken::String && c.peek().kind != SqlToken::Variable)
            throw c.syntaxError();
        const QString password = c.value().toString();
        if (!c.atEnd())
            throw err::notSupported(QStringLiteral("ALTER LOGIN ... %1").arg(c.peek().text.toUpper()));
        setLoginPassword(s.catalog().dataDir(), name, password);
    }
    if (!c.atEnd())
        throw c.syntaxError();
    done(s);
}

void dropLoginStatement(Session& s, StatementCursor& c) {
    const QString name = c.name();
    if (!c.atEnd())
        throw c.syntaxError();
    if (!s.state().security.unrestricted() || !findLogin(s.catalog().dataDir(), name))
        throw notFound(QStringLiteral("Cannot drop the login '%1'").arg(name));
    for (const SessionFacts& f : s.catalog().sessions())
        if (f.loginName.compare(name, Qt::CaseInsensitive) == 0)
            throw SqlError(
                15434, 16,
                QStringLiteral("Could not drop login '%1' as the user is currently logged in.").arg(name));
    dropLogin(s.catalog().dataDir(), name);
    done(s);
}

void requireOwner(Session& s) {
    if (!principalIn(s, s.database()).isOwner())
        throw noPermission();
}

void createUserStatement(Session& s, StatementCursor& c) {
    const QString name = c.name();
    QString loginName = name;
    bool withoutLogin = false;
    if (c.accept("for") || c.accept("from")) {
        c.expect("login");
        loginName = c.name();
    } else if (c.accept("without")) {
        c.expect("login");
        withoutLogin = true;
    }
    QString defaultSchema = QStringLiteral("dbo");
    if (c.accept("with")) {
        c.expect("default_schema");
        c.expect("=");
        defaultSchema = c.name();
        if (defaultSchema.compare(u"dbo", Qt::CaseInsensitive) != 0)
            throw err::notSupported(QStringLiteral("a default schema other than dbo"));
    }
    if (!c.atEnd())
        throw c.syntaxError();
    requireOwner(s);
    const QString database = s.database();
    if (database.compare(u"tempdb", Qt::CaseInsensitive) == 0)
        throw err::notSupported(QStringLiteral("users in tempdb"));
    if (isSpecialUser(name) || findUser(s, database, name))
        throw SqlError(
            15023, 16,
            QStringLiteral("User, group, or role '%1' already exists in the current database.").arg(name));
    QByteArray sid;
    if (withoutLogin) {
        sid.resize(16);
        for (auto& b : sid)
            b = char(QRandomGenerator::system()->bounded(256));
    } else {
        if (isServerLogin(s, loginName))
            throw specialPrincipal(loginName);
        const auto login = findLogin(s.catalog().dataDir(), loginName);
        if (!login)
            throw SqlError(
                15007, 16,
                QStringLiteral("'%1' is not a valid login or you do not have permission.").arg(loginName));
        sid = login->sid;
        for (const DbPrincipal& u : users(s, database))
            if (!u.withoutLogin && u.sid == sid)
                throw SqlError(
                    15063, 16,
                    QStringLiteral("The login already has an account under a different user name."));
    }
    const QString alias = principalTables(s, database);
    const auto next = meta::query(
        s.db(), QStringLiteral("SELECT COALESCE(MAX(principal_id), 4) + 1 FROM %1.standin_users").arg(alias));
    meta::exec(s.db(),
               QStringLiteral(
                   "INSERT INTO %1.standin_users (name, principal_id, sid, without_login, default_schema, "
                   "create_date) VALUES (?, ?, ?, ?, ?, ?)")
                   .arg(alias),
               {name, next.front()[0].toInt(), QString::fromLatin1(sid.toHex()), withoutLogin ? 1 : 0,
                QStringLiteral("dbo"), meta::now()});
    done(s);
}

void alterUserStatement(Session& s, StatementCursor& c) {
    const QString name = c.name();
    c.expect("with");
    requireOwner(s);
    const auto user = findUser(s, s.database(), name);
    if (!user)
        throw notFound(QStringLiteral("Cannot alter the user '%1'").arg(name));
    const QString alias = principalTables(s, s.database());
    do {
        if (c.accept("login")) {
            c.expect("=");
            const QString loginName = c.name();
            const auto login = findLogin(s.catalog().dataDir(), loginName);
            if (!login)
                throw SqlError(15007, 16,
                               QStringLiteral("'%1' is not a valid login or you do not have permission.")
                                   .arg(loginName));
            for (const DbPrincipal& u : users(s, s.database()))
                if (!u.withoutLogin && u.sid == login->sid && u.name.compare(name, Qt::CaseInsensitive) != 0)
                    throw SqlError(
                        15063, 16,
                        QStringLiteral("The login already has an account under a different user name."));
            meta::exec(s.db(),
                       QStringLiteral("UPDATE %1.standin_users SET sid = ?, without_login = 0 WHERE name = ?")
                           .arg(alias),
                       {QString::fromLatin1(login->sid.toHex()), user->name});
        } else if (c.accept("default_schema")) {
            c.expect("=");
            if (c.name().compare(u"dbo", Qt::CaseInsensitive) != 0)
                throw err::notSupported(QStringLiteral("a default schema other than dbo"));
        } else {
            throw err::notSupported(QStringLiteral("ALTER USER ... %1").arg(c.peek().text.toUpper()));
        }
    } while (c.accept(","));
    if (!c.atEnd())
        throw c.syntaxError();
    done(s);
}

void dropUserStatement(Session& s, StatementCursor& c) {
    bool ifExists = false;
    if (c.is("if") && c.is("exists", 1)) {
        c.skip();
        c.skip();
        ifExists = true;
    }
    const QString name = c.name();
    if (!c.atEnd())
        throw c.syntaxError();
    if (isSpecialUser(name))
        throw SqlError(15150, 16, QStringLiteral("Cannot drop the user '%1'.").arg(name));
    const auto user = findUser(s, s.database(), name);
    if (!principalIn(s, s.database()).isOwner() || (!user && !ifExists))
        throw notFound(QStringLiteral("Cannot drop the user '%1'").arg(name));
    if (user) {
        const QString alias = principalTables(s, s.database());
        meta::exec(s.db(), QStringLiteral("DELETE FROM %1.standin_users WHERE name = ?").arg(alias),
                   {user->name});
        meta::exec(s.db(), QStringLiteral("DELETE FROM %1.standin_role_members WHERE member = ?").arg(alias),
                   {user->name});
        meta::exec(s.db(), QStringLiteral("DELETE FROM %1.standin_permissions WHERE grantee = ?").arg(alias),
                   {user->name});
    }
    done(s);
}

void alterRoleStatement(Session& s, StatementCursor& c) {
    const QString role = c.name();
    const auto fixed = fixedRole(role);
    if (!fixed || !principalIn(s, s.database()).isOwner())
        throw notFound(QStringLiteral("Cannot alter the role '%1'").arg(role));
    if (c.is("with"))
        throw err::notSupported(QStringLiteral("ALTER ROLE ... WITH"));
    const bool add = c.accept("add");
    if (!add)
        c.expect("drop");
    c.expect("member");
    const QString member = c.name();
    if (!c.atEnd())
        throw c.syntaxError();
    if (!isEffectiveRole(role))
        throw err::notSupported(QStringLiteral("the role %1").arg(QLatin1String(fixed->name)));
    if (member.compare(u"dbo", Qt::CaseInsensitive) == 0)
        throw specialPrincipal(member);
    const auto user = findUser(s, s.database(), member);
    if (!user)
        throw notFound(QStringLiteral("Cannot %1 the principal '%2'").arg(add ? u"add" : u"drop", member));
    const QString alias = principalTables(s, s.database());
    if (add)
        meta::exec(
            s.db(),
            QStringLiteral("INSERT OR IGNORE INTO %1.standin_role_members (role, member) VALUES (?, ?)")
                .arg(alias),
            {QLatin1String(fixed->name), user->name});
    else
        meta::exec(
            s.db(),
            QStringLiteral("DELETE FROM %1.standin_role_members WHERE role = ? AND member = ?").arg(alias),
            {QLatin1String(fixed->name), user->name});
    done(s);
}

// GRANT/DENY/REVOKE perm [, ...] [ON [OBJECT:: | SCHEMA::] name] TO|FROM principal [, ...]
void permissionStatement(Session& s, StatementCursor& c, QChar state) {
    const bool revoke = state.isNull();
    if (revoke && c.is("grant") && c.is("option", 1))
        throw err::notSupported(QStringLiteral("REVOKE GRANT OPTION FOR"));
    QStringList actions;
    do {
        QStringList words;
        while (!c.atEnd() && !c.is("on") && !c.is("to") && !c.is("from") && !c.isOp(",") && !c.isOp("("))
            words << c.peek().text.toUpper(), c.skip();
        if (c.isOp("("))
            throw err::notSupported(QStringLiteral("column permissions"));
        QString action = words.join(u' ');
        if (action == u"EXEC")
            action = QStringLiteral("EXECUTE");
        if (action != u"SELECT" && action != u"INSERT" && action != u"UPDATE" && action != u"DELETE" &&
            action != u"EXECUTE")
            throw err::notSupported(QStringLiteral("the permission %1").arg(action));
        actions << action;
    } while (c.accept(","));
    int classId = 0, majorId = 0;
    QString objectType;
    QString securable;
    if (c.accept("on")) {
        QString kind = QStringLiteral("object");
        if (c.peek().kind == SqlToken::Word && (c.isOp("::", 1) || c.isOp(":", 1))) {
            kind = c.peek().text.toLower();
            c.skip();
            if (!c.accept("::")) {
                c.expect(":");
                c.expect(":");
            }
        }
        QStringList parts{c.name()};
        while (c.accept("."))
            parts << c.name();
        securable = parts.last();
        if (kind == u"schema") {
            if (parts.size() != 1 || securable.compare(u"dbo", Qt::CaseInsensitive) != 0)
                throw notFound(QStringLiteral("Cannot find the schema '%1'").arg(parts.join(u'.')));
            classId = 3;
            majorId = 1;
        } else if (kind == u"object") {
            if (parts.size() > 2 || (parts.size() == 2 && parts[0].compare(u"dbo", Qt::CaseInsensitive) != 0))
                throw notFound(QStringLiteral("Cannot find the object '%1'").arg(parts.join(u'.')));
            const auto object =
                meta::objectByName(placeFor(s, s.database()), securable,
                                   {QStringLiteral("U"), QStringLiteral("V"), QStringLiteral("P")});
            if (!object)
                throw notFound(QStringLiteral("Cannot find the object '%1'").arg(securable));
            classId = 1;
            majorId = object->id;
            objectType = object->type;
            securable = object->name;
        } else {
            throw err::notSupported(QStringLiteral("permissions on %1::").arg(kind.toUpper()));
        }
    }
    if (revoke ? !(c.accept("to") || c.accept("from")) : !c.accept("to"))
        throw c.syntaxError();
    QStringList grantees;
    do
        grantees << c.name();
    while (c.accept(","));
    if (c.accept("with"))
        throw err::notSupported(QStringLiteral("WITH GRANT OPTION"));
    c.accept("cascade"); // no grant options are ever given, so nothing cascades
    if (c.is("as"))
        throw err::notSupported(QStringLiteral("GRANT ... AS"));
    if (!c.atEnd())
        throw c.syntaxError();

    if (!principalIn(s, s.database()).isOwner())
        throw notFound(QStringLiteral("Cannot find the object '%1'")
                           .arg(securable.isEmpty() ? s.database() : securable));
    for (const QString& a : actions) {
        const bool procedure = objectType == u"P";
        if (classId == 1 && ((a == u"EXECUTE") != procedure))
            throw SqlError(
                4606, 16,
                QStringLiteral("Granted or revoked privilege %1 is not compatible with object.").arg(a));
    }
    QStringList names;
    for (const QString& g : grantees) {
        if (g.compare(u"dbo", Qt::CaseInsensitive) == 0 || g.compare(u"sys", Qt::CaseInsensitive) == 0 ||
            g.compare(u"INFORMATION_SCHEMA", Qt::CaseInsensitive) == 0)
            throw SqlError(
                4617, 16,
                QStringLiteral("Cannot grant, deny, or revoke permissions to sa, dbo, entity owner, "
                               "information_schema, sys, or yourself."));
        if (g.compare(u"public", Qt::CaseInsensitive) == 0 || g.compare(u"guest", Qt::CaseInsensitive) == 0)
            names << g.toLower();
        else if (const auto role = fixedRole(g))
            names << QLatin1String(role->name);
        else if (const auto user = findUser(s, s.database(), g))
            names << user->name;
        else
            throw notFound(QStringLiteral("Cannot find the user '%1'").arg(g));
    }
    const QString alias = principalTables(s, s.database());
    for (const QString& g : names)
        for (const QString& a : actions) {
            if (revoke)
                meta::exec(
                    s.db(),
                    QStringLiteral("DELETE FROM %1.standin_permissions WHERE grantee = ? AND class = ? AND "
                                   "major_id = ? AND permission = ?")
                        .arg(alias),
                    {g, classId, majorId, a});
            else
                meta::exec(
                    s.db(),
                    QStringLiteral("INSERT OR REPLACE INTO %1.standin_permissions (grantee, class, major_id, "
                                   "permission, state) VALUES (?, ?, ?, ?, ?)")
                        .arg(alias),
                    {g, classId, majorId, a, QString(state)});
        }
    done(s);
}

SqlError cannotImpersonate(const QString& name) {
    return SqlError(
        15517, 16,
        QStringLiteral("Cannot execute as the database principal because the principal \"%1\" does not "
                       "exist, this type of principal cannot be impersonated, or you do not have "
                       "permission.")
            .arg(name));
}

void executeAsStatement(Session& s, StatementCursor& c) {
    if (!c.accept("user"))
        throw err::notSupported(QStringLiteral("EXECUTE AS %1").arg(c.peek().text.toUpper()));
    c.expect("=");
    const QString name = c.value().toString();
    bool noRevert = false;
    if (c.accept("with")) {
        if (!c.accept("no"))
            throw err::notSupported(QStringLiteral("EXECUTE AS ... WITH COOKIE"));
        c.expect("revert");
        noRevert = true;
    }
    if (!c.atEnd())
        throw c.syntaxError();
    Context& ctx = s.state().security;
    const QString database = s.database();
    const auto user = findUser(s, database, name);
    bool orphaned = false;
    if (user && !user->withoutLogin) {
        orphaned = true;
        for (const LoginRecord& l : allLogins(s.catalog().dataDir()))
            if (l.sid == user->sid)
                orphaned = false;
    }
    if (!user || orphaned || !principalIn(s, database).isOwner())
        throw cannotImpersonate(name);
    ctx.impersonations.push_back(Impersonation{database, user->name, noRevert});
    done(s);
}

void revertStatement(Session& s, StatementCursor& c) {
    if (c.accept("with"))
        throw err::notSupported(QStringLiteral("REVERT WITH COOKIE"));
    if (!c.atEnd())
        throw c.syntaxError();
    Context& ctx = s.state().security;
    if (!ctx.impersonations.empty()) {
        if (ctx.impersonations.back().noRevert)
            throw SqlError(
                15196, 16,
                QStringLiteral("The current security context is non-revertible. The \"Revert\" statement "
                               "failed."));
        ctx.impersonations.pop_back();
    }
    done(s);
}

} // namespace

bool runSecurityStatement(Session& s, const QString& keyword, const Statement& st) {
    StatementCursor c(s, st);
    if (keyword == u"revert") {
        c.expect("revert");
        revertStatement(s, c);
        return true;
    }
    if (keyword == u"execute as") {
        c.skip(); // EXEC or EXECUTE
        c.expect("as");
        executeAsStatement(s, c);
        return true;
    }
    if (keyword == u"grant" || keyword == u"deny" || keyword == u"revoke") {
        c.skip();
        permissionStatement(s, c,
                            keyword == u"grant"  ? QChar(u'G')
                            : keyword == u"deny" ? QChar(u'D')
                                                 : QChar());
        return true;
    }
    if (keyword == u"create role" || keyword == u"drop role")
        throw err::notSupported(QStringLiteral("user-defined database roles"));
    using Runner = void (*)(Session&, StatementCursor&);
    static const std::pair<const char*, Runner> runners[] = {
        {"create login", createLoginStatement}, {"alter login", alterLoginStatement},
        {"drop login", dropLoginStatement},     {"create user", createUserStatement},
        {"alter user", alterUserStatement},     {"drop user", dropUserStatement},
        {"alter role", alterRoleStatement},
    };
    for (const auto& [name, run] : runners)
        if (keyword == QLatin1String(name)) {
            c.skip();
            c.skip();
            run(s, c);
            return true;
        }
    return false;
}

} // namespace sqlstandin::security
