// The SQLite side of the engine: engine functions, the built-in table, the TSQL collation and
// the error encoding. Every function takes its arguments as (storage value, type text) pairs.
#include "engine/Builtins.h"
#include "SqlError.h"
#include "engine/BuiltinSupport.h"
#include "engine/CatalogFunctions.h"
#include "engine/SessionFunctions.h"
#include "engine/ValueErrors.h"

#include <QHash>
#include <memory>
#include <sqlite3.h>

namespace sqlstandin {

namespace builtins {

bool anyNull(const Args& args) {
    return std::any_of(args.begin(), args.end(), [](const SqlValue& v) { return v.isNull(); });
}

QString textOf(const SqlValue& v) {
    return v.toText();
}

qint64 intOf(const SqlValue& v) {
    return convertValue(v, TypeSpec(TypeId::Int)).value().toLongLong();
}

double floatOf(const SqlValue& v) {
    return convertValue(v, TypeSpec(TypeId::Float)).value().toDouble();
}

TypeSpec typeAt(const std::vector<TypeSpec>& types, std::size_t i) {
    return i < types.size() ? types[i] : TypeSpec();
}

TypeSpec varyingOf(const TypeSpec& t) {
    if (t.isUnicode())
        return TypeSpec(TypeId::NVarChar, t.id == TypeId::NText ? TypeSpec::Max : t.length);
    if (t.isString())
        return TypeSpec(TypeId::VarChar, t.id == TypeId::Text ? TypeSpec::Max : t.length);
    if (t.isBinary())
        return TypeSpec(TypeId::VarBinary, t.length);
    return TypeSpec(TypeId::VarChar, 30);
}

TypeSpec longStringOf(const TypeSpec& t) {
    const bool max = t.length == TypeSpec::Max || t.id == TypeId::Text || t.id == TypeId::NText;
    if (t.isUnicode())
        return TypeSpec(TypeId::NVarChar, max ? TypeSpec::Max : 4000);
    return TypeSpec(TypeId::VarChar, max ? TypeSpec::Max : 8000);
}

SqlValue textResult(const QString& s, const TypeSpec& result) {
    const int limit = result.length;
    return SqlValue(result, QVariant(limit > 0 && s.size() > limit ? s.left(limit) : s));
}

QVariant storedOf(sqlite3_value* v) {
    switch (sqlite3_value_type(v)) {
    case SQLITE_INTEGER:
        return QVariant(qint64(sqlite3_value_int64(v)));
    case SQLITE_FLOAT:
        return QVariant(sqlite3_value_double(v));
    case SQLITE_TEXT: {
        const auto* p = static_cast<const char16_t*>(sqlite3_value_text16(v));
        return QVariant(QString::fromUtf16(p, sqlite3_value_bytes16(v) / 2));
    }
    case SQLITE_BLOB:
        return QVariant(QByteArray(static_cast<const char*>(sqlite3_value_blob(v)), sqlite3_value_bytes(v)));
    default:
        return QVariant();
    }
}

void setResult(sqlite3_context* c, const SqlValue& v) {
    const QVariant s = toStorage(v);
    switch (s.typeId()) {
    case QMetaType::LongLong:
        return sqlite3_result_int64(c, s.toLongLong());
    case QMetaType::Double:
        return sqlite3_result_double(c, s.toDouble());
    case QMetaType::QByteArray: {
        const QByteArray b = s.toByteArray();
        return sqlite3_result_blob(c, b.constData(), int(b.size()), SQLITE_TRANSIENT);
    }
    case QMetaType::QString: {
        const QString t = s.toString();
        return sqlite3_result_text16(c, t.utf16(), int(t.size() * 2), SQLITE_TRANSIENT);
    }
    default:
        return sqlite3_result_null(c);
    }
}

void setError(sqlite3_context* c, const SqlError& e) {
    const QByteArray text = encodeFunctionError(e).toUtf8();
    sqlite3_result_error(c, text.constData(), int(text.size()));
}

} // namespace builtins

namespace {

using builtins::Entry;
using builtins::setError;
using builtins::setResult;
using builtins::storedOf;

// --- the table ---------------------------------------------------------------------------------

struct Table {
    std::vector<Entry> entries;
    QHash<QString, const Entry*> byName;

