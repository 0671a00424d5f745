// SQLite functions behind the row sources and ordered aggregates: tsql_level (the recursion level
// of a recursive CTE's row, 530 past MAXRECURSION), tsql_split_json (STRING_SPLIT's pieces as a
// JSON array for json_each) and tsql_string_agg_ordered (STRING_AGG ... WITHIN GROUP).
#include "engine/RowFunctions.h"

#include "SqlError.h"
#include "engine/Builtins.h"
#include "engine/SqlTypes.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <algorithm>
#include <sqlite3.h>
#include <utility>

namespace sqlstandin {

namespace {

void raiseError(sqlite3_context* c, const SqlError& e) {
    const QByteArray text = encodeFunctionError(e).toUtf8();
    sqlite3_result_error(c, text.constData(), int(text.size()));
}

QString textArg(sqlite3_value* v) {
    return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_value_text(v)), sqlite3_value_bytes(v));
}

void levelFunction(sqlite3_context* c, int, sqlite3_value** argv) {
    const qint64 level = sqlite3_value_int64(argv[0]);
    const qint64 limit = sqlite3_value_int64(argv[1]);
    if (limit > 0 && level > limit) {
        raiseError(c, SqlError(530, 16,
                               QStringLiteral("The statement terminated. The maximum recursion %1 has been "
                                              "exhausted before statement completion.")
                                   .arg(limit)));
        return;
    }
    sqlite3_result_int64(c, level);
}

void splitFunction(sqlite3_context* c, int, sqlite3_value** argv) {
    const QString separator = sqlite3_value_type(argv[1]) == SQLITE_NULL ? QString() : textArg(argv[1]);
    if (separator.size() != 1) {
        raiseError(c, SqlError(214, 16,
                               QStringLiteral("Procedure expects parameter 'separator' of type "
                                              "'nchar(1)/nvarchar(1)'.")));
        return;
    }
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        sqlite3_result_null(c);
        return;
    }
    QJsonArray pieces;
    for (const QString& piece : textArg(argv[0]).split(separator[0]))
        pieces.append(piece);
    const QByteArray json = QJsonDocument(pieces).toJson(QJsonDocument::Compact);
    sqlite3_result_text(c, json.constData(), int(json.size()), SQLITE_TRANSIENT);
}

// One row of an ordered STRING_AGG: its text and its sort keys with their directions.
struct OrderedRow {
    QString text;
    std::vector<QVariant> keys;
};

struct OrderedState {
    std::vector<OrderedRow>* rows;
    QString* separator;
    std::vector<bool>* descending;
};

QVariant keyOf(sqlite3_value* v) {
    switch (sqlite3_value_type(v)) {
    case SQLITE_NULL:
        return QVariant();
    case SQLITE_INTEGER:
        return QVariant(qint64(sqlite3_value_int64(v)));
    case SQLITE_FLOAT:
        return QVariant(sqlite3_value_double(v));
    case SQLITE_BLOB:
        return QVariant(QByteArray(static_cast<const char*>(sqlite3_value_blob(v)), sqlite3_value_bytes(v)));
    default:
        return QVariant(textArg(v));
    }
}

// NULL first, numbers by value, text under the default collation, bytes as bytes.
int compareKeys(const QVariant& a, const QVariant& b) {
    if (!a.isValid() || !b.isValid())
        return int(a.isValid()) - int(b.isValid());
    if (a.typeId() == QMetaType::QString && b.typeId() == QMetaType::QString)
        return compareText(a.toString(), b.toString());
    if (a.typeId() == QMetaType::QByteArray && b.typeId() == QMetaType::QByteArray)
        return a.toByteArray() < b.toByteArray() ? -1 : (b.toByteArray() < a.toByteArray() ? 1 : 0);
    const double x = a.toDouble(), y = b.toDouble();
    return x < y ? -1 : (y < x ? 1 : 0);
}

void orderedStep(sqlite3_context* c, int argc, sqlite3_value** argv) {
    auto* s = static_cast<OrderedState*>(sqlite3_aggregate_context(c, sizeof(OrderedState)));
    if (!s)
        return;
    if (!s->rows) {
        s->rows = new std::vector<OrderedRow>();
        s->separator = new QString(sqlite3_value_type(argv[1]) == SQLITE_NULL ? QString() : textArg(argv[1]));
        s->descending = new std::vector<bool>();
        for (int i = 3; i < argc; i += 2)
            s->descending->push_back(sqlite3_value_int(argv[i]) != 0);
    }
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL)
        return;
    OrderedRow row{textArg(argv[0]), {}};
    for (int i = 2; i < argc; i += 2)
        row.keys.push_back(keyOf(argv[i]));
    s->rows->push_back(std::move(row));
}

void orderedFinal(sqlite3_context* c) {
    auto* s = static_cast<OrderedState*>(sqlite3_aggregate_context(c, 0));
    if (!s || !s->rows) {
        sqlite3_result_null(c);
        return;
    }
    std::stable_sort(s->rows->begin(), s->rows->end(), [&](const OrderedRow& a, const OrderedRow& b) {
        for (std::size_t i = 0; i < a.keys.size(); ++i) {
            const int order = compareKeys(a.keys[i], b.keys[i]);
            if (order != 0)
                return (*s->descending)[i] ? order > 0 : order < 0;
        }
        return false;
    });
    if (s->rows->empty()) {
        sqlite3_result_null(c);
    } else {
        QStringList texts;
        for (const OrderedRow& r : *s->rows)
            texts << r.text;
        const QByteArray out = texts.join(*s->separator).toUtf8();
        sqlite3_result_text(c, out.constData(), int(out.size()), SQLITE_TRANSIENT);
    }
    delete s->rows;
    delete s->separator;
    delete s->descending;
}

thread_local bool nullEliminated = false;

void nullCheckFunction(sqlite3_context* c, int, sqlite3_value** v) {
    if (sqlite3_value_type(v[0]) == SQLITE_NULL)
        nullEliminated = true;
    sqlite3_result_value(c, v[0]);
}

} // namespace

bool takeNullEliminated() {
    return std::exchange(nullEliminated, false);
}

void registerRowFunctions(sqlite3* db) {
    sqlite3_create_function_v2(db, "tsql_nullcheck", 1, SQLITE_UTF8, nullptr, nullCheckFunction, nullptr,
                               nullptr, nullptr);
    sqlite3_create_function_v2(db, "tsql_level", 2, SQLITE_UTF8, nullptr, levelFunction, nullptr, nullptr,
                               nullptr);
    sqlite3_create_function_v2(db, "tsql_split_json", 2, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
                               splitFunction, nullptr, nullptr, nullptr);
    sqlite3_create_function_v2(db, "tsql_string_agg_ordered", -1, SQLITE_UTF8, nullptr, nullptr, orderedStep,
                               orderedFinal, nullptr);
}

} // namespace sqlstandin
