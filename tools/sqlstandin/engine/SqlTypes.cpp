// Type names, data type precedence and the result types of operators.
#include "engine/SqlTypes.h"
#include "engine/ValueErrors.h"

#include <QStringList>
#include <algorithm>

namespace sqlstandin {

namespace {

struct NamedType {
    const char* name;
    TypeId id;
};

constexpr NamedType Names[] = {
    {"bit", TypeId::Bit},
    {"tinyint", TypeId::TinyInt},
    {"smallint", TypeId::SmallInt},
    {"int", TypeId::Int},
    {"integer", TypeId::Int},
    {"bigint", TypeId::BigInt},
    {"decimal", TypeId::Decimal},
    {"numeric", TypeId::Decimal},
    {"dec", TypeId::Decimal},
    {"smallmoney", TypeId::SmallMoney},
    {"money", TypeId::Money},
    {"real", TypeId::Real},
    {"float", TypeId::Float},
    {"double precision", TypeId::Float},
    {"smalldatetime", TypeId::SmallDateTime},
    {"datetime", TypeId::DateTime},
    {"datetime2", TypeId::DateTime2},
    {"date", TypeId::Date},
    {"time", TypeId::Time},
    {"char", TypeId::Char},
    {"character", TypeId::Char},
    {"varchar", TypeId::VarChar},
    {"text", TypeId::Text},
    {"nchar", TypeId::NChar},
    {"nvarchar", TypeId::NVarChar},
    {"ntext", TypeId::NText},
    {"binary", TypeId::Binary},
    {"varbinary", TypeId::VarBinary},
    {"uniqueidentifier", TypeId::UniqueIdentifier},
    {"sql_variant", TypeId::SqlVariant},
    {"sysname", TypeId::NVarChar},
    {"null", TypeId::Null},
};

const char* canonicalName(TypeId t) {
    switch (t) {
    case TypeId::Null:
        return "null";
    case TypeId::Bit:
        return "bit";
    case TypeId::TinyInt:
        return "tinyint";
    case TypeId::SmallInt:
        return "smallint";
    case TypeId::Int:
        return "int";
    case TypeId::BigInt:
        return "bigint";
    case TypeId::Decimal:
        return "decimal";
    case TypeId::SmallMoney:
        return "smallmoney";
    case TypeId::Money:
        return "money";
    case TypeId::Real:
        return "real";
    case TypeId::Float:
        return "float";
    case TypeId::SmallDateTime:
        return "smalldatetime";
    case TypeId::DateTime:
        return "datetime";
    case TypeId::DateTime2:
        return "datetime2";
    case TypeId::Date:
        return "date";
    case TypeId::Time:
        return "time";
    case TypeId::Char:
        return "char";
    case TypeId::VarChar:
        return "varchar";
    case TypeId::Text:
        return "text";
    case TypeId::NChar:
        return "nchar";
    case TypeId::NVarChar:
        return "nvarchar";
    case TypeId::NText:
        return "ntext";
    case TypeId::Binary:
        return "binary";
    case TypeId::VarBinary:
        return "varbinary";
    case TypeId::UniqueIdentifier:
        return "uniqueidentifier";
    case TypeId::SqlVariant:
        return "sql_variant";
    }
    return "";
}

bool hasLength(TypeId t) {
    return t == TypeId::Char || t == TypeId::VarChar || t == TypeId::NChar || t == TypeId::NVarChar ||
           t == TypeId::Binary || t == TypeId::VarBinary;
}

SqlError invalidSize(int n) {
    return SqlError(1001, 15,
                    QStringLiteral("Line 1: Length or precision specification %1 is invalid.").arg(n));
}

int lengthArgument(TypeId id, const QString& name, const QString& arg) {
    if (arg.compare(u"max", Qt::CaseInsensitive) == 0) {
        if (id == TypeId::Char || id == TypeId::NChar || id == TypeId::Binary)
            throw err::syntaxNear(QStringLiteral("max"));
        return TypeSpec::Max;
    }
    bool ok = false;
    const int n = arg.toInt(&ok);
    if (!ok || n < 1)
        throw invalidSize(ok ? n : 0);
    const int limit = (id == TypeId::NChar || id == TypeId::NVarChar) ? 4000 : 8000;
    if (n > limit)
        throw SqlError(
            131, 15,
            QStringLiteral("The size (%1) given to the type '%2' exceeds the maximum allowed for any data "
                           "type (%3).")
                .arg(n)
                .arg(name)
                .arg(limit));
    return n;
}

int intArgument(const QString& arg) {
    bool ok = false;
    const int n = arg.toInt(&ok);
    if (!ok)
        throw err::syntaxNear(arg);
    return n;
}

TypeSpec decimalSpec(int p, int s) {
    return TypeSpec(TypeId::Decimal, 0, p, s);
}

} // namespace

std::optional<TypeSpec> TypeSpec::fromName(const QString& name, const QStringList& args, bool forCast) {
    const QString lower = name.simplified().toLower();
    const auto* found = std::find_if(std::begin(Names), std::end(Names),
                                     [&](const NamedType& n) { return lower == QLatin1String(n.name); });
    if (found == std::end(Names))
        return std::nullopt;
    TypeSpec t(found->id);
    if (lower == u"sysname")
        return TypeSpec(TypeId::NVarChar, 128);
    if (hasLength(t.id)) {
        if (args.size() > 1)
            throw err::syntaxNear(QStringLiteral(","));
        t.length = args.isEmpty() ? (forCast ? 30 : 1) : lengthArgument(t.id, lower, args[0].trimmed());
        return t;
    }
    switch (t.id) {
    case TypeId::Decimal: {
        t.precision = args.isEmpty() ? 18 : intArgument(args[0].trimmed());
        t.scale = args.size() > 1 ? intArgument(args[1].trimmed()) : 0;
        if (t.precision < 1)
            throw invalidSize(t.precision);
        if (t.precision > 38)
            throw SqlError(
                2750, 16,
                QStringLiteral("Column or parameter #1: Specified column precision %1 is greater than "
                               "the maximum precision of 38.")
                    .arg(t.precision));
        if (t.scale < 0 || t.scale > t.precision)
            throw SqlError(
                2751, 16,
                QStringLiteral("Column or parameter #1: Specified column scale %1 is greater than the "
                               "specified precision of %2.")
                    .arg(t.scale)
                    .arg(t.precision));
        return t;
    }
    case TypeId::Float: {
        const int n = args.isEmpty() ? 53 : intArgument(args[0].trimmed());
        if (n < 1 || n > 53)
            throw SqlError(
                2750, 16,
                QStringLiteral("Column or parameter #1: Specified column precision %1 is greater than "
                               "the maximum precision of 53.")
                    .arg(n));
        return n <= 24 ? TypeSpec(TypeId::Real) : TypeSpec(TypeId::Float);
    }
    case TypeId::DateTime2:
    case TypeId::Time: {
        t.precision = args.isEmpty() ? 7 : intArgument(args[0].trimmed());
        if (t.precision < 0 || t.precision > 7)
            throw SqlError(1002, 16,
                           QStringLiteral("Line 1: Specified scale %1 is invalid.").arg(t.precision));
        return t;
    }
    default:
        if (!args.isEmpty())
            throw err::syntaxNear(QStringLiteral("("));
        return t;
    }
}

std::optional<TypeSpec> TypeSpec::parse(const QString& text) {
    const qsizetype open = text.indexOf(u'(');
    if (open < 0)
        return fromName(text, {}, true);
    if (!text.endsWith(u')'))
        return std::nullopt;
    const QStringList args = text.mid(open + 1, text.size() - open - 2).split(u',');
    try {
        return fromName(text.left(open), args, true);
    } catch (const SqlError&) {
        return std::nullopt;
    }
}

QString TypeSpec::toString() const {
    const QString base = QLatin1String(canonicalName(id));
    if (hasLength(id))
        return QStringLiteral("%1(%2)").arg(base,
                                            length == Max ? QStringLiteral("max") : QString::number(length));
    if (id == TypeId::Decimal)
        return QStringLiteral("decimal(%1,%2)").arg(precision).arg(scale);
    if (id == TypeId::DateTime2 || id == TypeId::Time)
        return QStringLiteral("%1(%2)").arg(base).arg(precision);
    return base;
}

bool TypeSpec::isString() const {
    return id == TypeId::Char || id == TypeId::VarChar || id == TypeId::Text || isUnicode();
}

bool TypeSpec::isUnicode() const {
    return id == TypeId::NChar || id == TypeId::NVarChar || id == TypeId::NText;
}

bool TypeSpec::isExactNumeric() const {
    return isInteger() || id == TypeId::Decimal || id == TypeId::Money || id == TypeId::SmallMoney;
}

bool TypeSpec::isInteger() const {
    return id == TypeId::Bit || id == TypeId::TinyInt || id == TypeId::SmallInt || id == TypeId::Int ||
           id == TypeId::BigInt;
}

bool TypeSpec::isNumeric() const {
    return isExactNumeric() || id == TypeId::Real || id == TypeId::Float;
}

bool TypeSpec::isDateTime() const {
    return id == TypeId::SmallDateTime || id == TypeId::DateTime || id == TypeId::DateTime2 ||
           id == TypeId::Date || id == TypeId::Time;
}

bool TypeSpec::isBinary() const {
    return id == TypeId::Binary || id == TypeId::VarBinary;
}

int typePrecedence(TypeId t) {
    // SQL Server's list, lowest first.
    static constexpr TypeId Order[] = {
        TypeId::Null,       TypeId::Binary,   TypeId::VarBinary,        TypeId::Char,     TypeId::VarChar,
        TypeId::NChar,      TypeId::NVarChar, TypeId::UniqueIdentifier, TypeId::Text,     TypeId::NText,
        TypeId::Bit,        TypeId::TinyInt,  TypeId::SmallInt,         TypeId::Int,      TypeId::BigInt,
        TypeId::SmallMoney, TypeId::Money,    TypeId::Decimal,          TypeId::Real,     TypeId::Float,
        TypeId::Time,       TypeId::Date,     TypeId::SmallDateTime,    TypeId::DateTime, TypeId::DateTime2,
        TypeId::SqlVariant,
    };
    return int(std::find(std::begin(Order), std::end(Order), t) - std::begin(Order));
}

namespace {

// An exact numeric type seen as decimal(p, s), as SQL Server does in decimal arithmetic.
TypeSpec asDecimal(const TypeSpec& t) {
    switch (t.id) {
    case TypeId::Bit:
        return decimalSpec(1, 0);
    case TypeId::TinyInt:
        return decimalSpec(3, 0);
    case TypeId::SmallInt:
        return decimalSpec(5, 0);
    case TypeId::Int:
        return decimalSpec(10, 0);
    case TypeId::BigInt:
        return decimalSpec(19, 0);
    case TypeId::SmallMoney:
        return decimalSpec(10, 4);
    case TypeId::Money:
        return decimalSpec(19, 4);
    default:
        return t;
    }
}

// Precision over 38: keep the integral digits, give up scale but not below 6 (when it was more).
TypeSpec limitDecimal(int p, int s) {
    if (p <= 38)
        return decimalSpec(p, s);
    const int integral = p - s;
    return decimalSpec(38, std::max(std::min(s, 38 - integral), std::min(s, 6)));
}

TypeSpec decimalResult(char op, const TypeSpec& a, const TypeSpec& b) {
    const TypeSpec x = asDecimal(a);
    const TypeSpec y = asDecimal(b);
    const int p1 = x.precision, s1 = x.scale, p2 = y.precision, s2 = y.scale;
    switch (op) {
    case '*':
        return limitDecimal(p1 + p2 + 1, s1 + s2);
    case '/': {
        const int s = std::max(6, s1 + p2 + 1);
        return limitDecimal(p1 - s1 + s2 + s, s);
    }
    case '%': {
        const int s = std::max(s1, s2);
        return limitDecimal(std::min(p1 - s1, p2 - s2) + s, s);
    }
    default: {
        const int s = std::max(s1, s2);
        return limitDecimal(std::max(p1 - s1, p2 - s2) + s + 1, s);
    }
    }
}

bool isOldDateTime(TypeId t) {
    return t == TypeId::DateTime || t == TypeId::SmallDateTime;
}

bool isLob(TypeId t) {
    return t == TypeId::Text || t == TypeId::NText;
}

TypeSpec higher(const TypeSpec& a, const TypeSpec& b) {
    return typePrecedence(b.id) > typePrecedence(a.id) ? b : a;
}

int addLengths(int a, int b, int limit) {
    if (a == TypeSpec::Max || b == TypeSpec::Max)
        return TypeSpec::Max;
    return std::min(a + b, limit);
}

TypeSpec concatenation(const TypeSpec& a, const TypeSpec& b) {
    if (a.isBinary()) {
        const TypeId id =
            a.id == TypeId::Binary && b.id == TypeId::Binary ? TypeId::Binary : TypeId::VarBinary;
        return TypeSpec(id, addLengths(a.length, b.length, 8000));
    }
    const bool unicode = a.isUnicode() || b.isUnicode();
    const bool fixed =
        (a.id == TypeId::Char || a.id == TypeId::NChar) && (b.id == TypeId::Char || b.id == TypeId::NChar);
    const TypeId id =
        unicode ? (fixed ? TypeId::NChar : TypeId::NVarChar) : (fixed ? TypeId::Char : TypeId::VarChar);
    return TypeSpec(id, addLengths(a.length, b.length, unicode ? 4000 : 8000));
}

TypeSpec dateArithmetic(char op, const TypeSpec& a, const TypeSpec& b) {
    const TypeSpec d = a.isDateTime() ? a : b;
    const TypeSpec other = a.isDateTime() ? b : a;
    const bool otherFits = other.isNumeric() || other.isString() || isOldDateTime(other.id);
    if (isOldDateTime(d.id) && otherFits) {
        if (op != '+' && op != '-')
            throw valerr::invalidOperand(d, op);
        return isOldDateTime(other.id) ? higher(d, other) : d;
    }
    if (other.isString() || a.id == b.id)
        throw valerr::invalidOperand(d, op);
    throw valerr::incompatibleInOperator(a, b, op);
}

} // namespace

TypeSpec binaryResultType(char op, const TypeSpec& a, const TypeSpec& b) {
    if (a.isNull() && b.isNull())
        return TypeSpec(TypeId::Int);
    if (a.isNull() || b.isNull())
        return binaryResultType(op, a.isNull() ? b : a, a.isNull() ? b : a);
    if (a.id == TypeId::SqlVariant || b.id == TypeId::SqlVariant)
        throw valerr::invalidOperand(TypeSpec(TypeId::SqlVariant), op);
    if (isLob(a.id) || isLob(b.id)) {
        if (a.id == b.id)
            throw valerr::invalidOperand(a, op);
        throw valerr::incompatibleInOperator(a, b, op);
    }
    if (op == '&' || op == '|' || op == '^') {
        const bool okA = a.isInteger() || a.isBinary();
        const bool okB = b.isInteger() || b.isBinary();
        if (!okA || !okB || (a.isBinary() && b.isBinary()))
            throw valerr::incompatibleInOperator(a, b, op);
        return a.isBinary() ? b : b.isBinary() ? a : higher(a, b);
    }
    if (a.isDateTime() || b.isDateTime())
        return dateArithmetic(op, a, b);
    const bool strA = a.isString() || a.isBinary();
    const bool strB = b.isString() || b.isBinary();
    if (strA && strB) {
        if (a.isBinary() != b.isBinary() && (a.isBinary() ? b : a).isString()) {
            // varchar + varbinary: the string is converted to binary only explicitly.
            throw valerr::implicitNotAllowed(a.isBinary() ? b : a, a.isBinary() ? a : b);
        }
        if (op != '+')
            throw valerr::invalidOperand(higher(a, b), op);
        return concatenation(a, b);
    }
    if (a.id == TypeId::UniqueIdentifier || b.id == TypeId::UniqueIdentifier) {
        if (strA || strB)
            throw valerr::invalidOperand(TypeSpec(TypeId::UniqueIdentifier), op);
        throw valerr::incompatibleInOperator(a, b, op);
    }
    // A string or binary operand takes the numeric type of the other.
    const TypeSpec x = strA ? b : a;
    const TypeSpec y = strB ? a : b;
    if (x.id == TypeId::Float || y.id == TypeId::Float || x.id == TypeId::Real || y.id == TypeId::Real) {
        if (op == '%') {
            if (x.id == y.id)
                throw valerr::invalidOperand(x, op);
            throw valerr::incompatibleInOperator(a, b, op);
        }
        return (x.id == TypeId::Float || y.id == TypeId::Float) ? TypeSpec(TypeId::Float)
                                                                : TypeSpec(TypeId::Real);
    }
    if (x.id == TypeId::Decimal || y.id == TypeId::Decimal)
        return decimalResult(op, x, y);
    if (x.id == TypeId::Bit && y.id == TypeId::Bit)
        throw valerr::invalidOperand(x, op);
    return higher(x, y);
}

TypeSpec commonType(const TypeSpec& a, const TypeSpec& b) {
    if (a.isNull())
        return b;
    if (b.isNull())
        return a;
    if ((a.isString() && b.isString()) || (a.isBinary() && b.isBinary())) {
        TypeSpec r = higher(a, b);
        if (isLob(r.id))
            return r;
        if (r.id == TypeId::Char && (a.id == TypeId::VarChar || b.id == TypeId::VarChar))
            r.id = TypeId::VarChar;
        if (r.id == TypeId::NChar && (a.id == TypeId::VarChar || b.id == TypeId::VarChar ||
                                      a.id == TypeId::NVarChar || b.id == TypeId::NVarChar))
            r.id = TypeId::NVarChar;
        if (r.id == TypeId::Binary && (a.id == TypeId::VarBinary || b.id == TypeId::VarBinary))
            r.id = TypeId::VarBinary;
        r.length = (a.length == TypeSpec::Max || b.length == TypeSpec::Max) ? TypeSpec::Max
                                                                            : std::max(a.length, b.length);
        return r;
    }
    const TypeSpec r = higher(a, b);
    if (r.id == TypeId::Decimal && a.isExactNumeric() && b.isExactNumeric()) {
        const TypeSpec x = asDecimal(a);
        const TypeSpec y = asDecimal(b);
        const int s = std::max(x.scale, y.scale);
        return limitDecimal(std::max(x.precision - x.scale, y.precision - y.scale) + s, s);
    }
    if ((r.id == TypeId::DateTime2 || r.id == TypeId::Time) && a.id == b.id)
        return TypeSpec(r.id, 0, std::max(a.precision, b.precision));
    return r;
}

} // namespace sqlstandin
