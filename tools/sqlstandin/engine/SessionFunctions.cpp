#include "engine/SessionFunctions.h"

#include "DatabaseFiles.h"
#include "ServerConfig.h"
#include "Session.h"
#include "SqlError.h"
#include "engine/Security.h"

#include <sqlite3.h>

namespace sqlstandin {

namespace {

TypeSpec nvarchar(int n) {
    return TypeSpec(TypeId::NVarChar, n);
}

SqlValue text(const QString& s, int length = 128) {
    return SqlValue(nvarchar(length), s);
}

SqlValue integer(qint64 v, TypeId t = TypeId::Int) {
    return SqlValue::ofInt(v, t);
}

const TypeSpec Identity(TypeId::Decimal, 0, 38, 0);

int optionBits(const SessionState& st) {
    // The bits of @@OPTIONS; ANSI_WARNINGS, ANSI_PADDING and ANSI_NULL_DFLT_ON are always on here.
    int bits = 8 | 16 | 1024;
    if (st.implicitTransactions)
        bits |= 2;
    if (st.ansiNulls)
        bits |= 32;
    if (st.quotedIdentifier)
        bits |= 256;
    if (st.noCount)
        bits |= 512;
    if (st.concatNullYieldsNull)
        bits |= 4096;
    if (st.xactAbort)
        bits |= 16384;
    return bits;
}

QString versionText() {
    return QStringLiteral("Microsoft SQL Server 2019 (RTM) - %1 (X64) \n\t%2 on Linux")
        .arg(QLatin1String(ProductVersion), QLatin1String(Edition));
}

struct Global {
    const char* name;
    TypeSpec type;
};

const std::vector<Global>& globals() {
    static const std::vector<Global> list = {
        {"rowcount", TypeSpec(TypeId::Int)},
        {"error", TypeSpec(TypeId::Int)},
        {"trancount", TypeSpec(TypeId::Int)},
        {"identity", Identity},
        {"spid", TypeSpec(TypeId::SmallInt)},
        {"version", nvarchar(300)},
        {"servername", nvarchar(128)},
        {"servicename", nvarchar(128)},
        {"nestlevel", TypeSpec(TypeId::Int)},
        {"language", nvarchar(128)},
        {"langid", TypeSpec(TypeId::SmallInt)},
        {"options", TypeSpec(TypeId::Int)},
        {"datefirst", TypeSpec(TypeId::TinyInt)},
        {"textsize", TypeSpec(TypeId::Int)},
        {"lock_timeout", TypeSpec(TypeId::Int)},
        {"max_connections", TypeSpec(TypeId::Int)},
        {"max_precision", TypeSpec(TypeId::TinyInt)},
        {"procid", TypeSpec(TypeId::Int)},
        {"microsoftversion", TypeSpec(TypeId::Int)},
        {"dbts", TypeSpec(TypeId::VarBinary, 8)},
    };
    return list;
}

SqlValue serverProperty(Session& s, const QString& property) {
    const QString p = property.toLower();
    auto variant = [](SqlValue v) { return v.asVariant(); };
    if (p == u"productversion")
        return variant(text(QLatin1String(ProductVersion)));
    if (p == u"productmajorversion")
        return variant(text(QString::fromLatin1(ProductVersion).section(u'.', 0, 0)));
    if (p == u"productlevel")
        return variant(text(QLatin1String(ProductLevel)));
    if (p == u"edition")
        return variant(text(QLatin1String(Edition)));
    if (p == u"machinename" || p == u"servername")
        return variant(text(s.config().serverName));
    if (p == u"engineedition")
        return variant(integer(3));
    if (p == u"collation")
        return variant(text(QStringLiteral("SQL_Latin1_General_CP1_CI_AS")));
    if (p == u"isintegratedsecurityonly" || p == u"isclustered" || p == u"issingleuser" ||
        p == u"isfulltextinstalled" || p == u"ishadrenabled")
        return variant(integer(0));
    return SqlValue::null(TypeSpec(TypeId::SqlVariant)); // instancename and unknown properties
}

SqlValue databaseProperty(Session& s, const QString& database, const QString& property) {
    const auto info = s.catalog().find(database);
    const QString p = property.toLower();
    if (!info)
        return SqlValue::null(TypeSpec(TypeId::SqlVariant));
    if (p == u"status")
        return text(info->state).asVariant();
    if (p == u"useraccess")
        return text(info->userAccess).asVariant();
    if (p == u"recovery")
        return text(info->recoveryModel).asVariant();
    if (p == u"isautoshrink")
        return integer(info->autoShrink ? 1 : 0).asVariant();
    if (p == u"isautoclose")
        return integer(info->autoClose ? 1 : 0).asVariant();
    if (p == u"istornpagedetectionenabled")
        return integer(info->pageVerify == u"TORN_PAGE_DETECTION" ? 1 : 0).asVariant();
    if (p == u"version")
        return integer(904).asVariant();
    if (p == u"updateability")
        return text(QStringLiteral("READ_WRITE")).asVariant();
    if (p == u"collation")
        return text(QStringLiteral("SQL_Latin1_General_CP1_CI_AS")).asVariant();
    return SqlValue::null(TypeSpec(TypeId::SqlVariant));
}

const CaughtError* caught(ExecutionContext& ctx) {
    return ctx.caughtError();
}

std::vector<BuiltinFunction> makeFunctions() {
    auto fixed = [](TypeSpec t) { return [t](const std::vector<TypeSpec>&) { return t; }; };
    const TypeSpec i(TypeId::Int);
    const TypeSpec variant(TypeId::SqlVariant);
    return {
        {"error_number", 0, 0, false, false, fixed(i)},
        {"error_message", 0, 0, false, false, fixed(nvarchar(4000))},
        {"error_severity", 0, 0, false, false, fixed(i)},
        {"error_state", 0, 0, false, false, fixed(i)},
        {"error_line", 0, 0, false, false, fixed(i)},
        {"error_procedure", 0, 0, false, false, fixed(nvarchar(128))},
        {"xact_state", 0, 0, false, false, fixed(TypeSpec(TypeId::SmallInt))},
        {"scope_identity", 0, 0, false, false, fixed(Identity)},
        {"app_name", 0, 0, false, false, fixed(nvarchar(128))},
        {"host_name", 0, 0, false, false, fixed(nvarchar(128))},
        {"suser_sname", 0, 1, false, false, fixed(nvarchar(128))},
        {"suser_name", 0, 1, false, false, fixed(nvarchar(128))},
        {"user_name", 0, 1, false, false, fixed(nvarchar(128))},
        {"is_member", 1, 1, false, false, fixed(i)},
        {"is_rolemember", 1, 2, false, false, fixed(i)},
        {"is_srvrolemember", 1, 2, false, false, fixed(i)},
        {"system_user", 0, 0, false, false, fixed(nvarchar(128))},
        {"current_user", 0, 0, false, false, fixed(nvarchar(128))},
        {"session_user", 0, 0, false, false, fixed(nvarchar(128))},
        {"user", 0, 0, false, false, fixed(nvarchar(128))},
        {"serverproperty", 1, 1, false, false, fixed(variant)},
        {"databasepropertyex", 2, 2, false, false, fixed(variant)},
        {"fileproperty", 2, 2, false, false, fixed(i)},
    };
}

const std::vector<BuiltinFunction>& functions() {
    static const std::vector<BuiltinFunction> list = makeFunctions();
    return list;
}

QVariant fromSqlite(sqlite3_value* v) {
    switch (sqlite3_value_type(v)) {
    case SQLITE_INTEGER:
        return qint64(sqlite3_value_int64(v));
    case SQLITE_FLOAT:
        return sqlite3_value_double(v);
    case SQLITE_TEXT:
        return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_value_text(v)),
                                 sqlite3_value_bytes(v));
    case SQLITE_BLOB:
        return QByteArray(static_cast<const char*>(sqlite3_value_blob(v)), sqlite3_value_bytes(v));
    default:
        return {};
    }
}

