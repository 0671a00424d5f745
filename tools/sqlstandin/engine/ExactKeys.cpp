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

#include <charconv>
#include <sqlite3.h>
#include <string>

namespace sqlstandin::builtins {

namespace {

// The key of a decimal text ("-0012.340", no exponent); nullopt beyond the digits a key can count.
std::optional<std::string> sortKey(std::string_view t) {
    bool negative = !t.empty() && t.front() == '-';
    if (!t.empty() && (t.front() == '-' || t.front() == '+'))
        t.remove_prefix(1);
    const std::size_t dot = t.find('.');
    std::string_view whole = t.substr(0, dot);
    std::string_view fraction = dot == std::string_view::npos ? std::string_view() : t.substr(dot + 1);
    while (!whole.empty() && whole.front() == '0')
        whole.remove_prefix(1);
    while (!fraction.empty() && fraction.back() == '0')
        fraction.remove_suffix(1);
    if (whole.size() > 60)
        return std::nullopt;
    std::string digits(whole);
    digits += fraction;
    if (digits.empty())
        negative = false;
    std::string key;
    key.reserve(digits.size() + 3);
    key += negative ? 'N' : 'P';
    key += negative ? char('z' - whole.size()) : char('A' + whole.size());
    if (!negative)
        return key + digits;
    for (const char c : digits)
        key += char('9' - (c - '0'));
    return key + '~';
}

// A real or integer as SQLite holds a decimal of up to 15 digits: its shortest exact text.
std::optional<std::string> numberKey(sqlite3_value* v) {
    char buf[400];
    const auto r =
        sqlite3_value_type(v) == SQLITE_INTEGER
            ? std::to_chars(buf, buf + sizeof buf, sqlite3_int64(sqlite3_value_int64(v)))
            : std::to_chars(buf, buf + sizeof buf, sqlite3_value_double(v), std::chars_format::fixed);
    if (r.ec != std::errc())
        return std::nullopt;
    return sortKey(std::string_view(buf, std::size_t(r.ptr - buf)));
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
    std::optional<std::string> key;
    if (kind == SQLITE_INTEGER || kind == SQLITE_FLOAT)
        key = numberKey(argv[0]);
    else if (kind == SQLITE_TEXT)
        if (const auto d = Decimal::fromVariant(storedOf(argv[0])))
            key = sortKey(d->toString().toStdString());
    if (!key)
        return sqlite3_result_value(c, argv[0]);
    sqlite3_result_text(c, key->data(), int(key->size()), SQLITE_TRANSIENT);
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
