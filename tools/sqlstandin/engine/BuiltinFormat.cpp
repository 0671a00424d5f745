// FORMAT(value, format [, culture]) for the common patterns: the numeric standard formats N, F and D
// with a precision, numeric custom patterns of 0, # and the group and decimal separators,
// the date standard format d and date/time custom patterns (yyyy, MM, dd, HH, hh, mm, ss, fff,
// tt, month and day names), in the cultures en-US (the default) and de-DE. Every other pattern or
// culture is refused rather than formatted differently; a NULL value gives NULL.
#include "SqlError.h"
#include "engine/BuiltinSupport.h"

#include <QDateTime>
#include <QRegularExpression>

namespace sqlstandin::builtins {

namespace {

struct Culture {
    QChar decimal;
    QChar group;
    QString shortDate;   // the standard format d as a custom pattern
    QChar dateSeparator; // what '/' stands for
    bool englishNames;
};

Culture cultureOf(const SqlValue* name) {
    const QString n = name && !name->isNull() ? textOf(*name).trimmed().toLower() : QStringLiteral("en-us");
    if (n == u"en-us")
        return {u'.', u',', QStringLiteral("M/d/yyyy"), u'/', true};
    if (n == u"de-de")
        return {u',', u'.', QStringLiteral("dd.MM.yyyy"), u'.', false};
    throw err::notSupported(QStringLiteral("FORMAT with the culture '%1'").arg(textOf(*name)));
}

// The value's decimal digits exactly (integers, decimal, money) or to 15 significant digits
// (float and real, as .NET formats a double).
QString plainDigits(const SqlValue& v) {
    if (v.type().id == TypeId::Float || v.type().id == TypeId::Real) {
        // 15 significant digits, then placed by the exponent: 1e300 is a 1 and 300 zeros.
        const QString e = QString::number(floatOf(v), 'e', 14); // "-1.23450000000000e+03"
        const qsizetype mark = e.indexOf(u'e');
        const bool negative = e.startsWith(u'-');
        const QString digits = e.left(mark).remove(u'-').remove(u'.');
        const int exponent = e.mid(mark + 1).toInt();
        QString whole, fraction;
        if (exponent >= 0) {
            whole = digits.left(exponent + 1).leftJustified(exponent + 1, u'0');
            fraction = digits.mid(exponent + 1);
        } else {
            whole = QStringLiteral("0");
            fraction = QString(-exponent - 1, u'0') + digits;
        }
        return (negative ? QStringLiteral("-") : QString()) + whole + u'.' + fraction;
    }
    return textOf(v);
}

// Rounds a plain decimal text half away from zero to `scale` digits; returns sign, integer digits
// and fraction digits.
struct Digits {
    bool negative = false;
    QString whole;
    QString fraction;
};

Digits rounded(const QString& text, int scale) {
    Digits d;
    QString s = text.trimmed();
    if (s.startsWith(u'-')) {
        d.negative = true;
        s = s.mid(1);
    }
    const qsizetype dot = s.indexOf(u'.');
    QString whole = dot < 0 ? s : s.left(dot);
    QString fraction = dot < 0 ? QString() : s.mid(dot + 1);
    if (whole.isEmpty())
        whole = QStringLiteral("0");
    const bool up = fraction.size() > scale && fraction[scale] >= u'5';
    fraction = fraction.left(scale).leftJustified(scale, u'0');
    if (up) {
        QString all = whole + fraction;
        int i = int(all.size()) - 1;
        for (; i >= 0; --i) {
            if (all[i] == u'9') {
                all[i] = u'0';
            } else {
                all[i] = QChar(all[i].unicode() + 1);
                break;
            }
        }
        if (i < 0)
            all.prepend(u'1');
        whole = all.left(all.size() - scale);
        fraction = all.right(scale);
    }
    while (whole.size() > 1 && whole[0] == u'0')
        whole = whole.mid(1);
    d.negative = d.negative && (whole != u"0" || fraction.count(u'0') != fraction.size());
    d.whole = whole;
    d.fraction = fraction;
    return d;
}

QString grouped(const QString& whole, QChar group) {
    QString out;
    for (qsizetype i = 0; i < whole.size(); ++i) {
        if (i > 0 && (whole.size() - i) % 3 == 0)
            out += group;
        out += whole[i];
    }
    return out;
}

QString joined(const Digits& d, const Culture& c, bool group, int minWhole = 1) {
    QString whole = d.whole.rightJustified(minWhole, u'0');
    if (minWhole == 0 && whole == u"0")
        whole.clear();
    QString s = group ? grouped(whole, c.group) : whole;
    if (!d.fraction.isEmpty())
        s += c.decimal + d.fraction;
    return (d.negative ? QStringLiteral("-") : QString()) + s;
}

std::optional<QString> formatNumber(const SqlValue& v, const QString& format, const Culture& c) {
    static const QRegularExpression standard(QStringLiteral(R"(^([NnFfDd])(\d{0,2})$)"));
    const auto m = standard.match(format);
    const QString text = plainDigits(v);
    if (m.hasMatch()) {
        const QChar kind = m.captured(1).toUpper()[0];
        const bool given = !m.captured(2).isEmpty();
        const int precision = given ? m.captured(2).toInt() : 2;
        if (kind == u'D') {
            if (!v.type().isInteger())
                return std::nullopt; // .NET refuses D for non-integers: FORMAT gives NULL
            Digits d = rounded(text, 0);
            return joined(d, c, false, given ? precision : 1);
        }
        return joined(rounded(text, precision), c, kind == u'N');
    }
    // Custom: [#,]#0[.00##]
    static const QRegularExpression custom(QStringLiteral(R"(^([#,]*)(0*)(?:\.(0*)(#*))?$)"));
    const auto n = custom.match(format);
    if (!n.hasMatch() || format.isEmpty())
        throw err::notSupported(QStringLiteral("FORMAT with the pattern '%1' for a number").arg(format));
    const bool group = n.captured(1).contains(u',');
    const int minWhole = int(n.captured(2).size());
    const int required = int(n.captured(3).size());
    const int optional = int(n.captured(4).size());
    Digits d = rounded(text, required + optional);
    while (d.fraction.size() > required && d.fraction.endsWith(u'0'))
        d.fraction.chop(1);
    return joined(d, c, group, minWhole);
}

QString monthName(int month, bool english, bool shortName) {
    static const char* const en[] = {"January", "February", "March",     "April",   "May",      "June",
                                     "July",    "August",   "September", "October", "November", "December"};
    static const char* const de[] = {"Januar", "Februar", "März",      "April",   "Mai",      "Juni",
                                     "Juli",   "August",  "September", "Oktober", "November", "Dezember"};
    const QString full = QString::fromUtf8(english ? en[month - 1] : de[month - 1]);
    return shortName ? full.left(3) : full;
}

QString dayName(int weekday, bool english, bool shortName) { // 1 = Monday
    static const char* const en[] = {"Monday", "Tuesday",  "Wednesday", "Thursday",
                                     "Friday", "Saturday", "Sunday"};
    static const char* const de[] = {"Montag",  "Dienstag", "Mittwoch", "Donnerstag",
                                     "Freitag", "Samstag",  "Sonntag"};
    const QString full = QString::fromUtf8(english ? en[weekday - 1] : de[weekday - 1]);
    return shortName ? (english ? full.left(3) : full.left(2)) : full;
}

QString formatDate(const QDateTime& t, QString format, const Culture& c) {
    if (format == u"d")
        format = c.shortDate;
    else if (format.size() == 1)
        throw err::notSupported(QStringLiteral("FORMAT with the standard date pattern '%1'").arg(format));
    const QDate date = t.date();
    const QTime time = t.time();
    QString out;
    for (qsizetype i = 0; i < format.size();) {
        const QChar ch = format[i];
        qsizetype run = 1;
        while (i + run < format.size() && format[i + run] == ch)
            ++run;
        auto number = [&](int value, qsizetype width) {
            out += QString::number(value).rightJustified(width, u'0');
        };
        switch (ch.unicode()) {
        case u'y':
            if (run == 2)
                number(date.year() % 100, 2);
            else if (run == 4)
                number(date.year(), 4);
            else
                throw err::notSupported(QStringLiteral("FORMAT with the pattern '%1'").arg(format));
            break;
        case u'M':
            if (run <= 2)
                number(date.month(), run);
            else if (run == 3 && c.englishNames)
                out += monthName(date.month(), true, true);
            else if (run == 4)
                out += monthName(date.month(), c.englishNames, false);
            else
                throw err::notSupported(QStringLiteral("FORMAT with the pattern '%1'").arg(format));
            break;
        case u'd':
            if (run <= 2)
                number(date.day(), run);
            else if (run == 3)
                out += dayName(date.dayOfWeek(), c.englishNames, true);
            else if (run == 4)
                out += dayName(date.dayOfWeek(), c.englishNames, false);
            else
                throw err::notSupported(QStringLiteral("FORMAT with the pattern '%1'").arg(format));
            break;
        case u'H':
            number(time.hour(), qMin<qsizetype>(run, 2));
            break;
        case u'h':
            number(time.hour() % 12 == 0 ? 12 : time.hour() % 12, qMin<qsizetype>(run, 2));
            break;
        case u'm':
            number(time.minute(), qMin<qsizetype>(run, 2));
            break;
        case u's':
            number(time.second(), qMin<qsizetype>(run, 2));
            break;
        case u'f':
            if (run > 3)
                throw err::notSupported(QStringLiteral("FORMAT with more than three digits of a second"));
            out += QString::number(time.msec()).rightJustified(3, u'0').left(run);
            break;
        case u't':
            if (!c.englishNames)
                throw err::notSupported(QStringLiteral("FORMAT with tt in this culture"));
            out += (time.hour() < 12 ? QStringLiteral("AM") : QStringLiteral("PM")).left(run >= 2 ? 2 : 1);
            break;
        case u'/':
            out += QString(run, c.dateSeparator);
            break;
        case u'\'': {
            const qsizetype end = format.indexOf(u'\'', i + 1);
            if (end < 0)
                throw err::notSupported(QStringLiteral("FORMAT with the pattern '%1'").arg(format));
            out += format.mid(i + 1, end - i - 1);
            run = end - i + 1;
            break;
        }
        default:
            if (ch.isLetter() || ch == u'\\' || ch == u'%' || ch == u'"')
                throw err::notSupported(QStringLiteral("FORMAT with the pattern '%1'").arg(format));
            out += QString(run, ch); // '-', '.', ':', ' ', ',' stand for themselves
        }
        i += run;
    }
    return out;
}

SqlValue fnFormat(const Args& a, const TypeSpec& r) {
    const Culture culture = cultureOf(a.size() > 2 ? &a[2] : nullptr);
    if (a[0].isNull() || a[1].isNull())
        return SqlValue::null(r);
    const QString format = textOf(a[1]);
    const TypeSpec& t = a[0].type();
    if (t.isDateTime()) {
        if (t.id == TypeId::Time)
            throw err::notSupported(QStringLiteral("FORMAT of a time value"));
        return textResult(formatDate(a[0].value().toDateTime(), format, culture), r);
    }
    if (t.isNumeric()) {
        const auto s = formatNumber(a[0], format, culture);
        return s ? textResult(*s, r) : SqlValue::null(r);
    }
    throw SqlError(8116, 16,
                   QStringLiteral("Argument data type %1 is invalid for argument 1 of format function.")
                       .arg(t.toString()));
}

TypeSpec formatType(const std::vector<TypeSpec>&) {
    return TypeSpec(TypeId::NVarChar, 4000);
}

} // namespace

std::vector<Entry> formatFunctions() {
    return {Entry{{"format", 2, 3, false, true, formatType}, fnFormat}};
}

} // namespace sqlstandin::builtins
