// The date built-ins: GETDATE and friends, DATEADD, DATEDIFF, DATEPART, DATENAME, YEAR, MONTH, DAY,
// EOMONTH, ISDATE, NEWID.
#include "engine/BuiltinSupport.h"
#include "engine/DateTimeText.h"
#include "engine/ValueErrors.h"

#include "SqlError.h"

#include <QUuid>
#include <cmath>
#include <limits>

namespace sqlstandin::builtins {

namespace {

using Types = std::vector<TypeSpec>;

enum class Part {
    Year,
    Quarter,
    Month,
    DayOfYear,
    Day,
    Week,
    Weekday,
    Hour,
    Minute,
    Second,
    Millisecond,
    Microsecond,
    Nanosecond,
    IsoWeek,
};

struct PartName {
    const char* name;
    Part part;
};

constexpr PartName PartNames[] = {
    {"year", Part::Year},       {"yy", Part::Year},
    {"yyyy", Part::Year},       {"quarter", Part::Quarter},
    {"qq", Part::Quarter},      {"q", Part::Quarter},
    {"month", Part::Month},     {"mm", Part::Month},
    {"m", Part::Month},         {"dayofyear", Part::DayOfYear},
    {"dy", Part::DayOfYear},    {"y", Part::DayOfYear},
    {"day", Part::Day},         {"dd", Part::Day},
    {"d", Part::Day},           {"week", Part::Week},
    {"wk", Part::Week},         {"ww", Part::Week},
    {"weekday", Part::Weekday}, {"dw", Part::Weekday},
    {"w", Part::Weekday},       {"hour", Part::Hour},
    {"hh", Part::Hour},         {"minute", Part::Minute},
    {"mi", Part::Minute},       {"n", Part::Minute},
    {"second", Part::Second},   {"ss", Part::Second},
    {"s", Part::Second},        {"millisecond", Part::Millisecond},
    {"ms", Part::Millisecond},  {"microsecond", Part::Microsecond},
    {"mcs", Part::Microsecond}, {"nanosecond", Part::Nanosecond},
    {"ns", Part::Nanosecond},   {"iso_week", Part::IsoWeek},
    {"isowk", Part::IsoWeek},   {"isoww", Part::IsoWeek},
};

Part partOf(const SqlValue& v, const QString& function) {
    const QString name = v.toText().trimmed();
    for (const PartName& p : PartNames)
        if (name.compare(QLatin1String(p.name), Qt::CaseInsensitive) == 0)
            return p.part;
    throw valerr::unknownDatePart(name, function);
}

bool isTimePart(Part p) {
    return p >= Part::Hour && p <= Part::Nanosecond;
}

SqlError partNotSupported(const SqlValue& partValue, const QString& function, const TypeSpec& t) {
    return SqlError(9810, 16,
                    QStringLiteral("The datepart %1 is not supported by date function %2 for data type %3.")
                        .arg(partValue.toText().trimmed().toLower(), function, valerr::typeName(t)));
}

// DATEADD/DATEPART refuse a time part on date and a date part on time.
void checkPartFits(Part p, const TypeSpec& t, const SqlValue& partValue, const QString& function) {
    if ((t.id == TypeId::Date && isTimePart(p)) || (t.id == TypeId::Time && !isTimePart(p)))
        throw partNotSupported(partValue, function, t);
}

// A date argument: strings and numbers as datetime (strings in the wider datetime2 range).
SqlValue dateArgument(const SqlValue& v, bool wide = false) {
    if (v.baseType().isDateTime())
        return v.type().id == TypeId::SqlVariant ? SqlValue(v.baseType(), v.value()) : v;
    if (v.baseType().isString())
        return convertValue(v, wide ? TypeSpec(TypeId::DateTime2, 0, 7) : TypeSpec(TypeId::DateTime));
    return convertValue(v, TypeSpec(TypeId::DateTime));
}

QDateTime now(bool utc) {
    const QDateTime n = utc ? QDateTime::currentDateTimeUtc() : QDateTime::currentDateTime();
    return datetext::makeDateTime(n.date(), n.time());
}

SqlValue nowValue(bool utc, const TypeSpec& r) {
    return SqlValue(r, QVariant(datetext::fitToType(now(utc), r).value_or(now(utc))));
}

SqlValue fnGetDate(const Args&, const TypeSpec& r) {
    return nowValue(false, r);
}

SqlValue fnGetUtcDate(const Args&, const TypeSpec& r) {
    return nowValue(true, r);
}

qint64 floorDiv(qint64 a, qint64 b) {
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0);
}

SqlValue fnDateAdd(const Args& a, const TypeSpec& r) {
    const Part part = partOf(a[0], QStringLiteral("dateadd"));
    if (a[1].isNull() || a[2].isNull())
        return SqlValue::null(r);
    const SqlValue d = convertValue(dateArgument(a[2]), r);
    checkPartFits(part, r, a[0], QStringLiteral("dateadd"));
    const qint64 n = intOf(a[1]); // a fraction is cut, not rounded
    const QDateTime x = d.value().toDateTime();
    QDateTime y;
    const auto addMs = [&](double ms) {
        if (std::fabs(ms) > 4e14)
            throw valerr::dateAddOverflow(r);
        return x.addMSecs(qint64(ms));
    };
    switch (part) {
    case Part::Year:
        y = std::llabs(n) > 10000 ? QDateTime() : x.addYears(int(n));
        break;
    case Part::Quarter:
        y = std::llabs(n) > 40000 ? QDateTime() : x.addMonths(int(n * 3));
        break;
    case Part::Month:
        y = std::llabs(n) > 120000 ? QDateTime() : x.addMonths(int(n));
        break;
    case Part::DayOfYear:
    case Part::Day:
    case Part::Weekday:
        y = x.addDays(n);
        break;
    case Part::Week:
        y = x.addDays(n * 7);
        break;
    case Part::Hour:
        y = addMs(double(n) * 3600000.0);
        break;
    case Part::Minute:
        y = addMs(double(n) * 60000.0);
        break;
    case Part::Second:
        y = addMs(double(n) * 1000.0);
        break;
    case Part::Millisecond:
        y = addMs(double(n));
        break;
    case Part::Microsecond:
    case Part::Nanosecond:
        if (r.id == TypeId::DateTime || r.id == TypeId::SmallDateTime)
            throw partNotSupported(a[0], QStringLiteral("dateadd"), r);
        // The engine keeps milliseconds: a finer step the type would show is refused.
        if (r.precision > 3 && n % (part == Part::Microsecond ? 1000 : 1000000) != 0)
            throw err::notSupported(QStringLiteral("DATEADD of a %1 that is not a whole number of "
                                                   "milliseconds")
                                        .arg(part == Part::Microsecond ? QStringLiteral("microsecond")
                                                                       : QStringLiteral("nanosecond")));
        y = addMs(std::round(double(n) / (part == Part::Microsecond ? 1e3 : 1e6)));
        break;
    case Part::IsoWeek:
        throw valerr::unknownDatePart(a[0].toText(), QStringLiteral("dateadd"));
    }
    if (r.id == TypeId::Time && y.isValid())
        y = datetext::makeDateTime(QDate(1900, 1, 1), y.time());
    const auto fitted = y.isValid() && y.date().year() >= 1 && y.date().year() <= 9999
                            ? datetext::fitToType(y, r)
                            : std::nullopt;
    if (!fitted)
        throw valerr::dateAddOverflow(r);
    return SqlValue(r, QVariant(*fitted));
}

qint64 msSinceBase(const QDateTime& d) {
    return datetext::baseDate().msecsTo(d);
}

// DATEDIFF counts the boundaries of the part crossed between the two values.
SqlValue dateDiff(const Args& a, const TypeSpec& r, const QString& function) {
    const Part part = partOf(a[0], function);
    if (a[1].isNull() || a[2].isNull())
        return SqlValue::null(r);
    const QDateTime x = dateArgument(a[1], true).value().toDateTime();
    const QDateTime y = dateArgument(a[2], true).value().toDateTime();
    const QDate dx = x.date();
    const QDate dy = y.date();
    const qint64 mx = msSinceBase(x);
    const qint64 my = msSinceBase(y);
    // Days since a Sunday, for week boundaries (1899-12-31 was a Sunday).
    const auto sundays = [](const QDate& d) { return floorDiv(QDate(1899, 12, 31).daysTo(d), 7); };
    double n = 0;
    switch (part) {
    case Part::Year:
        n = dy.year() - dx.year();
        break;
    case Part::Quarter:
        n = (dy.year() * 4 + (dy.month() - 1) / 3) - (dx.year() * 4 + (dx.month() - 1) / 3);
        break;
    case Part::Month:
        n = (dy.year() * 12 + dy.month()) - (dx.year() * 12 + dx.month());
        break;
    case Part::DayOfYear:
    case Part::Day:
    case Part::Weekday:
        n = double(dx.daysTo(dy));
        break;
    case Part::Week:
        n = double(sundays(dy) - sundays(dx));
        break;
    case Part::Hour:
        n = double(floorDiv(my, 3600000) - floorDiv(mx, 3600000));
        break;
    case Part::Minute:
        n = double(floorDiv(my, 60000) - floorDiv(mx, 60000));
        break;
    case Part::Second:
        n = double(floorDiv(my, 1000) - floorDiv(mx, 1000));
        break;
    case Part::Millisecond:
        n = double(my - mx);
        break;
    case Part::Microsecond:
        n = double(my - mx) * 1e3;
        break;
    case Part::Nanosecond:
        n = double(my - mx) * 1e6;
        break;
    case Part::IsoWeek:
        throw valerr::unknownDatePart(a[0].toText(), function);
    }
    const double limit = r.id == TypeId::BigInt ? 9.2e18 : 2147483647.0;
    if (std::fabs(n) > limit)
        throw valerr::dateDiffOverflow();
    return SqlValue(r, QVariant(qint64(n)));
}

SqlValue fnDateDiff(const Args& a, const TypeSpec& r) {
    return dateDiff(a, r, QStringLiteral("datediff"));
}

SqlValue fnDateDiffBig(const Args& a, const TypeSpec& r) {
    return dateDiff(a, r, QStringLiteral("datediff_big"));
}

// Week 1 holds January 1st; a week starts on the session's DATEFIRST day.
int weekOfYear(const QDate& d) {
    const int jan1 = datetext::weekday(QDate(d.year(), 1, 1)) - 1;
    return (d.dayOfYear() - 1 + jan1) / 7 + 1;
}

qint64 partValue(Part part, const QDateTime& v) {
    const QDate d = v.date();
    const QTime t = v.time();
    switch (part) {
    case Part::Year:
        return d.year();
    case Part::Quarter:
        return (d.month() - 1) / 3 + 1;
    case Part::Month:
        return d.month();
    case Part::DayOfYear:
        return d.dayOfYear();
    case Part::Day:
        return d.day();
    case Part::Week:
        return weekOfYear(d);
    case Part::Weekday:
        return datetext::weekday(d);
    case Part::Hour:
        return t.hour();
    case Part::Minute:
        return t.minute();
    case Part::Second:
        return t.second();
    case Part::Millisecond:
        return t.msec();
    case Part::Microsecond:
        return qint64(t.msec()) * 1000;
    case Part::Nanosecond:
        return qint64(t.msec()) * 1000000;
    case Part::IsoWeek:
        return d.weekNumber();
    }
    return 0;
}

SqlValue fnDatePart(const Args& a, const TypeSpec& r) {
    const Part part = partOf(a[0], QStringLiteral("datepart"));
    if (a[1].isNull())
        return SqlValue::null(r);
    const SqlValue d = dateArgument(a[1], true);
    checkPartFits(part, d.type(), a[0], QStringLiteral("datepart"));
    return SqlValue(r, QVariant(partValue(part, d.value().toDateTime())));
}

SqlValue fnDateName(const Args& a, const TypeSpec& r) {
    const Part part = partOf(a[0], QStringLiteral("datename"));
    if (a[1].isNull())
        return SqlValue::null(r);
    const SqlValue d = dateArgument(a[1], true);
    checkPartFits(part, d.type(), a[0], QStringLiteral("datename"));
    const QDateTime v = d.value().toDateTime();
    if (part == Part::Month)
        return SqlValue(r, QVariant(datetext::monthName(v.date().month())));
    if (part == Part::Weekday)
        return SqlValue(r, QVariant(datetext::weekdayName(v.date().dayOfWeek())));
    return SqlValue(r, QVariant(QString::number(partValue(part, v))));
}

template <Part P>
SqlValue fnPartOf(const Args& a, const TypeSpec& r) {
    if (a[0].isNull())
        return SqlValue::null(r);
    return SqlValue(r, QVariant(partValue(P, dateArgument(a[0], true).value().toDateTime())));
}

SqlValue fnEoMonth(const Args& a, const TypeSpec& r) {
    if (anyNull(a))
        return SqlValue::null(r);
    QDate d = dateArgument(a[0], true).value().toDateTime().date();
    if (a.size() > 1)
        d = d.addMonths(int(intOf(a[1])));
    if (!d.isValid() || d.year() < 1 || d.year() > 9999)
        throw valerr::dateAddOverflow(TypeSpec(TypeId::Date));
    return SqlValue(
        r, QVariant(datetext::makeDateTime(QDate(d.year(), d.month(), d.daysInMonth()), QTime(0, 0))));
}

SqlValue fnIsDate(const Args& a, const TypeSpec& r) {
    if (a[0].isNull())
        return SqlValue(r, QVariant(qint64(0)));
    const TypeSpec t = a[0].baseType();
    if (t.isDateTime())
        return SqlValue(r, QVariant(qint64(t.id != TypeId::Time)));
    const auto d = datetext::parse(a[0].toText(), -1);
    const bool ok = d && datetext::fitToType(*d, TypeSpec(TypeId::DateTime)).has_value();
    return SqlValue(r, QVariant(qint64(ok ? 1 : 0)));
}

SqlValue fnNewId(const Args&, const TypeSpec& r) {
    return SqlValue(r, QVariant(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()));
}

// --- result types ---

TypeSpec dateAddType(const Types& t) {
    const TypeSpec d = typeAt(t, 2);
    return d.isDateTime() ? d : TypeSpec(TypeId::DateTime);
}

template <TypeId Id, int Length = 0, int Precision = 0>
TypeSpec fixed(const Types&) {
    return TypeSpec(Id, Length, Precision);
}

Entry entry(const char* name, int minArgs, int maxArgs, Eval eval, TypeSpec (*type)(const Types&),
            bool datePartFirst = false, bool deterministic = true) {
    return Entry{{name, minArgs, maxArgs, datePartFirst, deterministic, type}, eval};
}

} // namespace

