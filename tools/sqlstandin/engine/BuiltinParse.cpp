// PARSE(text AS type [USING culture]) and TRY_PARSE for the cultures en-US and de-DE: numbers as
// .NET reads them for the type (Number: group separators and a sign; Float: an exponent, no group
// separators; Currency for money: also the currency symbol and parentheses), dates and times in the
// culture's numeric order or with its month and day names, and ISO 8601. The text is brought into
// the form CAST reads, then converted as CAST converts it. A text that does not read is 9819
// (TRY_PARSE: NULL); another culture is refused.
#include "engine/BuiltinParse.h"

#include "Session.h"
#include "SqlError.h"
#include "engine/BuiltinSupport.h"
#include "engine/Compiler.h"

#include <QRegularExpression>
#include <algorithm>
#include <sqlite3.h>

namespace sqlstandin {

namespace {

struct ParseCulture {
    QString name;
    QChar decimal, group;
    QString currency;
    bool dayFirst; // d.M.yyyy rather than M/d/yyyy
    QChar dateSeparator;
    QStringList months;   // full names, January first
    QStringList weekdays; // full names, Monday first
};

const ParseCulture& cultureNamed(const QString& given) {
    static const ParseCulture english{
        QStringLiteral("en-US"),
        u'.',
        u',',
        QStringLiteral("$"),
        false,
        u'/',
        {QStringLiteral("January"), QStringLiteral("February"), QStringLiteral("March"),
         QStringLiteral("April"), QStringLiteral("May"), QStringLiteral("June"), QStringLiteral("July"),
         QStringLiteral("August"), QStringLiteral("September"), QStringLiteral("October"),
         QStringLiteral("November"), QStringLiteral("December")},
        {QStringLiteral("Monday"), QStringLiteral("Tuesday"), QStringLiteral("Wednesday"),
         QStringLiteral("Thursday"), QStringLiteral("Friday"), QStringLiteral("Saturday"),
         QStringLiteral("Sunday")}};
    static const ParseCulture german{
        QStringLiteral("de-DE"),
        u',',
        u'.',
        QStringLiteral("€"),
        true,
        u'.',
        {QStringLiteral("Januar"), QStringLiteral("Februar"), QStringLiteral("März"), QStringLiteral("April"),
         QStringLiteral("Mai"), QStringLiteral("Juni"), QStringLiteral("Juli"), QStringLiteral("August"),
         QStringLiteral("September"), QStringLiteral("Oktober"), QStringLiteral("November"),
         QStringLiteral("Dezember")},
        {QStringLiteral("Montag"), QStringLiteral("Dienstag"), QStringLiteral("Mittwoch"),
         QStringLiteral("Donnerstag"), QStringLiteral("Freitag"), QStringLiteral("Samstag"),
         QStringLiteral("Sonntag")}};
    const QString n = given.trimmed().toLower();
    if (n == u"en-us")
        return english;
    if (n == u"de-de")
        return german;
    throw err::notSupported(QStringLiteral("PARSE with the culture '%1'").arg(given));
}

// A name or its abbreviation (three letters; two for German weekdays), 1-based; 0 when none.
int nameIndex(const QStringList& names, const QString& word) {
    for (int i = 0; i < names.size(); ++i) {
        const QString& full = names[i];
        if (word.compare(full, Qt::CaseInsensitive) == 0 ||
            word.compare(full.left(3), Qt::CaseInsensitive) == 0 ||
            (word.size() == 2 && word.compare(full.left(2), Qt::CaseInsensitive) == 0))
            return i + 1;
    }
    return 0;
}

enum class NumberStyle { Number, Float, Currency };

// The number as CAST reads it ("-1234.5", "1.5E3"), or nullopt.
std::optional<QString> plainNumber(QString t, NumberStyle style, const ParseCulture& c) {
    t = t.trimmed();
    bool negative = false;
    if (style == NumberStyle::Currency) {
        if (t.startsWith(u'(') && t.endsWith(u')')) {
            negative = true;
            t = t.mid(1, t.size() - 2).trimmed();
        }
        if (t.startsWith(u'-') || t.startsWith(u'+')) {
            negative = negative != (t[0] == u'-');
            t = t.mid(1).trimmed();
        }
        if (t.startsWith(c.currency))
            t = t.mid(c.currency.size()).trimmed();
        else if (t.endsWith(c.currency))
            t = t.chopped(c.currency.size()).trimmed();
    }
    if (t.startsWith(u'-') || t.startsWith(u'+')) {
        negative = negative != (t[0] == u'-');
        t = t.mid(1);
    } else if (style != NumberStyle::Float && (t.endsWith(u'-') || t.endsWith(u'+'))) {
        negative = t.endsWith(u'-');
        t.chop(1);
    }
    QString exponent;
    if (style == NumberStyle::Float) {
        static const QRegularExpression e(QStringLiteral("[eE]([+-]?\\d+)$"));
        const auto m = e.match(t);
        if (m.hasMatch()) {
            exponent = QStringLiteral("E") + m.captured(1);
            t.truncate(m.capturedStart());
        }
    }
    const qsizetype point = t.indexOf(c.decimal);
    QString whole = point < 0 ? t : t.left(point);
    const QString fraction = point < 0 ? QString() : t.mid(point + 1);
    if (style != NumberStyle::Float)
        whole.remove(c.group);
    auto digitsOnly = [](const QString& s) {
        return std::all_of(s.begin(), s.end(), [](QChar ch) { return ch >= u'0' && ch <= u'9'; });
    };
    if ((whole.isEmpty() && fraction.isEmpty()) || !digitsOnly(whole) || !digitsOnly(fraction))
        return std::nullopt;
    return (negative ? QStringLiteral("-") : QString()) + (whole.isEmpty() ? QStringLiteral("0") : whole) +
           (fraction.isEmpty() ? QString() : u'.' + fraction) + exponent;
}

int fullYear(const QString& y) {
    const int v = y.toInt();
    return y.size() <= 2 ? (v <= 49 ? 2000 + v : 1900 + v) : v; // .NET's two-digit year limit 2049
}

// The date and time as ISO 8601 text ("2010-12-13T00:00:00.000"), or nullopt.
std::optional<QString> plainDateTime(QString t, const ParseCulture& c) {
    t = t.simplified();
    QTime time(0, 0);
    bool hasTime = false;
    static const QRegularExpression timeAtEnd(QStringLiteral(
        R"((?:^|\s|T)(\d{1,2}):(\d{2})(?::(\d{2})(?:[.,](\d{1,7}))?)?(?:\s*([AaPp])\.?[Mm]\.?)?$)"));
    if (const auto m = timeAtEnd.match(t); m.hasMatch()) {
        int hour = m.captured(1).toInt();
        if (!m.captured(5).isEmpty()) {
            if (c.name != u"en-US" || hour < 1 || hour > 12)
                return std::nullopt;
            hour = hour % 12 + (m.captured(5).compare(u"p", Qt::CaseInsensitive) == 0 ? 12 : 0);
        }
        const int ms = m.captured(4).isEmpty() ? 0 : (m.captured(4) + QStringLiteral("00")).left(3).toInt();
        time = QTime(hour, m.captured(2).toInt(), m.captured(3).toInt(), ms);
        if (!time.isValid())
            return std::nullopt;
        hasTime = true;
        t = t.left(m.capturedStart()).trimmed();
    }
    QDate date = QDate::currentDate(); // a time alone falls on today, as .NET reads it
    int weekday = 0;
    static const QRegularExpression leadingName(QStringLiteral(R"(^(\w+)\s*,?\s+)"),
                                                QRegularExpression::UseUnicodePropertiesOption);
    if (const auto m = leadingName.match(t); m.hasMatch() && nameIndex(c.weekdays, m.captured(1)) > 0) {
        weekday = nameIndex(c.weekdays, m.captured(1));
        t = t.mid(m.capturedEnd()).trimmed();
    }
    if (!t.isEmpty()) {
        static const QRegularExpression iso(QStringLiteral(R"(^(\d{4})-(\d{1,2})-(\d{1,2})$)"));
        const QRegularExpression numeric(QStringLiteral(R"(^(\d{1,2})%1(\d{1,2})%1(\d{4}|\d{2})$)")
                                             .arg(QRegularExpression::escape(QString(c.dateSeparator))));
        static const QRegularExpression dayMonthYear(QStringLiteral(R"(^(\d{1,2})\.?\s+(\w+)\.?\s+(\d{4})$)"),
                                                     QRegularExpression::UseUnicodePropertiesOption);
        static const QRegularExpression monthDayYear(QStringLiteral(R"(^(\w+)\.?\s+(\d{1,2}),?\s+(\d{4})$)"),
                                                     QRegularExpression::UseUnicodePropertiesOption);
        if (const auto m = iso.match(t); m.hasMatch()) {
            date = QDate(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
        } else if (const auto n = numeric.match(t); n.hasMatch()) {
            const int a = n.captured(1).toInt(), b = n.captured(2).toInt();
            date = c.dayFirst ? QDate(fullYear(n.captured(3)), b, a) : QDate(fullYear(n.captured(3)), a, b);
        } else if (const auto d = dayMonthYear.match(t);
                   d.hasMatch() && nameIndex(c.months, d.captured(2)) > 0) {
            date = QDate(d.captured(3).toInt(), nameIndex(c.months, d.captured(2)), d.captured(1).toInt());
        } else if (const auto e = monthDayYear.match(t);
                   e.hasMatch() && !c.dayFirst && nameIndex(c.months, e.captured(1)) > 0) {
            date = QDate(e.captured(3).toInt(), nameIndex(c.months, e.captured(1)), e.captured(2).toInt());
        } else {
            return std::nullopt;
        }
    } else if (!hasTime) {
        return std::nullopt;
    }
    if (!date.isValid() || (weekday && date.dayOfWeek() != weekday))
        return std::nullopt;
    return date.toString(QStringLiteral("yyyy-MM-dd")) + u'T' + time.toString(QStringLiteral("HH:mm:ss.zzz"));
}

SqlError notRead(const QString& text, const TypeSpec& target, const ParseCulture& c) {
    return SqlError(9819, 16,
                    QStringLiteral("Error converting string value '%1' into data type %2 using culture '%3'.")
                        .arg(text, target.toString(), c.name));
}

SqlValue parseValue(const QString& text, const TypeSpec& target, const ParseCulture& c) {
    std::optional<QString> plain;
    if (target.isDateTime()) {
        plain = plainDateTime(text, c);
    } else if (target.id == TypeId::Money || target.id == TypeId::SmallMoney) {
        plain = plainNumber(text, NumberStyle::Currency, c);
    } else if (target.id == TypeId::Float || target.id == TypeId::Real) {
        plain = plainNumber(text, NumberStyle::Float, c);
    } else {
        plain = plainNumber(text, NumberStyle::Number, c);
        if (plain && target.isInteger() && plain->contains(u'.')) {
            // .NET takes a fraction of zeros for an integer type, nothing else
            static const QRegularExpression zeros(QStringLiteral(R"(\.0*$)"));
            if (!zeros.match(*plain).hasMatch())
                plain.reset();
            else
                plain->truncate(plain->indexOf(u'.'));
        }
    }
    if (!plain)
        throw notRead(text, target, c);
    try {
        return convertValue(SqlValue(TypeSpec(TypeId::NVarChar, 4000), QVariant(*plain)), target);
    } catch (const SqlError&) {
        throw notRead(text, target, c); // out of the type's range
    }
}

// tsql_parse(text, target type, culture or NULL, try)
void parseFunction(sqlite3_context* ctx, int, sqlite3_value** a) {
    const bool isTry = sqlite3_value_int(a[3]) != 0;
    try {
        const auto target =
            TypeSpec::parse(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_value_text(a[1]))));
        if (!target)
            throw err::notSupported(QStringLiteral("this PARSE target type"));
        const ParseCulture& c =
            cultureNamed(sqlite3_value_type(a[2]) == SQLITE_NULL
                             ? QStringLiteral("en-US")
                             : QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_value_text(a[2]))));
        if (sqlite3_value_type(a[0]) == SQLITE_NULL) {
            sqlite3_result_null(ctx);
            return;
        }
        const QString text = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_value_text(a[0])));
        try {
            builtins::setResult(ctx, parseValue(text, *target, c));
        } catch (const SqlError& e) {
            if (!isTry || e.message().number != 9819)
                throw;
            sqlite3_result_null(ctx);
        }
    } catch (const SqlError& e) {
        builtins::setError(ctx, e);
    }
}

} // namespace

