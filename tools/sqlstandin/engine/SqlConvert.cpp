// CAST/CONVERT, TRY_CONVERT, assignment and storing: which conversions SQL Server allows, and the
// dispatch to the converters of each target family.
#include "engine/ConvertTargets.h"
#include "engine/SqlTypes.h"
#include "engine/ValueErrors.h"

#include "SqlError.h"

#include <algorithm>

namespace sqlstandin {

namespace {

enum class Family {
    Null,
    Integer,
    Exact,
    Approximate,
    OldDate,
    NewDate,
    Date,
    Time,
    String,
    Lob,
    Binary,
    Guid,
    Variant
};

Family familyOf(TypeId t) {
    switch (t) {
    case TypeId::Null:
        return Family::Null;
    case TypeId::Bit:
    case TypeId::TinyInt:
    case TypeId::SmallInt:
    case TypeId::Int:
    case TypeId::BigInt:
        return Family::Integer;
    case TypeId::Decimal:
    case TypeId::SmallMoney:
    case TypeId::Money:
        return Family::Exact;
    case TypeId::Real:
    case TypeId::Float:
        return Family::Approximate;
    case TypeId::SmallDateTime:
    case TypeId::DateTime:
        return Family::OldDate;
    case TypeId::DateTime2:
        return Family::NewDate;
    case TypeId::Date:
        return Family::Date;
    case TypeId::Time:
        return Family::Time;
    case TypeId::Char:
    case TypeId::VarChar:
    case TypeId::NChar:
    case TypeId::NVarChar:
        return Family::String;
    case TypeId::Text:
    case TypeId::NText:
        return Family::Lob;
    case TypeId::Binary:
    case TypeId::VarBinary:
        return Family::Binary;
    case TypeId::UniqueIdentifier:
        return Family::Guid;
    case TypeId::SqlVariant:
        return Family::Variant;
    }
    return Family::Null;
}

bool isNumber(Family f) {
    return f == Family::Integer || f == Family::Exact || f == Family::Approximate;
}

bool isNewDate(Family f) {
    return f == Family::NewDate || f == Family::Date || f == Family::Time;
}

// Pairs SQL Server refuses even with CAST (error 529).
bool explicitAllowed(Family from, Family to) {
    if (from == to || from == Family::Null || to == Family::Variant || from == Family::Variant)
        return true;
    const auto pair = [&](Family a, Family b) { return (from == a && to == b) || (from == b && to == a); };
    if ((isNewDate(from) && isNumber(to)) || (isNumber(from) && isNewDate(to)))
        return false;
    if (pair(Family::Date, Family::Time))
        return false;
    if (from == Family::Guid || to == Family::Guid)
        return from == Family::String || to == Family::String || from == Family::Binary ||
               to == Family::Binary || from == Family::Lob || to == Family::Lob;
    if (from == Family::Lob || to == Family::Lob)
        return from == Family::String || to == Family::String;
    if (from == Family::Binary)
        return to == Family::String || to == Family::Integer;
    if (to == Family::Binary)
        return from == Family::String || from == Family::Integer;
    return true;
}

// Pairs that need CAST or CONVERT (error 257 when implicit).
bool explicitOnly(Family from, Family to) {
    return (from == Family::String && to == Family::Binary) || (from == Family::OldDate && isNumber(to)) ||
           (from == Family::Variant && to != Family::Variant);
}

SqlValue unwrapVariant(const SqlValue& v) {
    return v.type().id == TypeId::SqlVariant ? SqlValue(v.baseType(), v.value()) : v;
}

bool isConversionFailure(int number) {
    static constexpr int Numbers[] = {245, 241, 242, 295, 8114, 235, 248, 244, 8169, 8115, 220, 8170};
    return std::find(std::begin(Numbers), std::end(Numbers), number) != std::end(Numbers);
}

} // namespace

SqlValue convertValue(const SqlValue& value, const TypeSpec& target, int style) {
    const SqlValue v = unwrapVariant(value);
    const Family from = familyOf(v.type().id);
    const Family to = familyOf(target.id);
    if (to == Family::Null)
        return v;
    if (to == Family::Variant)
        return v.asVariant();
    if (!explicitAllowed(from, to))
        throw valerr::explicitNotAllowed(v.type(), target);
    if (v.isNull())
        return SqlValue::null(target);
    if (from == Family::Null) // a value of unknown type: judge it by its representation
        return convertValue(fromStorage(v.value(), TypeSpec()), target, style);
    switch (to) {
    case Family::Integer:
        return convert::toInteger(v, target);
    case Family::Exact:
        return convert::toExact(v, target);
    case Family::Approximate:
        return convert::toApproximate(v, target);
    case Family::OldDate:
    case Family::NewDate:
    case Family::Date:
    case Family::Time:
        return convert::toDateTime(v, target, style);
    case Family::String:
    case Family::Lob:
        return convert::toText(v, target, style);
    case Family::Binary:
        return convert::toBinary(v, target, style);
    case Family::Guid:
        return convert::toGuid(v, target);
    case Family::Null:
    case Family::Variant:
        break;
    }
    return v;
}

SqlValue tryConvertValue(const SqlValue& v, const TypeSpec& target, int style) {
    try {
        return convertValue(v, target, style);
    } catch (const SqlError& e) {
        if (isConversionFailure(e.message().number))
            return SqlValue::null(target);
        throw;
    }
}

SqlValue assignValue(const SqlValue& v, const TypeSpec& target) {
    const Family from = familyOf(v.type().id);
    const Family to = familyOf(target.id);
    if (to == Family::Variant || to == Family::Null)
        return convertValue(v, target);
    if (!explicitAllowed(from, to))
        throw valerr::operandClash(v.type(), target);
    if (explicitOnly(from, to))
        throw valerr::implicitNotAllowed(v.type(), target);
    return convertValue(v, target);
}

SqlValue storeValue(const SqlValue& v, const TypeSpec& target) {
    const bool sized = (target.isString() || target.isBinary()) && target.length > 0;
    if (!sized)
        return assignValue(v, target);
    // Converted without a length first, so that what does not fit can be seen.
    const SqlValue whole = assignValue(v, TypeSpec(target.id, TypeSpec::Max));
    if (whole.isNull())
        return SqlValue::null(target);
    if (target.isBinary()) {
        const QByteArray b = whole.value().toByteArray();
        if (b.size() > target.length)
            throw valerr::truncated();
        return convertValue(whole, target);
    }
    const QString s = whole.value().toString();
    // Only blanks beyond the length are dropped without complaint.
    const QStringView beyond = QStringView(s).mid(std::min<qsizetype>(s.size(), target.length));
    if (std::any_of(beyond.begin(), beyond.end(), [](QChar c) { return c != u' '; }))
        throw valerr::truncated();
    return SqlValue(target, QVariant(convert::fitText(s, target)));
}

} // namespace sqlstandin
