// SqlValue's accessors and the storage form of values in SQLite.
#include "engine/DateTimeText.h"
#include "engine/SqlTypes.h"

#include "Decimal.h"

#include <algorithm>

namespace sqlstandin {

SqlValue SqlValue::ofString(const QString& s, bool unicode) {
    return SqlValue(TypeSpec(unicode ? TypeId::NVarChar : TypeId::VarChar, std::max<int>(1, int(s.size()))),
                    QVariant(s));
}

qint64 SqlValue::toInt() const {
    return isNull() ? 0 : convertValue(*this, TypeSpec(TypeId::BigInt)).value().toLongLong();
}

double SqlValue::toDouble() const {
    return isNull() ? 0.0 : convertValue(*this, TypeSpec(TypeId::Float)).value().toDouble();
}

QString SqlValue::toText() const {
    if (isNull())
        return QString();
    if (baseType().isString())
        return FValue.toString();
    return convertValue(*this, TypeSpec(TypeId::NVarChar, TypeSpec::Max)).value().toString();
}

bool SqlValue::isTrue() const {
    return !isNull() && convertValue(*this, TypeSpec(TypeId::Bit)).value().toLongLong() != 0;
}

SqlValue SqlValue::asVariant() const {
    if (FType.id == TypeId::SqlVariant)
        return *this;
    SqlValue r(TypeSpec(TypeId::SqlVariant), FValue);
    if (!FType.isNull())
        r.FBase = FType;
    return r;
}

namespace {

// The engine type a stored value of unknown type is taken for.
SqlValue judged(const QVariant& stored) {
    switch (stored.typeId()) {
    case QMetaType::LongLong:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::Bool:
        return SqlValue(TypeSpec(TypeId::BigInt), QVariant(stored.toLongLong()));
    case QMetaType::Double:
    case QMetaType::Float:
        return SqlValue(TypeSpec(TypeId::Float), QVariant(stored.toDouble()));
    case QMetaType::QByteArray: {
        const QByteArray b = stored.toByteArray();
        return SqlValue(TypeSpec(TypeId::VarBinary, std::max<int>(1, int(b.size()))), QVariant(b));
    }
    case QMetaType::QDateTime:
        return SqlValue(TypeSpec(TypeId::DateTime), stored);
    default: {
        const QString text = stored.toString();
        if (text.endsWith(WideMark))
            if (const auto d = Decimal::fromVariant(stored))
                return SqlValue(TypeSpec(TypeId::Decimal, 0, 38, d->scale()), QVariant(d->toString()));
        return SqlValue::ofString(text);
    }
    }
}

bool isIntegerStored(const QVariant& v) {
    const int t = v.typeId();
    return t == QMetaType::LongLong || t == QMetaType::Int || t == QMetaType::ULongLong ||
           t == QMetaType::UInt || t == QMetaType::Bool;
}

bool isNumberStored(const QVariant& v) {
    return isIntegerStored(v) || v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Float;
}

bool isExactFraction(const TypeSpec& t) {
    return t.id == TypeId::Decimal || t.id == TypeId::Money || t.id == TypeId::SmallMoney;
}

} // namespace

SqlValue fromStorage(const QVariant& stored, const TypeSpec& declared) {
    if (stored.isNull())
        return SqlValue::null(declared);
    if (declared.isNull())
        return judged(stored);
    const int storedType = stored.typeId();
    if (declared.isInteger() && isIntegerStored(stored))
        return SqlValue(declared, QVariant(stored.toLongLong()));
    if (isExactFraction(declared) && (isNumberStored(stored) || storedType == QMetaType::QString)) {
        if (const auto d = Decimal::fromVariant(stored))
            return SqlValue(
                declared,
                QVariant(d->rescaled(declared.id == TypeId::Decimal ? declared.scale : 4).toString()));
    }
    if (declared.isNumeric() && !declared.isInteger() && isNumberStored(stored))
        return SqlValue(declared, QVariant(stored.toDouble()));
    if (declared.isDateTime() && storedType == QMetaType::QString) {
        if (const auto d = datetext::fromStorageText(stored.toString()))
            return SqlValue(declared, QVariant(*d));
    }
    if (declared.isDateTime() && storedType == QMetaType::QDateTime)
        return SqlValue(declared, QVariant(stored.toDateTime()));
    if ((declared.isString() || declared.id == TypeId::UniqueIdentifier) && storedType == QMetaType::QString)
        return SqlValue(declared, stored);
    if (declared.isBinary() && storedType == QMetaType::QByteArray)
        return SqlValue(declared, stored);
    if (declared.id == TypeId::SqlVariant)
        return judged(stored).asVariant();
    return convertValue(judged(stored), declared);
}

QVariant toStorage(const SqlValue& v) {
    if (v.isNull())
        return QVariant();
    const TypeSpec t = v.baseType();
    if (t.isInteger())
        return QVariant(v.value().toLongLong());
    if (isExactFraction(t) && v.value().typeId() == QMetaType::QString) {
        // A double holds up to 15 digits exactly; more travel as marked text (see WideMark).
        const QString text = v.value().toString();
        return significantDigits(text) <= DoubleDigits ? QVariant(text.toDouble())
                                                       : QVariant(text + QChar(WideMark));
    }
    if (t.isNumeric())
        return QVariant(v.value().toDouble());
    if (t.isDateTime())
        return QVariant(datetext::toStorageText(v.value().toDateTime()));
    if (t.isBinary())
        return QVariant(v.value().toByteArray());
    if (v.value().typeId() == QMetaType::QByteArray)
        return v.value();
    if (v.value().typeId() == QMetaType::LongLong || v.value().typeId() == QMetaType::Double)
        return v.value();
    return QVariant(v.value().toString());
}

std::optional<QDateTime> parseDateTime(const QString& text, int style) {
    return datetext::parse(text, style);
}

} // namespace sqlstandin
