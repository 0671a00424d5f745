#include "engine/SqlRun.h"
#include "engine/RowFunctions.h"

#include "engine/BuiltinParse.h"
#include "engine/Builtins.h"

#include <QHash>
#include <QRegularExpression>
#include <sqlite3.h>

namespace sqlstandin {

namespace {

thread_local std::vector<QVariant>* liveValues = nullptr;

QVariant fromSqlite(sqlite3_value* v) {
    switch (sqlite3_value_type(v)) {
    case SQLITE_INTEGER:
        return QVariant(qint64(sqlite3_value_int64(v)));
    case SQLITE_FLOAT:
        return QVariant(sqlite3_value_double(v));
    case SQLITE_TEXT:
        return QVariant(
            QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_value_text(v)), sqlite3_value_bytes(v)));
    case SQLITE_BLOB:
        return QVariant(QByteArray(static_cast<const char*>(sqlite3_value_blob(v)), sqlite3_value_bytes(v)));
    default:
        return QVariant();
    }
}

void resultVariant(sqlite3_context* c, const QVariant& v) {
    if (v.isNull()) {
        sqlite3_result_null(c);
        return;
    }
    switch (v.typeId()) {
    case QMetaType::LongLong:
    case QMetaType::Int:
    case QMetaType::Bool:
    case QMetaType::UInt:
        sqlite3_result_int64(c, v.toLongLong());
        return;
    case QMetaType::Double:
        sqlite3_result_double(c, v.toDouble());
        return;
    case QMetaType::QByteArray: {
        const QByteArray b = v.toByteArray();
        sqlite3_result_blob(c, b.constData(), int(b.size()), SQLITE_TRANSIENT);
        return;
    }
    default: {
        const QByteArray b = v.toString().toUtf8();
        sqlite3_result_text(c, b.constData(), int(b.size()), SQLITE_TRANSIENT);
    }
    }
}

void bindVariant(sqlite3_stmt* st, int index, const QVariant& v) {
    if (v.isNull()) {
        sqlite3_bind_null(st, index);
        return;
    }
    switch (v.typeId()) {
    case QMetaType::LongLong:
    case QMetaType::Int:
    case QMetaType::Bool:
    case QMetaType::UInt:
        sqlite3_bind_int64(st, index, v.toLongLong());
        return;
    case QMetaType::Double:
        sqlite3_bind_double(st, index, v.toDouble());
        return;
    case QMetaType::QByteArray: {
        const QByteArray b = v.toByteArray();
        sqlite3_bind_blob(st, index, b.constData(), int(b.size()), SQLITE_TRANSIENT);
        return;
    }
    default: {
        const QByteArray b = v.toString().toUtf8();
        sqlite3_bind_text(st, index, b.constData(), int(b.size()), SQLITE_TRANSIENT);
    }
    }
}

void raise(sqlite3_context* c, const SqlError& e) {
    const QByteArray text = encodeFunctionError(e).toUtf8();
    sqlite3_result_error(c, text.constData(), int(text.size()));
}

// The scalar subquery's value: its one row's, null with none, error 512 with more.
struct OneState {
    sqlite3_value* value;
    qint64 rows;
};

void oneStep(sqlite3_context* c, int, sqlite3_value** argv) {
    auto* s = static_cast<OneState*>(sqlite3_aggregate_context(c, sizeof(OneState)));
    if (!s)
        return;
    if (++s->rows == 1)
        s->value = sqlite3_value_dup(argv[0]);
}

void oneFinal(sqlite3_context* c) {
    auto* s = static_cast<OneState*>(sqlite3_aggregate_context(c, 0));
    if (!s || s->rows == 0) {
        sqlite3_result_null(c);
        return;
    }
    if (s->rows > 1)
        raise(c,
              SqlError(512, 16,
                       QStringLiteral(
                           "Subquery returned more than 1 value. This is not permitted when the subquery "
                           "follows =, !=, <, <= , >, >= or when the subquery is used as an expression.")));
    else
        sqlite3_result_value(c, s->value);
    sqlite3_value_free(s->value);
}

void varFunction(sqlite3_context* c, int, sqlite3_value** argv) {
    const qint64 i = sqlite3_value_int64(argv[0]);
    if (!liveValues || i < 0 || i >= qint64(liveValues->size())) {
        sqlite3_result_null(c);
        return;
    }
    resultVariant(c, (*liveValues)[std::size_t(i)]);
}

void storeFunction(sqlite3_context* c, int, sqlite3_value** argv) {
    try {
        const TypeSpec from =
            parseTypeText(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_value_text(argv[1]))));
        const TypeSpec to =
            parseTypeText(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_value_text(argv[2]))));
        resultVariant(c, toStorage(storeValue(fromStorage(fromSqlite(argv[0]), from), to)));
    } catch (const SqlError& e) {
        raise(c, e);
    }
}

} // namespace

