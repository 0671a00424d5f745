// The numeric built-ins: ABS, ROUND, FLOOR, CEILING, POWER, SQRT, SIGN, RAND, PI, ISNUMERIC.
#include "engine/BuiltinSupport.h"
#include "engine/ExactMath.h"
#include "engine/NumberText.h"
#include "engine/ValueErrors.h"

#include <QRegularExpression>
#include <cmath>
#include <numbers>
#include <random>

namespace sqlstandin::builtins {

namespace {

using Types = std::vector<TypeSpec>;

// Strings and other non-numbers are taken as float, as SQL Server converts them for math.
TypeSpec numericOf(const TypeSpec& t) {
    return t.isNumeric() ? t : TypeSpec(TypeId::Float);
}

// The result of a computation converted to the function's type; an overflow is reported as
// SQL Server reports an expression's.
SqlValue numberResult(double v, const TypeSpec& r) {
    if (std::isnan(v))
        throw valerr::invalidFloatOperation();
    if (std::isinf(v))
        throw valerr::overflow(QStringLiteral("expression"), TypeSpec(TypeId::Float));
    try {
        return convertValue(SqlValue(TypeSpec(TypeId::Float), QVariant(v)), r);
    } catch (const SqlError& e) {
        if (e.message().number == 8115 || e.message().number == 220)
            throw valerr::overflow(QStringLiteral("expression"), r);
        throw;
    }
}

SqlValue fnAbs(const Args& a, const TypeSpec& r) {
    if (a[0].isNull())
        return SqlValue::null(r);
    const SqlValue v = convertValue(a[0], r);
    if (exactmath::handles(r))
        return exactmath::abs(v, r);
    if (r.isInteger()) {
        const qint64 n = v.value().toLongLong();
        return numberResult(std::fabs(double(n)), r);
    }
    return SqlValue(r, QVariant(std::fabs(v.value().toDouble())));
}

SqlValue fnRound(const Args& a, const TypeSpec& r) {
    if (a[0].isNull() || a[1].isNull())
        return SqlValue::null(r);
    const qint64 digits = intOf(a[1]);
    const bool truncate = a.size() > 2 && !a[2].isNull() && intOf(a[2]) != 0;
    if (exactmath::handles(r))
        return exactmath::round(convertValue(a[0], r), digits, truncate, r);
    const double v = convertValue(a[0], numericOf(a[0].type())).value().toDouble();
    const int d = int(std::clamp<qint64>(digits, -40, 40));
    return numberResult(truncate ? numtext::truncateDecimal(v, d) : numtext::roundDecimal(v, d), r);
}

SqlValue fnFloor(const Args& a, const TypeSpec& r) {
    if (!a[0].isNull() && exactmath::handles(r))
        return exactmath::floor(a[0], r);
    return a[0].isNull() ? SqlValue::null(r) : numberResult(std::floor(floatOf(a[0])), r);
}

SqlValue fnCeiling(const Args& a, const TypeSpec& r) {
    if (!a[0].isNull() && exactmath::handles(r))
        return exactmath::ceiling(a[0], r);
    return a[0].isNull() ? SqlValue::null(r) : numberResult(std::ceil(floatOf(a[0])), r);
}

SqlValue fnPower(const Args& a, const TypeSpec& r) {
    if (anyNull(a))
        return SqlValue::null(r);
    const double v = std::pow(floatOf(a[0]), floatOf(a[1]));
    return numberResult(r.isInteger() ? std::trunc(v) : v, r);
}

SqlValue fnSqrt(const Args& a, const TypeSpec& r) {
    if (a[0].isNull())
        return SqlValue::null(r);
    const double v = floatOf(a[0]);
    if (v < 0)
        throw valerr::invalidFloatOperation();
    return SqlValue(r, QVariant(std::sqrt(v)));
}

SqlValue fnSign(const Args& a, const TypeSpec& r) {
    if (a[0].isNull())
        return SqlValue::null(r);
    const double v = floatOf(a[0]);
    return numberResult(v > 0 ? 1.0 : (v < 0 ? -1.0 : 0.0), r);
}

std::mt19937_64& generator() {
    thread_local std::mt19937_64 g{std::random_device{}()};
    return g;
}

SqlValue fnRand(const Args& a, const TypeSpec& r) {
    if (!a.empty() && !a[0].isNull())
        generator().seed(std::uint64_t(intOf(a[0])));
    return SqlValue(r, QVariant(std::uniform_real_distribution<double>(0.0, 1.0)(generator())));
}

SqlValue fnPi(const Args&, const TypeSpec& r) {
    return SqlValue(r, QVariant(std::numbers::pi));
}

// ISNUMERIC says 1 for whatever converts to some numeric type, currency signs and thousands
// separators included.
SqlValue fnIsNumeric(const Args& a, const TypeSpec& r) {
    if (a[0].isNull())
        return SqlValue(r, QVariant(qint64(0)));
    const TypeSpec t = a[0].baseType();
    if (t.isNumeric())
        return SqlValue(r, QVariant(qint64(1)));
    if (!t.isString())
        return SqlValue(r, QVariant(qint64(0)));
    static const QRegularExpression money(
        QStringLiteral("^\\s*[+-]?[$\u00a3\u00a4\u00a5\u20ac]?\\s*[+-]?[0-9,]*\\.?[0-9]*\\s*$"));
    static const QRegularExpression number(
        QStringLiteral("^\\s*[+-]?([0-9]+\\.?[0-9]*|\\.[0-9]+)([eEdD][+-]?[0-9]+)?\\s*$"));
    const QString s = a[0].value().toString();
    const bool numeric = !s.trimmed().isEmpty() && (money.match(s).hasMatch() || number.match(s).hasMatch());
    return SqlValue(r, QVariant(qint64(numeric ? 1 : 0)));
}

// --- result types ---

TypeSpec sameNumeric(const Types& t) {
    const TypeSpec x = numericOf(typeAt(t, 0));
    return x.id == TypeId::Bit ? TypeSpec(TypeId::Int) : x;
}

// ROUND, FLOOR, CEILING, POWER and SIGN widen the small integers to int.
TypeSpec widened(const TypeSpec& x) {
    if (x.id == TypeId::Bit || x.id == TypeId::TinyInt || x.id == TypeId::SmallInt)
        return TypeSpec(TypeId::Int);
    if (x.id == TypeId::SmallMoney)
        return TypeSpec(TypeId::Money);
    if (x.id == TypeId::Real)
        return TypeSpec(TypeId::Float);
    return x;
}

TypeSpec roundType(const Types& t) {
    return widened(numericOf(typeAt(t, 0)));
}

TypeSpec floorType(const Types& t) {
    const TypeSpec x = widened(numericOf(typeAt(t, 0)));
    return x.id == TypeId::Decimal ? TypeSpec(TypeId::Decimal, 0, x.precision, 0) : x;
}

TypeSpec powerType(const Types& t) {
    const TypeSpec x = widened(numericOf(typeAt(t, 0)));
    return x.id == TypeId::Decimal ? TypeSpec(TypeId::Decimal, 0, 38, x.scale) : x;
}

TypeSpec signType(const Types& t) {
    const TypeSpec x = widened(numericOf(typeAt(t, 0)));
    return x.id == TypeId::Decimal ? TypeSpec(TypeId::Decimal, 0, 38, 0) : x;
}

TypeSpec floatType(const Types&) {
    return TypeSpec(TypeId::Float);
}

TypeSpec intType(const Types&) {
    return TypeSpec(TypeId::Int);
}

Entry entry(const char* name, int minArgs, int maxArgs, Eval eval, TypeSpec (*type)(const Types&),
            bool deterministic = true) {
    return Entry{{name, minArgs, maxArgs, false, deterministic, type}, eval};
}

} // namespace

std::vector<Entry> mathFunctions() {
    return {
        entry("abs", 1, 1, fnAbs, sameNumeric),   entry("round", 2, 3, fnRound, roundType),
        entry("floor", 1, 1, fnFloor, floorType), entry("ceiling", 1, 1, fnCeiling, floorType),
        entry("power", 2, 2, fnPower, powerType), entry("sqrt", 1, 1, fnSqrt, floatType),
        entry("sign", 1, 1, fnSign, signType),    entry("rand", 0, 1, fnRand, floatType, false),
        entry("pi", 0, 0, fnPi, floatType),       entry("isnumeric", 1, 1, fnIsNumeric, intType),
    };
}

} // namespace sqlstandin::builtins
