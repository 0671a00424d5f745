// The catalog's functions as SQLite functions of the session's connection: OBJECT_ID, OBJECT_NAME,
// OBJECTPROPERTY, COLUMNPROPERTY, DB_ID, DB_NAME, SCHEMA_ID, SCHEMA_NAME, IDENT_CURRENT,
// IDENT_SEED, IDENT_INCR, TYPE_ID and TYPE_NAME. Each takes (value, type) pairs; its user data is
// the Session, whose current database and attached databases the names are read against.
#include "engine/CatalogFunctions.h"

#include "Session.h"
#include "SqlError.h"
#include "engine/Builtins.h"
#include "engine/CatalogPlace.h"
#include "engine/CatalogTypes.h"
#include "engine/Identity.h"
#include "engine/NameResolution.h"

#include <sqlite3.h>

namespace sqlstandin {

namespace {

using Args = std::vector<QVariant>; // the values of the (value, type) pairs

QVariant valueOf(sqlite3_value* v) {
    switch (sqlite3_value_type(v)) {
    case SQLITE_INTEGER:
        return qint64(sqlite3_value_int64(v));
    case SQLITE_FLOAT:
        return sqlite3_value_double(v);
    case SQLITE_NULL:
        return {};
    default:
        return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_value_text(v)),
                                 sqlite3_value_bytes(v));
    }
}

const QStringList SchemaNames{QStringLiteral("dbo"), QStringLiteral("guest"),
                              QStringLiteral("INFORMATION_SCHEMA"), QStringLiteral("sys")};

// The database of an object id: temp objects have negative ids.
std::optional<meta::Place> placeOfId(Session& s, qint64 id, const QVariant& dbid = {}) {
    try {
        if (!dbid.isNull()) {
            const auto db = dbid.toInt() == 2
                                ? std::optional(DatabaseInfo{.id = 2, .name = QStringLiteral("tempdb")})
                                : s.catalog().findById(dbid.toInt());
            return db ? std::optional(placeFor(s, db->name)) : std::nullopt;
        }
        return placeFor(s, id < 0 ? QStringLiteral("tempdb") : QString());
    } catch (const SqlError&) {
        return std::nullopt; // an unknown database: the functions answer NULL
    }
}

std::optional<StoredTable> tableNamed(Session& s, const QString& text) {
    try {
        return findStoredTable(s, parseObjectName(text));
    } catch (const SqlError&) {
        return std::nullopt;
    }
}

QVariant objectId(Session& s, const Args& a) {
    const ast::ObjectName n = parseObjectName(a[0].toString());
    if (!isDboSchema(n.schema) || n.object.isEmpty())
        return {};
    try {
        checkServer(s, n.server);
        const meta::Place p = placeFor(s, n.isTemp() ? QStringLiteral("tempdb") : n.database);
        QStringList types;
        if (a.size() > 1 && !a[1].isNull())
            types << a[1].toString().trimmed().toUpper();
        const auto o = meta::objectByName(p, n.object, types);
        return o ? QVariant(qint64(o->id)) : QVariant();
    } catch (const SqlError&) {
        return {};
    }
}

QVariant objectName(Session& s, const Args& a) {
    const auto p = placeOfId(s, a[0].toLongLong(), a.size() > 1 ? a[1] : QVariant());
    const auto o = p ? meta::objectById(*p, a[0].toInt()) : std::nullopt;
    return o ? QVariant(o->name) : QVariant();
}