TypeSpec parseTypeText(const QString& text) {
    static thread_local QHash<QString, TypeSpec> cache;
    if (text.isEmpty())
        return TypeSpec();
    const auto it = cache.constFind(text);
    if (it != cache.constEnd())
        return *it;
    static const QRegularExpression re(QStringLiteral(R"(^\s*([a-z_0-9 ]+?)\s*(?:\((.*)\))?\s*$)"),
                                       QRegularExpression::CaseInsensitiveOption);
    const auto m = re.match(text);
    QStringList args;
    if (!m.captured(2).isEmpty())
        for (const QString& a : m.captured(2).split(u','))
            args << a.trimmed();
    const TypeSpec t = TypeSpec::fromName(m.captured(1).toLower(), args).value_or(TypeSpec());
    cache.insert(text, t);
    return t;
}

ConstraintFailure::ConstraintFailure(int extendedCode, const QString& sqliteMessage)
    : SqlError(547, 16, sqliteMessage), FCode(extendedCode), FText(sqliteMessage) {}

void throwSqliteFailure(sqlite3* db, int rc) {
    const QString text = QString::fromUtf8(sqlite3_errmsg(db));
    if ((rc & 0xff) == SQLITE_CONSTRAINT && !decodeFunctionError(text))
        throw ConstraintFailure(rc, text);
    throw sqliteFailure(db, rc);
}

SqlError sqliteFailure(sqlite3* db, int rc) {
    const QString text = QString::fromUtf8(sqlite3_errmsg(db));
    if (auto e = decodeFunctionError(text))
        return *e;
    if (rc == SQLITE_INTERRUPT)
        return SqlError(3617, 25, QStringLiteral("The query was cancelled."));
    return SqlError(8624, 16, QStringLiteral("Internal Query Processor Error: %1").arg(text));
}

SqlRun::SqlRun(sqlite3* db, const QString& sql, const std::vector<SqlValue>& params) : FDb(db) {
    const QByteArray utf8 = sql.toUtf8();
    const int rc = sqlite3_prepare_v2(db, utf8.constData(), int(utf8.size()), &FStmt, nullptr);
    if (rc != SQLITE_OK)
        throwSqliteFailure(db, sqlite3_extended_errcode(db));
    for (std::size_t i = 0; i < params.size(); ++i)
        bindVariant(FStmt, int(i + 1), toStorage(params[i]));
}

SqlRun::~SqlRun() {
    sqlite3_finalize(FStmt);
}

bool SqlRun::next() {
    const int rc = sqlite3_step(FStmt);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    throwSqliteFailure(FDb, sqlite3_extended_errcode(FDb));
    return false;
}

int SqlRun::columnCount() const {
    return sqlite3_column_count(FStmt);
}

QVariant SqlRun::value(int column) const {
    return fromSqlite(sqlite3_column_value(FStmt, column));
}

qint64 execSql(sqlite3* db, const QString& sql, const std::vector<SqlValue>& params) {
    SqlRun run(db, sql, params);
    while (run.next()) {
    }
    return sqlite3_changes64(db);
}

QVariant queryValue(sqlite3* db, const QString& sql, const std::vector<SqlValue>& params) {
    SqlRun run(db, sql, params);
    return run.next() ? run.value(0) : QVariant();
}

void ensureEngineFunctions(sqlite3* db) {
    sqlite3_stmt* probe = nullptr;
    const bool present =
        sqlite3_prepare_v2(db, "SELECT tsql_store(1, 'int', 'int')", -1, &probe, nullptr) == SQLITE_OK;
    sqlite3_finalize(probe);
    if (present)
        return;
    sqlite3_stmt* builtins = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT tsql_convert(1, 'int', 'int', NULL)", -1, &builtins, nullptr) !=
        SQLITE_OK)
        registerBuiltins(db);
    sqlite3_finalize(builtins);
    registerRowFunctions(db);
    registerParseFunction(db);
    sqlite3_create_function_v2(db, "tsql_one", 1, SQLITE_UTF8, nullptr, nullptr, oneStep, oneFinal, nullptr);
    sqlite3_create_function_v2(db, "tsql_var", 1, SQLITE_UTF8, nullptr, varFunction, nullptr, nullptr,
                               nullptr);
    sqlite3_create_function_v2(db, "tsql_store", 3, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
                               storeFunction, nullptr, nullptr, nullptr);
}

LiveVariables::LiveVariables(std::vector<QVariant>* values) : FPrevious(liveValues) {
    liveValues = values;
}

LiveVariables::~LiveVariables() {
    liveValues = FPrevious;
}

} // namespace sqlstandin