void resultValue(sqlite3_context* c, const SqlValue& v) {
    const QVariant s = toStorage(v);
    switch (s.typeId()) {
    case QMetaType::UnknownType:
        sqlite3_result_null(c);
        break;
    case QMetaType::LongLong:
    case QMetaType::Int:
    case QMetaType::Bool:
        sqlite3_result_int64(c, s.toLongLong());
        break;
    case QMetaType::Double:
        sqlite3_result_double(c, s.toDouble());
        break;
    case QMetaType::QByteArray: {
        const QByteArray b = s.toByteArray();
        sqlite3_result_blob(c, b.constData(), int(b.size()), SQLITE_TRANSIENT);
        break;
    }
    default: {
        if (s.isNull())
            return sqlite3_result_null(c);
        const QByteArray u = s.toString().toUtf8();
        sqlite3_result_text(c, u.constData(), int(u.size()), SQLITE_TRANSIENT);
    }
    }
}

struct Registration {
    Session* session;
    QString name; // "global" or a session function's name
};

void call(sqlite3_context* c, int argc, sqlite3_value** argv) {
    const auto* r = static_cast<const Registration*>(sqlite3_user_data(c));
    ExecutionContext* ctx = r->session->executionContext();
    try {
        if (!ctx)
            throw SqlError(50000, 16, QStringLiteral("No batch is running on this session."));
        std::vector<SqlValue> args;
        if (argc == 1) // tsql_global('rowcount') without the type of its literal
            args.push_back(SqlValue::ofString(fromSqlite(argv[0]).toString()));
        for (int i = 0; i + 1 < argc; i += 2) {
            const auto* typeText = reinterpret_cast<const char*>(sqlite3_value_text(argv[i + 1]));
            const QStringList parts = QString::fromUtf8(typeText ? typeText : "").split(u'(');
            const auto type =
                parts[0].isEmpty()
                    ? std::optional<TypeSpec>()
                    : TypeSpec::fromName(parts[0],
                                         parts.size() > 1 ? parts[1].chopped(1).split(u',') : QStringList());
            args.push_back(fromStorage(fromSqlite(argv[i]), type.value_or(TypeSpec())));
        }
        if (r->name == u"global") {
            const QString name = args.empty() ? QString() : args[0].toText().toLower();
            const auto v = globalVariable(*ctx, name);
            if (!v)
                throw err::mustDeclareVariable(QStringLiteral("@@") + name);
            return resultValue(c, *v);
        }
        resultValue(c, callSessionFunction(*ctx, r->name, args));
    } catch (const SqlError& e) {
        const QByteArray text = encodeFunctionError(e).toUtf8();
        sqlite3_result_error(c, text.constData(), int(text.size()));
    }
}

} // namespace

