#include "engine/ExactMath.h"

#include "engine/ConvertTargets.h"
#include "engine/ValueErrors.h"

#include "SqlError.h"

namespace sqlstandin::exactmath {

namespace {

int scaleOf(const TypeSpec& t) {
    return t.id == TypeId::Decimal ? t.scale : 4;
}

SqlValue resultOf(const std::optional<Decimal>& d, const TypeSpec& r) {
    const std::optional<Decimal> x = d ? std::optional(d->rescaled(scaleOf(r))) : std::nullopt;
    const bool fits =
        x && (r.id == TypeId::Decimal ? x->fits(r.precision) : x->fitsMoney(r.id == TypeId::SmallMoney));
    if (!fits)
        throw valerr::overflow(QStringLiteral("expression"), r);
    return SqlValue(r, QVariant(x->toString()));
}

Decimal powerOfTen(int k) {
    return *Decimal::parse(QStringLiteral("1") + QString(k, u'0'));
}

// The value without its fraction, towards minus (floor) or plus infinity.
Decimal whole(const Decimal& d, bool up) {
    const Decimal cut = d.rescaled(0, false);
    if (cut.compare(d) == 0)
        return cut;
    const bool away = up ? !d.isNegative() : d.isNegative();
    return away ? *Decimal::add(cut, Decimal::fromInteger(up ? 1 : -1), 0) : cut;
}

} // namespace

bool handles(const TypeSpec& t) {
    return t.id == TypeId::Decimal || t.id == TypeId::Money || t.id == TypeId::SmallMoney;
}

SqlValue abs(const SqlValue& v, const TypeSpec& result) {
    const Decimal d = convert::exactOf(v);
    return resultOf(d.isNegative() ? d.negated() : d, result);
}

SqlValue round(const SqlValue& v, qint64 digits, bool truncate, const TypeSpec& result) {
    const Decimal d = convert::exactOf(v);
    if (digits >= d.scale())
        return resultOf(d, result);
    if (digits >= 0)
        return resultOf(d.rescaled(int(digits), !truncate), result);
    const int k = int(-digits);
    if (k > d.integerDigits())
        return resultOf(Decimal::fromInteger(0), result);
    // Shifted right by k places, rounded (or cut) to a whole number, shifted back.
    const Decimal ten = powerOfTen(k);
    const auto shifted = Decimal::divide(d, ten, 1);
    if (!shifted)
        throw valerr::overflow(QStringLiteral("expression"), result);
    return resultOf(Decimal::multiply(shifted->rescaled(0, !truncate), ten, 0), result);
}

SqlValue floor(const SqlValue& v, const TypeSpec& result) {
    return resultOf(whole(convert::exactOf(v), false), result);
}

SqlValue ceiling(const SqlValue& v, const TypeSpec& result) {
    return resultOf(whole(convert::exactOf(v), true), result);
}

} // namespace sqlstandin::exactmath
