#include "Decimal.h"

#include <QLocale>
#include <algorithm>
#include <cmath>

namespace sqlstandin {

namespace {

using Mag = Decimal::Magnitude;
using u64 = std::uint64_t;
__extension__ typedef unsigned __int128 u128;
constexpr int Limbs = 8;
constexpr int MaxDigits = 76; // of a parsed value; 10^76 * 10^76 still fits the magnitude

bool magIsZero(const Mag& m) {
    return std::all_of(m.w.begin(), m.w.end(), [](u64 x) { return x == 0; });
}

int compareMag(const Mag& a, const Mag& b) {
    for (int i = Limbs - 1; i >= 0; --i)
        if (a.w[i] != b.w[i])
            return a.w[i] < b.w[i] ? -1 : 1;
    return 0;
}

Mag ofU64(u64 v) {
    Mag m;
    m.w[0] = v;
    return m;
}

// a * k + add; the carry out of the top limb is dropped (callers stay within the width).
Mag mulSmall(const Mag& a, u64 k, u64 add = 0) {
    Mag r;
    u128 carry = add;
    for (int i = 0; i < Limbs; ++i) {
        const u128 t = u128(a.w[i]) * k + carry;
        r.w[i] = u64(t);
        carry = t >> 64;
    }
    return r;
}

Mag addMag(const Mag& a, const Mag& b) {
    Mag r;
    u128 carry = 0;
    for (int i = 0; i < Limbs; ++i) {
        const u128 t = u128(a.w[i]) + b.w[i] + carry;
        r.w[i] = u64(t);
        carry = t >> 64;
    }
    return r;
}

// a - b with a >= b.
Mag subMag(const Mag& a, const Mag& b) {
    Mag r;
    u64 borrow = 0;
    for (int i = 0; i < Limbs; ++i) {
        const u128 t = u128(a.w[i]) - b.w[i] - borrow;
        r.w[i] = u64(t);
        borrow = (t >> 64) ? 1 : 0;
    }
    return r;
}

Mag mulMag(const Mag& a, const Mag& b) {
    Mag r;
    for (int i = 0; i < Limbs; ++i) {
        if (a.w[i] == 0)
            continue;
        u128 carry = 0;
        for (int j = 0; i + j < Limbs; ++j) {
            const u128 t = u128(a.w[i]) * b.w[j] + r.w[i + j] + carry;
            r.w[i + j] = u64(t);
            carry = t >> 64;
        }
    }
    return r;
}

// a / d in place; returns the remainder.
u64 divSmall(Mag& a, u64 d) {
    u128 rem = 0;
    for (int i = Limbs - 1; i >= 0; --i) {
        const u128 cur = (rem << 64) | a.w[i];
        a.w[i] = u64(cur / d);
        rem = cur % d;
    }
    return u64(rem);
}

int bitLength(const Mag& m) {
    for (int i = Limbs - 1; i >= 0; --i)
        if (m.w[i])
            return i * 64 + 64 - __builtin_clzll(m.w[i]);
    return 0;
}

bool bitAt(const Mag& m, int bit) {
    return (m.w[bit / 64] >> (bit % 64)) & 1;
}

Mag shiftLeft1(const Mag& m, bool low) {
    Mag r;
    u64 carry = low ? 1 : 0;
    for (int i = 0; i < Limbs; ++i) {
        r.w[i] = (m.w[i] << 1) | carry;
        carry = m.w[i] >> 63;
    }
    return r;
}

// Quotient and remainder by shifting and subtracting, one bit at a time (b != 0).
void divMod(const Mag& a, const Mag& b, Mag* q, Mag* r) {
    if (bitLength(b) <= 64) {
        Mag quotient = a;
        const u64 rem = divSmall(quotient, b.w[0]);
        *q = quotient;
        *r = ofU64(rem);
        return;
    }
    Mag quotient, rem;
    for (int bit = bitLength(a) - 1; bit >= 0; --bit) {
        rem = shiftLeft1(rem, bitAt(a, bit));
        quotient = shiftLeft1(quotient, false);
        if (compareMag(rem, b) >= 0) {
            rem = subMag(rem, b);
            quotient.w[0] |= 1;
        }
    }
    *q = quotient;
    *r = rem;
}

Mag pow10(int k) {
    Mag m = ofU64(1);
    for (; k >= 19; k -= 19)
        m = mulSmall(m, 10000000000000000000ULL);
    for (; k > 0; --k)
        m = mulSmall(m, 10);
    return m;
}

QString digitsOf(Mag m) {
    if (magIsZero(m))
        return QStringLiteral("0");
    QString out;
    while (!magIsZero(m)) {
        const u64 chunk = divSmall(m, 10000000000000000000ULL);
        QString part = QString::number(chunk);
        if (!magIsZero(m))
            part = part.rightJustified(19, u'0');
        out.prepend(part);
    }
    return out;
}

// m / 10^k, rounded half up or cut.
Mag shrink(const Mag& m, int k, bool round) {
    if (k <= 0)
        return m;
    Mag q, r;
    divMod(m, pow10(round ? k - 1 : k), &q, &r);
    if (!round)
        return q;
    const u64 last = divSmall(q, 10);
    return last >= 5 ? addMag(q, ofU64(1)) : q;
}

int digitCount(const Mag& m) {
    return magIsZero(m) ? 1 : int(digitsOf(m).size());
}

} // namespace

int significantDigits(QStringView text) {
    const qsizetype dot = text.indexOf(u'.');
    QStringView whole = dot < 0 ? text : text.left(dot);
    QStringView frac = dot < 0 ? QStringView() : text.mid(dot + 1);
    while (!whole.isEmpty() && (whole.front() < u'1' || whole.front() > u'9'))
        whole = whole.mid(1); // sign, blanks, leading zeros
    while (!frac.isEmpty() && (frac.back() < u'1' || frac.back() > u'9'))
        frac.chop(1); // zeros at the end of the fraction, blanks
    if (whole.isEmpty())
        while (!frac.isEmpty() && frac.front() == u'0')
            frac = frac.mid(1);
    return int(whole.size() + frac.size());
}

std::optional<Decimal> Decimal::parse(QStringView s) {
    while (!s.isEmpty() && s.front().isSpace())
        s = s.mid(1);
    while (!s.isEmpty() && s.back().isSpace())
        s.chop(1);
    Decimal d;
    if (!s.isEmpty() && (s.front() == u'-' || s.front() == u'+')) {
        d.FNegative = s.front() == u'-';
        s = s.mid(1);
    }
    bool seenDot = false;
    int digits = 0, significant = 0;
    for (const QChar c : s) {
        if (c == u'.' && !seenDot) {
            seenDot = true;
            continue;
        }
        if (c < u'0' || c > u'9')
            return std::nullopt;
        ++digits;
        if (seenDot)
            ++d.FScale;
        if (significant == 0 && c == u'0')
            continue;
        if (++significant > MaxDigits)
            return std::nullopt;
        d.FUnits = mulSmall(d.FUnits, 10, u64(c.unicode() - u'0'));
    }
    if (digits == 0)
        return std::nullopt;
    if (d.FScale > MaxDigits)
        d = d.rescaled(MaxDigits);
    if (magIsZero(d.FUnits))
        d.FNegative = false;
    return d;
}

Decimal Decimal::fromInteger(qint64 v) {
    Decimal d;
    d.FNegative = v < 0;
    d.FUnits = ofU64(v < 0 ? u64(0) - u64(v) : u64(v));
    return d;
}

Decimal Decimal::fromUnits(qint64 units, int scale) {
    Decimal d = fromInteger(units);
    d.FScale = scale;
    return d;
}

Decimal Decimal::fromMagnitude(QByteArrayView bytes, int scale, bool negative) {
    Decimal d;
    for (qsizetype i = 0; i < bytes.size() && i < 16; ++i)
        d.FUnits.w[i / 8] |= u64(std::uint8_t(bytes[i])) << (8 * (i % 8));
    d.FScale = scale;
    d.FNegative = negative && !d.isZero();
    return d;
}

std::optional<Decimal> Decimal::fromDouble(double v) {
    if (!std::isfinite(v))
        return std::nullopt;
    if (std::fabs(v) >= 1e77)
        return std::nullopt;
    QString text = QString::number(v, 'f', QLocale::FloatingPointShortest);
    // The shortest form of a tiny number may reach beyond the digits a decimal keeps.
    const qsizetype dot = text.indexOf(u'.');
    if (dot >= 0 && text.size() - dot - 1 > MaxDigits)
        text.truncate(dot + 1 + MaxDigits);
    return parse(text);
}

std::optional<Decimal> Decimal::fromVariant(const QVariant& v) {
    switch (v.typeId()) {
    case QMetaType::LongLong:
    case QMetaType::Int:
    case QMetaType::Bool:
        return fromInteger(v.toLongLong());
    case QMetaType::Double:
    case QMetaType::Float:
        return fromDouble(v.toDouble());
    default: {
        const QString text = v.toString();
        return parse(text.endsWith(WideMark) ? QStringView(text).chopped(1) : QStringView(text));
    }
    }
}

bool Decimal::isZero() const {
    return magIsZero(FUnits);
}

int Decimal::integerDigits() const {
    const int all = digitCount(FUnits);
    return std::max(0, all - FScale);
}

Decimal Decimal::rescaled(int scale, bool round) const {
    Decimal d = *this;
    if (scale > FScale)
        d.FUnits = mulMag(FUnits, pow10(scale - FScale));
    else
        d.FUnits = shrink(FUnits, FScale - scale, round);
    d.FScale = scale;
    if (d.isZero())
        d.FNegative = false;
    return d;
}

bool Decimal::fits(int precision) const {
    return compareMag(FUnits, pow10(precision)) < 0;
}

bool Decimal::fitsMoney(bool small) const {
    const Decimal at4 = rescaled(4);
    const u64 top = small ? 2147483647ULL : 9223372036854775807ULL;
    return compareMag(at4.FUnits, ofU64(top + (at4.FNegative ? 1 : 0))) <= 0;
}

QString Decimal::toString() const {
    QString digits = digitsOf(FUnits);
    if (FScale > 0) {
        if (digits.size() <= FScale)
            digits = digits.rightJustified(FScale + 1, u'0');
        digits.insert(digits.size() - FScale, u'.');
    }
    return FNegative && !isZero() ? u'-' + digits : digits;
}

double Decimal::toDouble() const {
    return toString().toDouble();
}

qint64 Decimal::units() const {
    const u64 m = FUnits.w[0];
    return FNegative ? qint64(u64(0) - m) : qint64(m);
}

QByteArray Decimal::magnitudeBytes(int count) const {
    QByteArray out(count, '\0');
    for (int i = 0; i < count && i < Limbs * 8; ++i)
        out[i] = char((FUnits.w[i / 8] >> (8 * (i % 8))) & 0xFF);
    return out;
}

std::optional<qint64> Decimal::toInteger(bool round) const {
    const Decimal whole = rescaled(0, round);
    const u64 limit = 9223372036854775807ULL + (FNegative ? 1 : 0);
    if (bitLength(whole.FUnits) > 64 || whole.FUnits.w[0] > limit)
        return std::nullopt;
    return whole.units();
}

bool Decimal::survivesDouble() const {
    const auto back = fromDouble(toDouble());
    return back && back->compare(*this) == 0;
}

Decimal Decimal::negated() const {
    Decimal d = *this;
    d.FNegative = !FNegative && !isZero();
    return d;
}

int Decimal::compare(const Decimal& o) const {
    if (FNegative != o.FNegative)
        return FNegative ? -1 : 1;
    const int scale = std::max(FScale, o.FScale);
    const int c =
        compareMag(mulMag(FUnits, pow10(scale - FScale)), mulMag(o.FUnits, pow10(scale - o.FScale)));
    return FNegative ? -c : c;
}

std::optional<Decimal> Decimal::add(const Decimal& a, const Decimal& b, int resultScale) {
    const int scale = std::max(a.FScale, b.FScale);
    const Mag x = mulMag(a.FUnits, pow10(scale - a.FScale));
    const Mag y = mulMag(b.FUnits, pow10(scale - b.FScale));
    Decimal r;
    r.FScale = scale;
    if (a.FNegative == b.FNegative) {
        r.FUnits = addMag(x, y);
        r.FNegative = a.FNegative;
    } else if (compareMag(x, y) >= 0) {
        r.FUnits = subMag(x, y);
        r.FNegative = a.FNegative;
    } else {
        r.FUnits = subMag(y, x);
        r.FNegative = b.FNegative;
    }
    return r.rescaled(resultScale);
}

std::optional<Decimal> Decimal::multiply(const Decimal& a, const Decimal& b, int resultScale) {
    Decimal r;
    r.FUnits = mulMag(a.FUnits, b.FUnits);
    r.FScale = a.FScale + b.FScale;
    r.FNegative = a.FNegative != b.FNegative;
    return r.rescaled(resultScale);
}

std::optional<Decimal> Decimal::divide(const Decimal& a, const Decimal& b, int resultScale) {
    if (b.isZero())
        return std::nullopt;
    // a / b at resultScale: (a.units * 10^(resultScale + b.scale - a.scale)) / b.units.
    const int shift = resultScale + b.FScale - a.FScale;
    const Mag num = shift >= 0 ? mulMag(a.FUnits, pow10(shift)) : a.FUnits;
    const Mag den = shift >= 0 ? b.FUnits : mulMag(b.FUnits, pow10(-shift));
    if (bitLength(num) >= Limbs * 64 - 1 || bitLength(den) >= Limbs * 64 - 1)
        return std::nullopt;
    Decimal r;
    Mag rem;
    divMod(num, den, &r.FUnits, &rem);
    r.FScale = resultScale;
    r.FNegative = (a.FNegative != b.FNegative) && !r.isZero();
    return r;
}

std::optional<Decimal> Decimal::remainder(const Decimal& a, const Decimal& b, int resultScale) {
    if (b.isZero())
        return std::nullopt;
    const int scale = std::max(a.FScale, b.FScale);
    Mag q;
    Decimal r;
    divMod(mulMag(a.FUnits, pow10(scale - a.FScale)), mulMag(b.FUnits, pow10(scale - b.FScale)), &q,
           &r.FUnits);
    r.FScale = scale;
    r.FNegative = a.FNegative && !r.isZero();
    return r.rescaled(resultScale);
}

} // namespace sqlstandin
