#include "engine/ValueErrors.h"

namespace sqlstandin::valerr {

namespace {

QString operatorName(char op) {
    switch (op) {
    case '+':
        return QStringLiteral("add");
    case '-':
        return QStringLiteral("subtract");
    case '*':
        return QStringLiteral("multiply");
    case '/':
        return QStringLiteral("divide");
    case '%':
        return QStringLiteral("modulo");
    case 'n':
        return QStringLiteral("minus");
    default:
        return QStringLiteral("'%1'").arg(QLatin1Char(op));
    }
}

QString baseName(const TypeSpec& t) {
    const QString s = t.toString();
    const qsizetype open = s.indexOf(u'(');
    return open < 0 ? s : s.left(open);
}

} // namespace

QString typeName(const TypeSpec& t) {
    return t.id == TypeId::Decimal ? QStringLiteral("numeric") : baseName(t);
}

SqlError conversionFailed(const TypeSpec& from, const QString& text, const TypeSpec& to) {
    return SqlError(245, 16,
                    QStringLiteral("Conversion failed when converting the %1 value '%2' to data type %3.")
                        .arg(typeName(from), text, typeName(to)));
}

SqlError dateFromString() {
    return SqlError(
        241, 16, QStringLiteral("Conversion failed when converting date and/or time from character string."));
}

SqlError dateOutOfRange(const TypeSpec& from, const TypeSpec& to) {
    return SqlError(
        242, 16,
        QStringLiteral(
            "The conversion of a %1 data type to a %2 data type resulted in an out-of-range value.")
            .arg(baseName(from), baseName(to)),
        3);
}

SqlError smallDateFromString() {
    return SqlError(
        295, 16,
        QStringLiteral("Conversion failed when converting character string to smalldatetime data type."), 3);
}

SqlError convertToNumeric(const TypeSpec& from, const TypeSpec& to) {
    return SqlError(8114, 16,
                    QStringLiteral("Error converting data type %1 to %2.").arg(typeName(from), typeName(to)),
                    5);
}

SqlError moneyFromString(const TypeSpec& from) {
    const QString kind = from.isUnicode() ? QStringLiteral("nchar") : QStringLiteral("char");
    return SqlError(
        235, 16,
        QStringLiteral("Cannot convert a %1 value to money. The %1 value has incorrect syntax.").arg(kind));
}

SqlError stringOverflowed(const TypeSpec& from, const QString& text, const TypeSpec& to) {
    if (to.id == TypeId::SmallInt || to.id == TypeId::TinyInt)
        return SqlError(
            244, 16,
            QStringLiteral("The conversion of the %1 value '%2' overflowed an %3 column. Use a larger "
                           "integer column.")
                .arg(typeName(from), text,
                     to.id == TypeId::SmallInt ? QStringLiteral("INT2") : QStringLiteral("INT1")));
    return SqlError(248, 16,
                    QStringLiteral("The conversion of the %1 value '%2' overflowed an int column.")
                        .arg(typeName(from), text));
}

SqlError guidFromString() {
    return SqlError(
        8169, 16,
        QStringLiteral("Conversion failed when converting from a character string to uniqueidentifier."), 2);
}

SqlError overflow(const QString& fromName, const TypeSpec& to) {
    return SqlError(8115, 16,
                    QStringLiteral("Arithmetic overflow error converting %1 to data type %2.")
                        .arg(fromName, typeName(to)),
                    2);
}

SqlError overflowValue(const TypeSpec& to, qint64 value) {
    return SqlError(220, 16,
                    QStringLiteral("Arithmetic overflow error for data type %1, value = %2.")
                        .arg(typeName(to))
                        .arg(value),
                    2);
}

SqlError divideByZero() {
    return SqlError(8134, 16, QStringLiteral("Divide by zero error encountered."));
}

SqlError explicitNotAllowed(const TypeSpec& from, const TypeSpec& to) {
    return SqlError(529, 16,
                    QStringLiteral("Explicit conversion from data type %1 to %2 is not allowed.")
                        .arg(baseName(from), baseName(to)),
                    2);
}

SqlError implicitNotAllowed(const TypeSpec& from, const TypeSpec& to) {
    return SqlError(
        257, 16,
        QStringLiteral("Implicit conversion from data type %1 to %2 is not allowed. Use the CONVERT "
                       "function to run this query.")
            .arg(baseName(from), baseName(to)),
        3);
}

SqlError operandClash(const TypeSpec& from, const TypeSpec& to) {
    return SqlError(
        206, 16,
        QStringLiteral("Operand type clash: %1 is incompatible with %2").arg(baseName(from), baseName(to)),
        2);
}

SqlError incompatibleInOperator(const TypeSpec& a, const TypeSpec& b, char op) {
    return SqlError(402, 16,
                    QStringLiteral("The data types %1 and %2 are incompatible in the %3 operator.")
                        .arg(baseName(a), baseName(b), operatorName(op)));
}

SqlError invalidOperand(const TypeSpec& t, char op) {
    return SqlError(8117, 16,
                    QStringLiteral("Operand data type %1 is invalid for %2 operator.")
                        .arg(baseName(t), operatorName(op)));
}

SqlError truncated() {
    return SqlError(8152, 16, QStringLiteral("String or binary data would be truncated."), 14);
}

SqlError invalidFloatOperation() {
    return SqlError(3623, 16, QStringLiteral("An invalid floating point operation occurred."));
}

SqlError invalidStyle(int style, const TypeSpec& from) {
    return SqlError(
        281, 16,
        QStringLiteral("%1 is not a valid style number when converting from %2 to a character string.")
            .arg(style)
            .arg(baseName(from)));
}

SqlError dateAddOverflow(const TypeSpec& t) {
    return SqlError(517, 16,
                    QStringLiteral("Adding a value to a '%1' column caused an overflow.").arg(baseName(t)));
}

SqlError dateDiffOverflow() {
    return SqlError(
        535, 16,
        QStringLiteral("The datediff function resulted in an overflow. The number of dateparts "
                       "separating two date/time instances is too large. Try to use datediff with a "
                       "less precise datepart."),
        0);
}

SqlError unknownDatePart(const QString& part, const QString& function) {
    return SqlError(155, 15, QStringLiteral("'%1' is not a recognized %2 option.").arg(part, function));
}

SqlError invalidArgumentType(const TypeSpec& t, int argument, const QString& function) {
    return SqlError(8116, 16,
                    QStringLiteral("Argument data type %1 is invalid for argument %2 of %3 function.")
                        .arg(baseName(t))
                        .arg(argument)
                        .arg(function));
}

SqlError invalidLength(const QString& function) {
    return SqlError(536, 16,
                    QStringLiteral("Invalid length parameter passed to the %1 function.").arg(function));
}

SqlError guidTooLong(const TypeSpec& to) {
    return SqlError(8170, 16,
                    QStringLiteral("Insufficient result space to convert uniqueidentifier value to %1.")
                        .arg(baseName(to)));
}

} // namespace sqlstandin::valerr