std::optional<TypeSpec> globalVariableType(const QString& name) {
    for (const Global& g : globals())
        if (name.compare(QLatin1String(g.name), Qt::CaseInsensitive) == 0)
            return g.type;
    return std::nullopt;
}

std::optional<SqlValue> globalVariable(ExecutionContext& ctx, const QString& rawName) {
    const QString name =
        rawName.startsWith(QLatin1String("@@")) ? rawName.mid(2).toLower() : rawName.toLower();
    Session& s = ctx.session();
    const SessionState& st = s.state();
    if (name == u"rowcount")
        return integer(st.rowCount);
    if (name == u"error")
        return integer(st.lastError);
    if (name == u"trancount")
        return integer(st.tranCount);
    if (name == u"identity")
        return st.lastIdentity ? SqlValue(Identity, QVariant(double(*st.lastIdentity)))
                               : SqlValue::null(Identity);
    if (name == u"spid")
        return integer(s.spid(), TypeId::SmallInt);
    if (name == u"version")
        return text(versionText(), 300);
    if (name == u"servername")
        return text(s.config().serverName);
    if (name == u"servicename")
        return text(QStringLiteral("MSSQLSERVER"));
    if (name == u"nestlevel")
        return integer(st.nestLevel);
    if (name == u"language")
        return text(st.language);
    if (name == u"langid")
        return integer(0, TypeId::SmallInt);
    if (name == u"options")
        return integer(optionBits(st));
    if (name == u"datefirst")
        return integer(st.dateFirst, TypeId::TinyInt);
    if (name == u"textsize")
        return integer(st.textSize);
    if (name == u"lock_timeout")
        return integer(st.lockTimeout);
    if (name == u"max_connections")
        return integer(32767);
    if (name == u"max_precision")
        return integer(38, TypeId::TinyInt);
    if (name == u"procid")
        return integer(0);
    if (name == u"microsoftversion")
        return integer((15 << 24) | 2000);
    if (name == u"dbts")
        return SqlValue(TypeSpec(TypeId::VarBinary, 8), QByteArray(8, '\0'));
    return std::nullopt;
}

const BuiltinFunction* findSessionFunction(const QString& name) {
    for (const BuiltinFunction& f : functions())
        if (name.compare(QLatin1String(f.name), Qt::CaseInsensitive) == 0)
            return &f;
    return nullptr;
}