QVariant objectProperty(Session& s, const Args& a) {
    const auto p = placeOfId(s, a[0].toLongLong());
    const auto o = p ? meta::objectById(*p, a[0].toInt()) : std::nullopt;
    if (!o)
        return {};
    const QString prop = a[1].toString().toLower();
    const QString& type = o->type;
    auto flag = [](bool b) { return QVariant(qint64(b ? 1 : 0)); };
    if (prop == u"isusertable" || prop == u"istable")
        return flag(type == u"U");
    if (prop == u"isview")
        return flag(type == u"V");
    if (prop == u"isprocedure")
        return flag(type == u"P");
    if (prop == u"istrigger")
        return flag(type == u"TR");
    if (prop == u"isprimarykey")
        return flag(type == u"PK");
    if (prop == u"isforeignkey")
        return flag(type == u"F");
    if (prop == u"ischeckcnst")
        return flag(type == u"C");
    if (prop == u"isdefaultcnst")
        return flag(type == u"D");
    if (prop == u"isuniquecnst")
        return flag(type == u"UQ");
    if (prop == u"isconstraint")
        return flag(type == u"PK" || type == u"UQ" || type == u"F" || type == u"C" || type == u"D");
    if (prop == u"ismsshipped" || prop == u"issystemtable")
        return flag(false);
    if (prop == u"ownerid" || prop == u"schemaid")
        return qint64(1);
    if (prop == u"cnstisdisabled" || prop == u"execistriggerdisabled")
        return type == u"F" || type == u"C" || type == u"TR" ? flag(o->disabled) : QVariant();
    if (prop == u"cnstisnottrusted")
        return type == u"F" || type == u"C" ? flag(o->disabled || o->notTrusted) : QVariant();
    if (prop == u"execisinserttrigger" || prop == u"execisupdatetrigger" || prop == u"execisdeletetrigger")
        return type == u"TR" ? flag(o->columns.contains(prop.mid(6).chopped(7))) : QVariant();
    if (!prop.startsWith(u"tablehas") || (type != u"U"))
        return {};
    const auto t = meta::loadTableById(*p, o->id);
    if (!t)
        return {};
    auto hasConstraint = [&](const char* kind) {
        return std::any_of(t->constraints.begin(), t->constraints.end(),
                           [&](const meta::ObjectRow& c) { return c.type == QLatin1String(kind); });
    };
    auto hasTrigger = [&](bool TriggerInfo::*event) {
        return std::any_of(t->info.triggers.begin(), t->info.triggers.end(),
                           [&](const TriggerInfo& tr) { return tr.*event; });
    };
    if (prop == u"tablehasidentity")
        return flag(t->info.identity.has_value());
    if (prop == u"tablehasforeignref")
        return flag(!t->info.referencedBy.empty());
    if (prop == u"tablehasforeignkey")
        return flag(!t->info.foreignKeys.empty());
    if (prop == u"tablehasprimarykey")
        return flag(hasConstraint("PK"));
    if (prop == u"tablehasuniquecnst")
        return flag(hasConstraint("UQ"));
    if (prop == u"tablehascheckcnst")
        return flag(hasConstraint("C"));
    if (prop == u"tablehasdefaultcnst")
        return flag(hasConstraint("D"));
    if (prop == u"tablehasclustindex")
        return flag(std::any_of(t->constraints.begin(), t->constraints.end(),
                                [](const meta::ObjectRow& c) { return c.sqliteText == u"CLUSTERED"; }));
    if (prop == u"tablehasinserttrigger")
        return flag(hasTrigger(&TriggerInfo::onInsert));
    if (prop == u"tablehasupdatetrigger")
        return flag(hasTrigger(&TriggerInfo::onUpdate));
    if (prop == u"tablehasdeletetrigger")
        return flag(hasTrigger(&TriggerInfo::onDelete));
    return {};
}

QVariant columnProperty(Session& s, const Args& a) {
    const auto p = placeOfId(s, a[0].toLongLong());
    const auto t = p ? meta::loadTableById(*p, a[0].toInt()) : std::nullopt;
    if (!t)
        return {};
    const meta::ColumnMeta* c = nullptr;
    for (const meta::ColumnMeta& m : t->columns)
        if (m.info.name.compare(a[1].toString(), Qt::CaseInsensitive) == 0)
            c = &m;
    if (!c)
        return {};
    const QString prop = a[2].toString().toLower();
    const TypeFacts f = typeFacts(c->info.type);
    const TypeSpec& ty = c->info.type;
    if (prop == u"isidentity")
        return qint64(c->info.identity);
    if (prop == u"iscomputed")
        return qint64(c->info.computed);
    if (prop == u"allowsnull")
        return qint64(c->info.nullable);
    if (prop == u"columnid")
        return qint64(c->info.columnId);
    if (prop == u"isrowguidcol" || prop == u"isidnotforrepl")
        return qint64(0);
    if (prop == u"precision")
        return ty.isString() || ty.isBinary() ? qint64(ty.length) : qint64(f.precision);
    if (prop == u"scale")
        return ty.isString() || ty.isBinary() ? QVariant() : QVariant(qint64(f.scale));
    return {};
}

QVariant dbId(Session& s, const Args& a) {
    if (a.empty() || a[0].isNull())
        return a.empty() ? QVariant(qint64(s.catalog().find(s.database())->id)) : QVariant();
    const auto d = s.catalog().find(a[0].toString());
    return d ? QVariant(qint64(d->id)) : QVariant();
}

QVariant dbName(Session& s, const Args& a) {
    if (a.empty())
        return s.database();
    const auto d = a[0].isNull() ? std::nullopt : s.catalog().findById(a[0].toInt());
    return d ? QVariant(d->name) : QVariant();
}

QVariant schemaName(Session&, const Args& a) {
    if (a.empty())
        return SchemaNames[0];
    const int id = a[0].toInt();
    return !a[0].isNull() && id >= 1 && id <= SchemaNames.size() ? QVariant(SchemaNames[id - 1]) : QVariant();
}

QVariant schemaId(Session&, const Args& a) {
    if (a.empty())
        return qint64(1);
    for (int i = 0; i < SchemaNames.size(); ++i)
        if (SchemaNames[i].compare(a[0].toString(), Qt::CaseInsensitive) == 0)
            return qint64(i + 1);
    return {};
}