    Table() {
        for (auto part : {builtins::textFunctions(), builtins::mathFunctions(), builtins::dateFunctions(),
                          builtins::formatFunctions()})
            entries.insert(entries.end(), part.begin(), part.end());
        for (const Entry& e : entries)
            byName.insert(QString::fromLatin1(e.info.name), &e);
    }
};

const Table& table() {
    static const Table t;
    return t;
}

const Entry* findEntry(const QString& name) {
    return table().byName.value(name.toLower(), nullptr);
}

// --- per-connection state ----------------------------------------------------------------------

// Parsed type texts: functions run per row, and the same few type texts come again and again.
class TypeCache {
public:
    TypeSpec get(const char* text, int bytes) {
        const QByteArray key(text, bytes);
        const auto it = FTypes.constFind(key);
        if (it != FTypes.constEnd())
            return *it;
        const TypeSpec t =
            bytes == 0 ? TypeSpec() : TypeSpec::parse(QString::fromUtf8(key)).value_or(TypeSpec());
        if (FTypes.size() < 4096)
            FTypes.insert(key, t);
        return t;
    }

private:
    QHash<QByteArray, TypeSpec> FTypes;
};

struct FunctionData {
    std::shared_ptr<TypeCache> types;
    const Entry* entry = nullptr;
};

FunctionData& dataOf(sqlite3_context* c) {
    return *static_cast<FunctionData*>(sqlite3_user_data(c));
}

TypeSpec typeOf(sqlite3_context* c, sqlite3_value* v) {
    if (sqlite3_value_type(v) != SQLITE_TEXT)
        return TypeSpec();
    return dataOf(c).types->get(reinterpret_cast<const char*>(sqlite3_value_text(v)), sqlite3_value_bytes(v));
}

SqlValue argument(sqlite3_context* c, sqlite3_value** argv, int pair) {
    return fromStorage(storedOf(argv[2 * pair]), typeOf(c, argv[2 * pair + 1]));
}

QString plainText(sqlite3_value* v) {
    const auto* p = reinterpret_cast<const char*>(sqlite3_value_text(v));
    return p ? QString::fromUtf8(p, sqlite3_value_bytes(v)) : QString();
}

// Runs the body, reporting a SqlError (or anything else thrown) through SQLite.
template <typename F>
void guarded(sqlite3_context* c, F&& body) {
    try {
        body();
    } catch (const SqlError& e) {
        setError(c, e);
    } catch (const std::exception& e) {
        setError(c, SqlError(50000, 16, QString::fromUtf8(e.what())));
    }
}

SqlError argumentCount(const char* name, int expected) {
    return SqlError(
        174, 15,
        QStringLiteral("The %1 function requires %2 argument(s).").arg(QLatin1String(name)).arg(expected));
}

// --- engine functions --------------------------------------------------------------------------

int styleOf(sqlite3_value* v) {
    return sqlite3_value_type(v) == SQLITE_NULL ? -1 : sqlite3_value_int(v);
}

TypeSpec targetOf(sqlite3_context* c, sqlite3_value* v) {
    const QString text = plainText(v);
    const TypeSpec t = typeOf(c, v);
    if (t.isNull() && text.compare(u"null", Qt::CaseInsensitive) != 0)
        throw SqlError(243, 16, QStringLiteral("Type %1 is not a defined system type.").arg(text));
    return t;
}

void fnConvert(sqlite3_context* c, int, sqlite3_value** a) {
    guarded(c, [&] { setResult(c, convertValue(argument(c, a, 0), targetOf(c, a[2]), styleOf(a[3]))); });
}

void fnTryConvert(sqlite3_context* c, int, sqlite3_value** a) {
    guarded(c, [&] { setResult(c, tryConvertValue(argument(c, a, 0), targetOf(c, a[2]), styleOf(a[3]))); });
}

void fnBinop(sqlite3_context* c, int, sqlite3_value** a) {
    guarded(c, [&] {
        const QString op = plainText(a[0]);
        if (op.size() != 1)
            throw err::syntaxNear(op);
        setResult(c, arithmetic(char(op[0].unicode()), fromStorage(storedOf(a[1]), typeOf(c, a[2])),
                                fromStorage(storedOf(a[3]), typeOf(c, a[4]))));
    });
}

void fnNeg(sqlite3_context* c, int, sqlite3_value** a) {
    guarded(c, [&] { setResult(c, negate(argument(c, a, 0))); });
}

void fnCmp(sqlite3_context* c, int, sqlite3_value** a) {
    guarded(c, [&] {
        const auto r = compareValues(argument(c, a, 0), argument(c, a, 1));
        if (r)
            sqlite3_result_int(c, *r < 0 ? -1 : (*r > 0 ? 1 : 0));
        else
            sqlite3_result_null(c);
    });
}

void fnLike(sqlite3_context* c, int, sqlite3_value** a) {
    guarded(c, [&] {
        const SqlValue value = argument(c, a, 0);
        const SqlValue pattern = argument(c, a, 1);
        const SqlValue escape = argument(c, a, 2);
        if (value.isNull() || pattern.isNull())
            return sqlite3_result_null(c);
        QChar esc;
        if (sqlite3_value_type(a[4]) != SQLITE_NULL) {
            const QString e = escape.toText();
            if (e.size() != 1)
                throw SqlError(506, 16,
                               QStringLiteral("The invalid escape character \"%1\" was specified in a LIKE "
                                              "predicate.")
                                   .arg(e));
            esc = e[0];
        }
        const bool unicode = value.baseType().isUnicode() || pattern.baseType().isUnicode();
        sqlite3_result_int(c, likeMatch(value.toText(), pattern.toText(), esc, unicode) ? 1 : 0);
    });
}

void fnTruth(sqlite3_context* c, int, sqlite3_value** a) {
    guarded(c, [&] {
        const SqlValue v = argument(c, a, 0);
        if (v.isNull())
            return sqlite3_result_null(c);
        sqlite3_result_int(c, v.isTrue() ? 1 : 0);
    });
}

// A built-in from the table: checks the count, types the arguments, evaluates.
void fnBuiltin(sqlite3_context* c, int argc, sqlite3_value** a) {
    guarded(c, [&] {
        const Entry& e = *dataOf(c).entry;
        const int n = argc / 2;
        if (argc % 2 != 0 || n < e.info.minArgs || (e.info.maxArgs >= 0 && n > e.info.maxArgs)) {
            if (QLatin1String(e.info.name) == QLatin1String("concat"))
                throw SqlError(189, 15, QStringLiteral("The concat function requires 2 to 254 arguments."));
            if (QLatin1String(e.info.name) == QLatin1String("concat_ws"))
                throw SqlError(189, 15,
                               QStringLiteral("The concat_ws function requires 3 to 254 arguments."));
            throw argumentCount(e.info.name, e.info.minArgs);
        }
        builtins::Args args;
        std::vector<TypeSpec> types;
        args.reserve(std::size_t(n));
        types.reserve(std::size_t(n));
        for (int i = 0; i < n; ++i) {
            types.push_back(typeOf(c, a[2 * i + 1]));
            args.push_back(fromStorage(storedOf(a[2 * i]), types.back()));
            if (types.back().isNull())
                types.back() = args.back().type();
        }
        setResult(c, e.eval(args, e.info.resultType(types)));
    });
}

int collateTsql(void*, int na, const void* a, int nb, const void* b) {
    return compareText(QStringView(static_cast<const char16_t*>(a), na / 2),
                       QStringView(static_cast<const char16_t*>(b), nb / 2));
}

void destroyData(void* p) {
    delete static_cast<FunctionData*>(p);
}

void createFunction(sqlite3* db, const char* name, int nArg, bool deterministic,
                    void (*fn)(sqlite3_context*, int, sqlite3_value**),
                    const std::shared_ptr<TypeCache>& types, const Entry* entry = nullptr) {
    auto* data = new FunctionData{types, entry};
    sqlite3_create_function_v2(db, name, nArg, SQLITE_UTF8 | (deterministic ? SQLITE_DETERMINISTIC : 0), data,
                               fn, nullptr, nullptr, destroyData);
}

} // namespace

const BuiltinFunction* findBuiltin(const QString& name) {
    const Entry* e = findEntry(name);
    if (e)
        return &e->info;
    // The session's catalog functions, then its state's (APP_NAME, SERVERPROPERTY...).
    const BuiltinFunction* catalog = findCatalogFunction(name);
    return catalog ? catalog : findSessionFunction(name);
}

void registerBuiltins(sqlite3* db) {
    const auto types = std::make_shared<TypeCache>();
    builtins::registerExactAggregates(db);
    builtins::registerExactKeys(db);
    createFunction(db, "tsql_convert", 4, true, fnConvert, types);
    createFunction(db, "tsql_try_convert", 4, true, fnTryConvert, types);
    createFunction(db, "tsql_binop", 5, true, fnBinop, types);
    createFunction(db, "tsql_neg", 2, true, fnNeg, types);
    createFunction(db, "tsql_cmp", 4, true, fnCmp, types);
    createFunction(db, "tsql_like", 6, true, fnLike, types);
    createFunction(db, "tsql_truth", 2, true, fnTruth, types);
    for (const Entry& e : table().entries) {
        const QByteArray name = "tsql_" + QByteArray(e.info.name);
        createFunction(db, name.constData(), -1, e.info.deterministic, fnBuiltin, types, &e);
    }
    sqlite3_create_collation_v2(db, "TSQL", SQLITE_UTF16_ALIGNED, nullptr, collateTsql, nullptr);
}

TypeSpec aggregateResultType(const QString& name, const TypeSpec& arg) {
    const QString n = name.toLower();
    if (n == u"count")
        return TypeSpec(TypeId::Int);
    if (n == u"count_big")
        return TypeSpec(TypeId::BigInt);
    if (n == u"min" || n == u"max")
        return arg;
    if (n.startsWith(u"stdev") || n.startsWith(u"var"))
        return TypeSpec(TypeId::Float);
    if (n != u"sum" && n != u"avg")
        return TypeSpec();
    if (arg.isNull())
        return TypeSpec(TypeId::Int);
    if (!arg.isNumeric() || arg.id == TypeId::Bit)
        throw SqlError(
            8117, 16,
            QStringLiteral("Operand data type %1 is invalid for %2 operator.")
                .arg(valerr::typeName(arg).replace(QLatin1String("numeric"), QLatin1String("decimal")), n));
    switch (arg.id) {
    case TypeId::TinyInt:
    case TypeId::SmallInt:
    case TypeId::Int:
        return TypeSpec(TypeId::Int);
    case TypeId::SmallMoney:
    case TypeId::Money:
        return TypeSpec(TypeId::Money);
    case TypeId::Real:
    case TypeId::Float:
        return TypeSpec(TypeId::Float);
    case TypeId::Decimal:
        return TypeSpec(TypeId::Decimal, 0, 38, n == u"avg" ? std::max(arg.scale, 6) : arg.scale);
    default:
        return arg;
    }
}

QString encodeFunctionError(const SqlError& e) {
    const ServerMessage& m = e.message();
    return QStringLiteral("tsql:%1:%2:%3:%4").arg(m.number).arg(m.severity).arg(m.state).arg(m.text);
}

std::optional<SqlError> decodeFunctionError(const QString& text) {
    if (!text.startsWith(QLatin1String("tsql:")))
        return std::nullopt;
    const QStringList parts = text.mid(5).split(u':');
    if (parts.size() < 4)
        return std::nullopt;
    bool ok1 = false, ok2 = false, ok3 = false;
    const int number = parts[0].toInt(&ok1);
    const int severity = parts[1].toInt(&ok2);
    const int state = parts[2].toInt(&ok3);
    if (!ok1 || !ok2 || !ok3)
        return std::nullopt;
    const QString message = text.section(u':', 4);
    return SqlError(number, severity, message, state);
}

} // namespace sqlstandin