void registerParseFunction(sqlite3* db) {
    sqlite3_create_function_v2(db, "tsql_parse", 4, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
                               parseFunction, nullptr, nullptr, nullptr);
}

bool parseTargetAllowed(const TypeSpec& t) {
    return t.isNumeric() || t.isDateTime();
}

CompiledExpr Compiler::parseCall(const ast::CastExpr& c, const CompiledExpr& text, const TypeSpec& target,
                                 const Scope& scope) {
    const QString name = c.isTry ? QStringLiteral("try_parse") : QStringLiteral("parse");
    if (!text.type.isString())
        throw SqlError(8116, 16,
                       QStringLiteral("Argument data type %1 is invalid for argument 1 of %2 function.")
                           .arg(text.type.isNull() ? QStringLiteral("NULL") : text.type.toString(), name));
    if (!parseTargetAllowed(target))
        throw err::notSupported(QStringLiteral("%1 to %2").arg(name.toUpper(), target.toString()));
    // Without USING, the session's language: us_english reads as en-US, British as en-GB.
    const QString culture =
        c.style ? expr(*c.style, scope).sql
                : quoteString(FCtx.session().state().language == u"British" ? QStringLiteral("en-GB")
                                                                            : QStringLiteral("en-US"));
    return {QStringLiteral("tsql_parse(%1, %2, %3, %4)")
                .arg(text.sql, quoteString(target.toString()), culture, c.isTry ? u"1" : u"0"),
            target};
}

} // namespace sqlstandin