QVariant identFact(Session& s, const Args& a, char which) {
    const auto t = tableNamed(s, a[0].toString());
    if (!t || !t->table.info.identity)
        return {};
    const IdentityInfo& id = *t->table.info.identity;
    if (which == 's')
        return double(id.seed);
    if (which == 'i')
        return double(id.increment);
    // IDENT_CURRENT gives the seed while no row has been inserted (or after TRUNCATE)
    return double(identity::lastValue(t->place, t->table).value_or(id.seed));
}

QVariant typeName(Session&, const Args& a) {
    const QString n = typeNameOf(a[0].toInt());
    return n.isEmpty() ? QVariant() : QVariant(n);
}

QVariant typeId(Session&, const Args& a) {
    for (const TypeFacts& f : systemTypes())
        if (f.name.compare(a[0].toString().trimmed(), Qt::CaseInsensitive) == 0)
            return qint64(f.userTypeId);
    return {};
}

struct Function {
    BuiltinFunction info;
    QVariant (*run)(Session&, const Args&);
};

TypeSpec fixed(TypeId id, int length = 0, int precision = 0) {
    return TypeSpec(id, length, precision);
}

std::function<TypeSpec(const std::vector<TypeSpec>&)> returns(TypeSpec t) {
    return [t](const std::vector<TypeSpec>&) { return t; };
}

const std::vector<Function>& functions() {
    const TypeSpec sysname = fixed(TypeId::NVarChar, 128);
    const TypeSpec integer = fixed(TypeId::Int);
    const TypeSpec numeric = fixed(TypeId::Decimal, 0, 38);
    static const std::vector<Function> all = {
        {{"object_id", 1, 2, false, false, returns(integer)}, objectId},
        {{"object_name", 1, 2, false, false, returns(sysname)}, objectName},
        {{"objectproperty", 2, 2, false, false, returns(integer)}, objectProperty},
        {{"columnproperty", 3, 3, false, false, returns(integer)}, columnProperty},
        {{"db_id", 0, 1, false, false, returns(fixed(TypeId::SmallInt))}, dbId},
        {{"db_name", 0, 1, false, false, returns(sysname)}, dbName},
        {{"schema_name", 0, 1, false, false, returns(sysname)}, schemaName},
        {{"schema_id", 0, 1, false, false, returns(integer)}, schemaId},
        {{"ident_current", 1, 1, false, false, returns(numeric)},
         [](Session& s, const Args& a) { return identFact(s, a, 'c'); }},
        {{"ident_seed", 1, 1, false, false, returns(numeric)},
         [](Session& s, const Args& a) { return identFact(s, a, 's'); }},
        {{"ident_incr", 1, 1, false, false, returns(numeric)},
         [](Session& s, const Args& a) { return identFact(s, a, 'i'); }},
        {{"type_name", 1, 1, false, true, returns(sysname)}, typeName},
        {{"type_id", 1, 1, false, true, returns(integer)}, typeId},
    };
    return all;
}

struct Binding {
    Session* session;
    const Function* function;
};

void call(sqlite3_context* c, int argc, sqlite3_value** argv) {
    const auto* b = static_cast<const Binding*>(sqlite3_user_data(c));
    Args args;
    for (int i = 0; i < argc; i += 2)
        args.push_back(valueOf(argv[i]));
    try {
        const QVariant r = b->function->run(*b->session, args);
        if (r.isNull())
            sqlite3_result_null(c);
        else if (r.typeId() == QMetaType::LongLong)
            sqlite3_result_int64(c, r.toLongLong());
        else if (r.typeId() == QMetaType::Double)
            sqlite3_result_double(c, r.toDouble());
        else {
            const QByteArray text = r.toString().toUtf8();
            sqlite3_result_text(c, text.constData(), int(text.size()), SQLITE_TRANSIENT);
        }
    } catch (const SqlError& e) {
        const QByteArray text = encodeFunctionError(e).toUtf8();
        sqlite3_result_error(c, text.constData(), int(text.size()));
    }
}

} // namespace

const BuiltinFunction* findCatalogFunction(const QString& name) {
    for (const Function& f : functions())
        if (name.compare(QLatin1String(f.info.name), Qt::CaseInsensitive) == 0)
            return &f.info;
    return nullptr;
}

void registerCatalogFunctions(Session& session, sqlite3* db) {
    for (const Function& f : functions()) {
        const QByteArray name = "tsql_" + QByteArray(f.info.name);
        for (int n = f.info.minArgs; n <= f.info.maxArgs; ++n)
            sqlite3_create_function_v2(db, name.constData(), 2 * n, SQLITE_UTF8, new Binding{&session, &f},
                                       call, nullptr, nullptr,
                                       [](void* p) { delete static_cast<Binding*>(p); });
    }
}

} // namespace sqlstandin