std::vector<Entry> dateFunctions() {
    return {
        entry("getdate", 0, 0, fnGetDate, fixed<TypeId::DateTime>, false, false),
        entry("current_timestamp", 0, 0, fnGetDate, fixed<TypeId::DateTime>, false, false),
        entry("getutcdate", 0, 0, fnGetUtcDate, fixed<TypeId::DateTime>, false, false),
        entry("sysdatetime", 0, 0, fnGetDate, fixed<TypeId::DateTime2, 0, 7>, false, false),
        entry("sysutcdatetime", 0, 0, fnGetUtcDate, fixed<TypeId::DateTime2, 0, 7>, false, false),
        entry("dateadd", 3, 3, fnDateAdd, dateAddType, true),
        entry("datediff", 3, 3, fnDateDiff, fixed<TypeId::Int>, true),
        entry("datediff_big", 3, 3, fnDateDiffBig, fixed<TypeId::BigInt>, true),
        entry("datepart", 2, 2, fnDatePart, fixed<TypeId::Int>, true),
        entry("datename", 2, 2, fnDateName, fixed<TypeId::NVarChar, 30>, true),
        entry("year", 1, 1, fnPartOf<Part::Year>, fixed<TypeId::Int>),
        entry("month", 1, 1, fnPartOf<Part::Month>, fixed<TypeId::Int>),
        entry("day", 1, 1, fnPartOf<Part::Day>, fixed<TypeId::Int>),
        entry("eomonth", 1, 2, fnEoMonth, fixed<TypeId::Date>),
        entry("isdate", 1, 1, fnIsDate, fixed<TypeId::Int>),
        entry("newid", 0, 0, fnNewId, fixed<TypeId::UniqueIdentifier>, false, false),
    };
}

} // namespace sqlstandin::builtins
