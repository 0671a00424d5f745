#include "runtime/moFormat.h"

#include "platform/Decimal.h"
#include "platform/Exception.h"
#include "platform/Regional.h"

#include <QLocale>
#include <cmath>

namespace orvo {
namespace {

// "-1234567.50" as the locale groups it ("-1.234.567,50").
QString groupedDigits(const QString& fixed, const QLocale& locale) {
    const bool negative = fixed.startsWith(u'-');
    const qsizetype point = fixed.indexOf(u'.');
    const qsizetype begin = negative ? 1 : 0;
    const qsizetype end = point < 0 ? fixed.size() : point;
    QString out = fixed.mid(begin, end - begin);
    for (qsizetype at = out.size() - 3; at > 0; at -= 3)
        out.insert(at, locale.groupSeparator());
    if (negative)
        out.prepend(u'-');
    if (point >= 0)
        out += locale.decimalPoint() + fixed.mid(point + 1);
    return out;
}

QString formatOne(QChar type, const QVariant& arg, int precision, NumberForm numbers, bool* ok) {
    *ok = true;
    const QLocale locale = numbers == NumberForm::Regional ? regional::locale() : QLocale::c();
    auto fixDecimal = [&](QString s) {
        const QString point = locale.decimalPoint();
        if (point != u".")
            s.replace(QLatin1Char('.'), point);
        return s;
    };
    switch (type.toLower().unicode()) {
    case 's': {
        QString s = arg.toString();
        if (precision >= 0 && s.size() > precision)
            s.truncate(precision);
        return s;
    }
    case 'd':
    case 'u': {
        bool conv = false;
        const qlonglong n = arg.toLongLong(&conv);
        if (!conv) {
            *ok = false;
            return {};
        }
        QString digits = QString::number(n < 0 ? -static_cast<qulonglong>(n) : static_cast<qulonglong>(n));
        if (precision > digits.size())
            digits = QString(precision - digits.size(), QLatin1Char('0')) + digits;
        return n < 0 ? QLatin1Char('-') + digits : digits;
    }
    case 'x': {
        bool conv = false;
        const qulonglong n = arg.toULongLong(&conv);
        if (!conv) {
            *ok = false;
            return {};
        }
        QString digits = QString::number(n, 16).toUpper();
        if (precision > digits.size())
            digits = QString(precision - digits.size(), QLatin1Char('0')) + digits;
        return digits;
    }
    case 'p':
        return QStringLiteral("%1").arg(arg.toULongLong(), 8, 16, QLatin1Char('0')).toUpper();
    case 'f':
    case 'e':
    case 'g':
    case 'n':
    case 'm': {
        const char t = static_cast<char>(type.toLower().unicode());
        if (arg.metaType() == QMetaType::fromType<Decimal>() &&
            (t == 'f' || t == 'n' || (numbers == NumberForm::Invariant && t == 'm'))) {
            // Exact decimals keep every digit; "e", "g" and the currency form go through double.
            const QString fixed = arg.value<Decimal>().fixed(precision < 0 ? 2 : precision);
            return t == 'n' && numbers == NumberForm::Regional ? groupedDigits(fixed, locale)
                                                               : fixDecimal(fixed);
        }
        bool conv = false;
        const double v = arg.toDouble(&conv);
        if (!conv) {
            *ok = false;
            return {};
        }
        if (t == 'f' || (numbers == NumberForm::Invariant && (t == 'n' || t == 'm')))
            return fixDecimal(QString::number(v, 'f', precision < 0 ? 2 : precision));
        if (t == 'e') {
            // Delphi's %e: mantissa with precision-1 decimals, exponent with at least three digits.
            QString s = QString::number(v, 'E', (precision < 0 ? 15 : std::max(precision, 1)) - 1);
            const qsizetype e = s.indexOf(QLatin1Char('E'));
            if (e >= 0) {
                const QChar sign = s[e + 1];
                QString exp = s.mid(e + 2);
                while (exp.size() < 3)
                    exp.prepend(QLatin1Char('0'));
                s = s.left(e + 1) + sign + exp;
            }
            return fixDecimal(s);
        }
        if (t == 'g')
            return fixDecimal(QString::number(v, 'g', precision < 0 ? 15 : precision));
        QLocale grouped = locale;
        grouped.setNumberOptions(QLocale::DefaultNumberOptions);
        const QString s = grouped.toString(v, 'f', precision < 0 ? 2 : precision);
        return t == 'm' ? locale.toCurrencyString(v) : s;
    }
    default:
        *ok = false;
        return {};
    }
}

// Whether a strict format takes the value for the placeholder letter.
bool fits(QChar type, const QVariant& arg) {
    if (!arg.isValid() || arg.isNull())
        return false;
    switch (type.toLower().unicode()) {
    case 's':
        return arg.canConvert<QString>();
    case 'd':
    case 'u':
    case 'x':
    case 'p':
        return IsIntegerValue(arg);
    case 'f':
    case 'e':
    case 'g':
    case 'n':
    case 'm':
        return IsIntegerValue(arg) || arg.typeId() == QMetaType::Double || arg.typeId() == QMetaType::Float ||
               arg.metaType() == QMetaType::fromType<Decimal>();
    default:
        return false;
    }
}

[[noreturn]] void refuse(const QString& format) {
    throw Exception(QStringLiteral("Format '%1' invalid or incompatible with argument").arg(format));
}

QString formatList(const QString& format, const QVariantList& args, NumberForm numbers, bool strict) {
    QString out;
    out.reserve(format.size() + 16 * args.size());
    qsizetype next = 0;
    const qsizetype n = format.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = format[i];
        if (c != QLatin1Char('%')) {
            out += c;
            continue;
        }
        const qsizetype start = i;
        if (i + 1 < n && format[i + 1] == QLatin1Char('%')) {
            out += QLatin1Char('%');
            ++i;
            continue;
        }
        qsizetype j = i + 1;
        auto readNumber = [&](int* value) -> bool {
            if (j < n && format[j] == QLatin1Char('*')) {
                ++j;
                if (strict && (next >= args.size() || !IsIntegerValue(args[next])))
                    refuse(format);
                if (next >= args.size())
                    return false;
                *value = args[next++].toInt();
                return true;
            }
            const qsizetype from = j;
            while (j < n && format[j].isDigit())
                ++j;
            if (j == from)
                return false;
            *value = format.mid(from, j - from).toInt();
            return true;
        };
        // "index:" (digits only, so that a "*" width is not taken for an index)
        {
            qsizetype k = j;
            while (k < n && format[k].isDigit())
                ++k;
            if (k > j && k < n && format[k] == QLatin1Char(':')) {
                next = format.mid(j, k - j).toInt();
                j = k + 1;
            }
        }
        bool left = false;
        if (j < n && format[j] == QLatin1Char('-'))
            left = true, ++j;
        int width = -1;
        {
            const qsizetype save = j;
            if (!readNumber(&width))
                j = save, width = -1;
        }
        int precision = -1;
        if (j < n && format[j] == QLatin1Char('.')) {
            ++j;
            if (!readNumber(&precision))
                precision = 0;
        }
        if (strict && (j >= n || next >= args.size() || !fits(format[j], args[next])))
            refuse(format);
        if (j >= n || next >= args.size()) {
            out += format.mid(start, (j < n ? j + 1 : n) - start);
            i = j < n ? j : n;
            continue;
        }
        bool ok = false;
        QString piece = formatOne(format[j], args[next], precision, numbers, &ok);
        if (!ok) {
            out += format.mid(start, j + 1 - start);
            i = j;
            continue;
        }
        ++next;
        if (width > piece.size()) {
            const QString pad(width - piece.size(), QLatin1Char(' '));
            piece = left ? piece + pad : pad + piece;
        }
        out += piece;
        i = j;
    }
    return out;
}

} // namespace

bool IsIntegerValue(const QVariant& AValue) {
    switch (AValue.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Long:
    case QMetaType::ULong:
        return true;
    default:
        return false;
    }
}

QString FormatList(const QString& format, const QVariantList& args, NumberForm numbers) {
    return formatList(format, args, numbers, false);
}

QString FormatListStrict(const QString& format, const QVariantList& args, NumberForm numbers) {
    return formatList(format, args, numbers, true);
}

} // namespace orvo
