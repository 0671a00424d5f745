// Order of decimal and money values that SQLite keeps in two forms (a real up to 15 digits, marked
// text beyond): SQLite sorts every number before every text, so ORDER BY, MIN and MAX of these
// types go through a key whose plain byte order is the numeric order.
//
// Key: 'P' or 'N' (positive or zero, negative), one character for the count of integer digits
// ('A' + n when positive, 'z' - n when negative), then the digits without leading or trailing
// zeros; a negative number's digits are complemented (9 - d) and end in '~', so that a longer
// magnitude sorts first. Equal values have equal keys whatever their scale.
#include "engine/BuiltinSupport.h"

#include "Decimal.h"
#include "SqlError.h"

#include <sqlite3.h>

namespace sqlstandin::builtins {

namespace {

QString sortKey(const Decimal& d) {
    QString t = d.toString();
    bool negative = t.startsWith(u'-');
    if (negative)
        t.remove(0, 1);
    const qsizetype dot = t.indexOf(u'.');
    QString whole = dot < 0 ? t : t.left(dot);
    QString fraction = dot < 0 ? QString() : t.mid(dot + 1);
    while (whole.startsWith(u'0'))
        whole.remove(0, 1);
    while (fraction.endsWith(u'0'))
        fraction.chop(1);
    QString digits = whole + fraction;
    if (digits.isEmpty())
        negative = false;
    if (!negative)
        return u'P' + QChar(char16_t(u'A' + whole.size())) + digits;
    for (QChar& c : digits)
        c = QChar(char16_t(u'9' - (c.unicode() - u'0')));
    return u'N' + QChar(char16_t(u'z' - whole.size())) + digits + u'~';
}

std::optional<Decimal> fromSortKey(QStringView key) {
    if (key.size() < 2 || (key[0] != u'P' && key[0] != u'N'))
        return std::nullopt;
    const bool negative = key[0] == u'N';
    const int whole = negative ? u'z' - key[1].unicode() : key[1].unicode() - u'A';
    QString digits = key.mid(2).toString();
    if (negative) {
        if (!digits.endsWith(u'~'))
            return std::nullopt;
        digits.chop(1);
        for (QChar& c : digits)
            c = QChar(char16_t(u'9' - (c.unicode() - u'0')));
    }
    if (whole < 0 || whole > digits.size())
        return std::nullopt;
    const QString text = (negative ? QStringLiteral("-") : QString()) +
                         (whole == 0 ? QStringLiteral("0") : digits.left(whole)) + u'.' + digits.mid(whole) +
                         u'0';
    return Decimal::parse(text);
}

void fnSortKey(sqlite3_context* c, int, sqlite3_value** argv) {
    const int kind = sqlite3_value_type(argv[0]);
    if (kind == SQLITE_NULL)
        return sqlite3_result_null(c);
    const auto d = kind == SQLITE_BLOB ? std::nullopt : Decimal::fromVariant(storedOf(argv[0]));
    if (!d)
        return sqlite3_result_value(c, argv[0]);
    const QString key = sortKey(*d);
    sqlite3_result_text16(c, key.utf16(), int(key.size() * 2), SQLITE_TRANSIENT);
}

// (key, type): the value of a key in the storage form of the type.
void fnFromKey(sqlite3_context* c, int, sqlite3_value** argv) {
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL)
        return sqlite3_result_null(c);
    const QString key = storedOf(argv[0]).toString();
    const auto type = TypeSpec::parse(storedOf(argv[1]).toString());
    const auto d = fromSortKey(key);
    if (!d || !type)
        return sqlite3_result_value(c, argv[0]);
    const int scale = type->id == TypeId::Decimal ? type->scale : 4;
    setResult(c, SqlValue(*type, QVariant(d->rescaled(scale).toString())));
}

} // namespace

void registerExactKeys(sqlite3* db) {
    sqlite3_create_function_v2(db, "tsql_sort_key", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, fnSortKey,
                               nullptr, nullptr, nullptr);
    sqlite3_create_function_v2(db, "tsql_from_key", 2, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, fnFromKey,
                               nullptr, nullptr, nullptr);
}

} // namespace sqlstandin::builtins