SqlValue callSessionFunction(ExecutionContext& ctx, const QString& rawName,
                             const std::vector<SqlValue>& args) {
    const QString name = rawName.toLower();
    Session& s = ctx.session();
    const CaughtError* e = caught(ctx);
    const TypeSpec i(TypeId::Int);
    if (name == u"error_number")
        return e ? integer(e->number) : SqlValue::null(i);
    if (name == u"error_message")
        return e ? text(e->message, 4000) : SqlValue::null(nvarchar(4000));
    if (name == u"error_severity")
        return e ? integer(e->severity) : SqlValue::null(i);
    if (name == u"error_state")
        return e ? integer(e->state) : SqlValue::null(i);
    if (name == u"error_line")
        return e ? integer(e->line) : SqlValue::null(i);
    if (name == u"error_procedure")
        return e && !e->procedure.isEmpty() ? text(e->procedure) : SqlValue::null(nvarchar(128));
    if (name == u"xact_state") {
        const SessionState& st = s.state();
        return integer(st.tranCount == 0 ? 0 : st.transactionDoomed ? -1 : 1, TypeId::SmallInt);
    }
    if (name == u"scope_identity") {
        const auto v = ctx.scopeIdentity();
        return v ? SqlValue(Identity, QVariant(double(*v))) : SqlValue::null(Identity);
    }
    if (name == u"app_name")
        return text(s.state().appName);
    if (name == u"host_name")
        return text(s.state().hostName);
    if (name == u"suser_sname" || name == u"suser_name" || name == u"system_user") {
        if (!args.empty() && !args[0].isNull())
            return SqlValue::null(nvarchar(128)); // no other logins exist
        return text(s.state().loginName.isEmpty() ? s.config().user : s.state().loginName);
    }
    if (name == u"user_name" || name == u"current_user" || name == u"session_user" || name == u"user") {
        if (!args.empty() && !args[0].isNull())
            return security::userNameById(s, int(args[0].toInt()));
        return text(security::currentUserName(s));
    }
    if (name == u"is_member" || name == u"is_rolemember") {
        const auto member =
            security::isMember(s, args.empty() ? QString() : args[0].toText(),
                               args.size() > 1 && !args[1].isNull() ? args[1].toText() : QString());
        return member ? integer(*member, TypeId::Int) : SqlValue::null(TypeSpec(TypeId::Int));
    }
    if (name == u"is_srvrolemember") {
        if (args.empty() || args[0].toText().compare(u"sysadmin", Qt::CaseInsensitive) != 0 ||
            args.size() > 1)
            return SqlValue::null(TypeSpec(TypeId::Int));
        return integer(s.state().security.sysadmin ? 1 : 0, TypeId::Int);
    }
    if (name == u"serverproperty")
        return serverProperty(s, args.empty() ? QString() : args[0].toText());
    if (name == u"databasepropertyex")
        return databaseProperty(s, args.size() > 0 ? args[0].toText() : QString(),
                                args.size() > 1 ? args[1].toText() : QString());
    if (name == u"fileproperty") {
        const auto db = s.catalog().find(s.database());
        const auto value = db ? fileProperty(*db, args.size() > 0 ? args[0].toText() : QString(),
                                             args.size() > 1 ? args[1].toText() : QString())
                              : std::nullopt;
        return value ? integer(int(*value)) : SqlValue::null(i);
    }
    throw SqlError(195, 15, QStringLiteral("'%1' is not a recognized built-in function name.").arg(rawName));
}

void registerSessionFunctions(Session& session, sqlite3* db) {
    // Registrations live as long as the connection: SQLite frees them with it.
    auto add = [&](const QString& name, int argc) {
        auto* r = new Registration{&session, name};
        const QByteArray sqlName = (QStringLiteral("tsql_") + name).toUtf8();
        sqlite3_create_function_v2(db, sqlName.constData(), argc, SQLITE_UTF8, r, call, nullptr, nullptr,
                                   [](void* p) { delete static_cast<Registration*>(p); });
    };
    add(QStringLiteral("global"), 1);
    add(QStringLiteral("global"), 2);
    for (const BuiltinFunction& f : functions())
        for (int n = f.minArgs; n <= f.maxArgs; ++n)
            add(QString::fromLatin1(f.name), n * 2);
}

} // namespace sqlstandin
