// The string built-ins: LEN, LEFT, SUBSTRING, CHARINDEX, REPLACE, STUFF, QUOTENAME, CONCAT...
#include "engine/BuiltinSupport.h"
#include "engine/ConvertTargets.h"
#include "engine/NumberText.h"
#include "engine/ValueErrors.h"

#include <QStringDecoder>
#include <QStringEncoder>
#include <cmath>

namespace sqlstandin::builtins {

namespace {

using Types = std::vector<TypeSpec>;

bool isMaxString(const TypeSpec& t) {
    return t.length == TypeSpec::Max || t.id == TypeId::Text || t.id == TypeId::NText;
}

TypeSpec intOrBigint(const TypeSpec& t) {
    return TypeSpec(isMaxString(t) ? TypeId::BigInt : TypeId::Int);
}

QStringView rightTrimmed(QStringView s) {
    while (!s.isEmpty() && s.back() == u' ')
        s.chop(1);
    return s;
}

QStringView leftTrimmed(QStringView s) {
    while (!s.isEmpty() && s.front() == u' ')
        s = s.mid(1);
    return s;
}

SqlValue nullOf(const TypeSpec& t) {
    return SqlValue::null(t);
}

// Windows-1252, the code page of the default collation, for CHAR and ASCII.
QString fromCodePage(int code) {
    const char byte = char(code);
    QStringDecoder decode("windows-1252");
    const QString s = decode.isValid() ? decode(QByteArray(1, byte)) : QString(QChar(code));
    return s.isEmpty() ? QString(QChar(code)) : s;
}

int toCodePage(QChar c) {
    if (c.unicode() < 128)
        return c.unicode();
    QStringEncoder encode("windows-1252");
    const QByteArray b = encode.isValid() ? QByteArray(encode(QString(c))) : QByteArray();
    return b.size() == 1 && !encode.hasError() ? quint8(b[0]) : (c.unicode() < 256 ? c.unicode() : '?');
}

int dataLength(const SqlValue& v) {
    const TypeSpec t = v.baseType();
    if (t.isString())
        return int(v.value().toString().size()) * (t.isUnicode() ? 2 : 1);
    if (t.isBinary())
        return int(v.value().toByteArray().size());
    switch (t.id) {
    case TypeId::Bit:
    case TypeId::TinyInt:
        return 1;
    case TypeId::SmallInt:
        return 2;
    case TypeId::Int:
    case TypeId::SmallMoney:
    case TypeId::Real:
    case TypeId::SmallDateTime:
        return 4;
    case TypeId::Decimal:
        return t.precision <= 9 ? 5 : t.precision <= 19 ? 9 : t.precision <= 28 ? 13 : 17;
    case TypeId::Date:
        return 3;
    case TypeId::Time:
        return t.precision <= 2 ? 3 : t.precision <= 4 ? 4 : 5;
    case TypeId::DateTime2:
        return t.precision <= 2 ? 6 : t.precision <= 4 ? 7 : 8;
    case TypeId::UniqueIdentifier:
        return 16;
    default:
        return 8;
    }
}

SqlValue fnLen(const Args& a, const TypeSpec& r) {
    if (a[0].isNull())
        return nullOf(r);
    return SqlValue(r, QVariant(qint64(rightTrimmed(textOf(a[0])).size())));
}

SqlValue fnDataLength(const Args& a, const TypeSpec& r) {
    if (a[0].isNull())
        return nullOf(r);
    return SqlValue(r, QVariant(qint64(dataLength(a[0]))));
}

// LEFT/RIGHT/SUBSTRING on binary work on bytes, on anything else on characters.
SqlValue slice(const SqlValue& v, qint64 from, qint64 count, const TypeSpec& r) {
    from = std::max<qint64>(from, 0);
    count = std::max<qint64>(count, 0);
    if (v.baseType().isBinary())
        return SqlValue(r, QVariant(v.value().toByteArray().mid(from, count)));
    return SqlValue(r, QVariant(textOf(v).mid(from, count)));
}

qint64 sizeOf(const SqlValue& v) {
    return v.baseType().isBinary() ? v.value().toByteArray().size() : textOf(v).size();
}

SqlValue fnLeft(const Args& a, const TypeSpec& r) {
    if (anyNull(a))
        return nullOf(r);
    const qint64 n = intOf(a[1]);
    if (n < 0)
        throw valerr::invalidLength(QStringLiteral("left"));
    return slice(a[0], 0, n, r);
}

SqlValue fnRight(const Args& a, const TypeSpec& r) {
    if (anyNull(a))
        return nullOf(r);
    const qint64 n = intOf(a[1]);
    if (n < 0)
        throw valerr::invalidLength(QStringLiteral("right"));
    const qint64 size = sizeOf(a[0]);
    return slice(a[0], std::max<qint64>(0, size - n), n, r);
}

SqlValue fnSubstring(const Args& a, const TypeSpec& r) {
    if (anyNull(a))
        return nullOf(r);
    const qint64 start = intOf(a[1]);
    const qint64 length = intOf(a[2]);
    if (length < 0)
        throw valerr::invalidLength(QStringLiteral("substring"));
    // Characters start .. start+length-1, of which only those from 1 on exist.
    const qint64 first = std::max<qint64>(start, 1);
    const qint64 end = start + length;
    return slice(a[0], first - 1, end - first, r);
}

SqlValue fnCharIndex(const Args& a, const TypeSpec& r) {
    if (a[0].isNull() || a[1].isNull() || (a.size() > 2 && a[2].isNull()))
        return nullOf(r);
    const QString find = textOf(a[0]);
    const QString in = textOf(a[1]);
    const qint64 start = a.size() > 2 ? std::max<qint64>(1, intOf(a[2])) : 1;
    if (find.isEmpty() || start > in.size())
        return SqlValue(r, QVariant(qint64(0)));
    return SqlValue(r, QVariant(qint64(in.indexOf(find, start - 1, Qt::CaseInsensitive) + 1)));
}

SqlValue fnPatIndex(const Args& a, const TypeSpec& r) {
    if (anyNull(a))
        return nullOf(r);
    QString pattern = textOf(a[0]);
    const QString in = textOf(a[1]);
    const bool unicode = a[1].baseType().isUnicode() || a[0].baseType().isUnicode();
    // A leading % lets the match start anywhere; without it only at the first character.
    const bool anywhere = pattern.startsWith(u'%');
    if (anywhere)
        pattern.remove(0, 1);
    if (pattern.isEmpty())
        return SqlValue(r, QVariant(qint64(1)));
    for (qsizetype i = 0; i <= (anywhere ? in.size() - 1 : 0); ++i) {
        if (likeMatch(in.mid(i), pattern, QChar(), unicode))
            return SqlValue(r, QVariant(qint64(i + 1)));
    }
    return SqlValue(r, QVariant(qint64(0)));
}

SqlValue fnReplace(const Args& a, const TypeSpec& r) {
    if (anyNull(a))
        return nullOf(r);
    QString s = textOf(a[0]);
    const QString find = textOf(a[1]);
    if (!find.isEmpty())
        s.replace(find, textOf(a[2]), Qt::CaseInsensitive);
    return textResult(s, r);
}

SqlValue fnLTrim(const Args& a, const TypeSpec& r) {
    if (a[0].isNull())
        return nullOf(r);
    return textResult(leftTrimmed(textOf(a[0])).toString(), r);
}

SqlValue fnRTrim(const Args& a, const TypeSpec& r) {
    if (a[0].isNull())
        return nullOf(r);
    return textResult(rightTrimmed(textOf(a[0])).toString(), r);
}

// TRIM(s) or, for TRIM(chars FROM s), TRIM(s, chars).
SqlValue fnTrim(const Args& a, const TypeSpec& r) {
    if (anyNull(a))
        return nullOf(r);
    const QString s = textOf(a[0]);
    const QString chars = a.size() > 1 ? textOf(a[1]) : QStringLiteral(" ");
    qsizetype from = 0;
    qsizetype to = s.size();
    while (from < to && chars.contains(s[from]))
        ++from;
    while (to > from && chars.contains(s[to - 1]))
        --to;
    return textResult(s.mid(from, to - from), r);
}

SqlValue fnUpper(const Args& a, const TypeSpec& r) {
    return a[0].isNull() ? nullOf(r) : textResult(textOf(a[0]).toUpper(), r);
}

SqlValue fnLower(const Args& a, const TypeSpec& r) {
    return a[0].isNull() ? nullOf(r) : textResult(textOf(a[0]).toLower(), r);
}

SqlValue fnSpace(const Args& a, const TypeSpec& r) {
    if (a[0].isNull())
        return nullOf(r);
    const qint64 n = intOf(a[0]);
    if (n < 0)
        return nullOf(r);
    return textResult(QString(int(std::min<qint64>(n, 8000)), u' '), r);
}

SqlValue fnReplicate(const Args& a, const TypeSpec& r) {
    if (anyNull(a))
        return nullOf(r);
    const qint64 n = intOf(a[1]);
    if (n < 0)
        return nullOf(r);
    const QString s = textOf(a[0]);
    if (s.isEmpty())
        return textResult(QString(), r);
    // (max) results are bounded by memory here, not by SQL Server's 2 GB.
    constexpr qint64 MaxChars = qint64(1) << 26;
    if (r.length <= 0 && n * s.size() > MaxChars)
        throw err::notSupported(QStringLiteral("string results over 64 M characters"));
    const qint64 limit = r.length > 0 ? r.length : MaxChars;
    return textResult(s.repeated(qsizetype(std::min<qint64>(n, limit / s.size() + 1))), r);
}

SqlValue fnReverse(const Args& a, const TypeSpec& r) {
    if (a[0].isNull())
        return nullOf(r);
    QString s = textOf(a[0]);
    std::reverse(s.begin(), s.end());
    return textResult(s, r);
}

SqlValue fnStuff(const Args& a, const TypeSpec& r) {
    if (a[0].isNull() || a[1].isNull() || a[2].isNull())
        return nullOf(r);
    const QString s = textOf(a[0]);
    const qint64 start = intOf(a[1]);
    const qint64 length = intOf(a[2]);
    if (start < 1 || start > s.size() || length < 0)
        return nullOf(r);
    const QString insert = a[3].isNull() ? QString() : textOf(a[3]);
    return textResult(s.left(start - 1) + insert + s.mid(std::min<qint64>(s.size(), start - 1 + length)), r);
}

SqlValue fnStr(const Args& a, const TypeSpec& r) {
    if (anyNull(a))
        return nullOf(r);
    const double v = floatOf(a[0]);
    const qint64 length = a.size() > 1 ? intOf(a[1]) : 10;
    qint64 decimals = a.size() > 2 ? std::min<qint64>(intOf(a[2]), 16) : 0;
    if (length < 1 || length > 8000 || decimals < 0)
        return nullOf(r);
    // The integral part must fit; decimals give way to it.
    const QString whole = numtext::formatDecimal(v, 0);
    if (whole.size() > length)
        return textResult(QString(int(length), u'*'), r);
    decimals = std::min<qint64>(decimals, std::max<qint64>(0, length - whole.size() - 1));
    QString s = numtext::formatDecimal(v, int(decimals));
    if (s.size() > length) // rounding added a digit
        return textResult(QString(int(length), u'*'), r);
    return textResult(s.rightJustified(int(length), u' '), r);
}

SqlValue fnChar(const Args& a, const TypeSpec& r) {
    if (a[0].isNull())
        return nullOf(r);
    const qint64 n = intOf(a[0]);
    return n < 0 || n > 255 ? nullOf(r) : SqlValue(r, QVariant(fromCodePage(int(n))));
}

SqlValue fnNChar(const Args& a, const TypeSpec& r) {
    if (a[0].isNull())
        return nullOf(r);
    const qint64 n = intOf(a[0]);
    return n < 0 || n > 0xffff ? nullOf(r) : SqlValue(r, QVariant(QString(QChar(char16_t(n)))));
}

SqlValue fnAscii(const Args& a, const TypeSpec& r) {
    const QString s = a[0].isNull() ? QString() : textOf(a[0]);
    return s.isEmpty() ? nullOf(r) : SqlValue(r, QVariant(qint64(toCodePage(s[0]))));
}

SqlValue fnUnicode(const Args& a, const TypeSpec& r) {
    const QString s = a[0].isNull() ? QString() : textOf(a[0]);
    return s.isEmpty() ? nullOf(r) : SqlValue(r, QVariant(qint64(s[0].unicode())));
}

SqlValue fnQuoteName(const Args& a, const TypeSpec& r) {
    if (anyNull(a))
        return nullOf(r);
    const QString s = textOf(a[0]);
    const QString q = a.size() > 1 ? textOf(a[1]) : QStringLiteral("[");
    if (s.size() > 128 || q.size() != 1)
        return nullOf(r);
    static const QString Open = QStringLiteral("[]\"'()<>{}`");
    static const QString Pair = QStringLiteral("[][]\"\"''()()<><>{}{}``");
    const qsizetype i = Open.indexOf(q[0]);
    if (i < 0)
        return nullOf(r);
    const QChar open = Pair[i * 2];
    const QChar close = Pair[i * 2 + 1];
    return textResult(open + QString(s).replace(close, QString(2, close)) + close, r);
}

SqlValue fnConcat(const Args& a, const TypeSpec& r) {
    QString s;
    for (const SqlValue& v : a)
        s += v.isNull() ? QString() : textOf(v);
    return textResult(s, r);
}

// NULL arguments are left out with their separator; a NULL separator counts as ''.
SqlValue fnConcatWs(const Args& a, const TypeSpec& r) {
    const QString separator = a[0].isNull() ? QString() : textOf(a[0]);
    QStringList parts;
    for (std::size_t i = 1; i < a.size(); ++i)
        if (!a[i].isNull())
            parts << textOf(a[i]);
    return textResult(parts.join(separator), r);
}

// --- result types ---

TypeSpec varyingOfFirst(const Types& t) {
    return varyingOf(typeAt(t, 0));
}

TypeSpec longOfFirst(const Types& t) {
    return longStringOf(typeAt(t, 0));
}

TypeSpec intOfFirst(const Types& t) {
    return intOrBigint(typeAt(t, 0));
}

TypeSpec intOfSecond(const Types& t) {
    return intOrBigint(typeAt(t, 1));
}

TypeSpec concatType(const Types& types) {
    bool unicode = false;
    bool max = false;
    int length = 0;
    for (const TypeSpec& t : types) {
        unicode = unicode || t.isUnicode();
        max = max || isMaxString(t);
        length += t.isString() || t.isBinary() ? t.length : (t.isInteger() ? 12 : 30);
    }
    const int limit = unicode ? 4000 : 8000;
    return TypeSpec(unicode ? TypeId::NVarChar : TypeId::VarChar,
                    max || length > limit ? TypeSpec::Max : length);
}

TypeSpec concatWsType(const Types& types) {
    Types joined(types.begin() + 1, types.end());
    for (std::size_t i = 2; i < types.size(); ++i)
        joined.push_back(types[0]); // a separator between each two arguments
    return concatType(joined);
}

Entry entry(const char* name, int minArgs, int maxArgs, Eval eval, TypeSpec (*type)(const Types&)) {
    return Entry{{name, minArgs, maxArgs, false, true, type}, eval};
}

template <TypeId Id, int Length = 0>
TypeSpec fixed(const Types&) {
    return TypeSpec(Id, Length);
}

} // namespace

std::vector<Entry> textFunctions() {
    return {
        entry("len", 1, 1, fnLen, intOfFirst),
        entry("datalength", 1, 1, fnDataLength, intOfFirst),
        entry("left", 2, 2, fnLeft, varyingOfFirst),
        entry("right", 2, 2, fnRight, varyingOfFirst),
        entry("substring", 3, 3, fnSubstring, varyingOfFirst),
        entry("charindex", 2, 3, fnCharIndex, intOfSecond),
        entry("patindex", 2, 2, fnPatIndex, intOfSecond),
        entry("replace", 3, 3, fnReplace, longOfFirst),
        entry("ltrim", 1, 1, fnLTrim, varyingOfFirst),
        entry("rtrim", 1, 1, fnRTrim, varyingOfFirst),
        entry("trim", 1, 2, fnTrim, varyingOfFirst),
        entry("upper", 1, 1, fnUpper, varyingOfFirst),
        entry("lower", 1, 1, fnLower, varyingOfFirst),
        entry("space", 1, 1, fnSpace, fixed<TypeId::VarChar, 8000>),
        entry("replicate", 2, 2, fnReplicate, longOfFirst),
        entry("reverse", 1, 1, fnReverse, varyingOfFirst),
        entry("stuff", 4, 4, fnStuff, longOfFirst),
        entry("str", 1, 3, fnStr, fixed<TypeId::VarChar, 8000>),
        entry("char", 1, 1, fnChar, fixed<TypeId::Char, 1>),
        entry("nchar", 1, 1, fnNChar, fixed<TypeId::NChar, 1>),
        entry("ascii", 1, 1, fnAscii, fixed<TypeId::Int>),
        entry("unicode", 1, 1, fnUnicode, fixed<TypeId::Int>),
        entry("quotename", 1, 2, fnQuoteName, fixed<TypeId::NVarChar, 258>),
        entry("concat", 2, 254, fnConcat, concatType),
        entry("concat_ws", 3, 254, fnConcatWs, concatWsType),
    };
}

} // namespace sqlstandin::builtins
