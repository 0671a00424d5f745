#include "engine/MessageFormat.h"

#include "SqlError.h"

namespace sqlstandin {

namespace {

SqlError wrongType(int index) {
    return SqlError(
        2786, 16,
        QStringLiteral("The data type of substitution parameter %1 does not match the expected type "
                       "of the format specification.")
            .arg(index + 1));
}

QString pad(QString text, int width, bool left, QChar fill) {
    if (width <= 0 || text.size() >= width)
        return text;
    if (left)
        return text.leftJustified(width, u' ');
    if (fill == u'0' && (text.startsWith(u'-') || text.startsWith(u'+') || text.startsWith(u' ')))
        return text.left(1) + text.mid(1).rightJustified(width - 1, u'0');
    return text.rightJustified(width, fill);
}

} // namespace

QString formatMessage(const QString& format, const std::vector<SqlValue>& args) {
    QString out;
    std::size_t next = 0;
    auto takeInt = [&]() -> std::optional<qint64> {
        if (next >= args.size())
            return std::nullopt;
        const SqlValue& v = args[next];
        const int index = int(next++);
        if (v.isNull())
            return std::nullopt;
        if (!v.baseType().isInteger())
            throw wrongType(index);
        return v.toInt();
    };
    const qsizetype n = format.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = format[i];
        if (c != u'%') {
            out += c;
            continue;
        }
        if (i + 1 < n && format[i + 1] == u'%') {
            out += u'%';
            ++i;
            continue;
        }
        const qsizetype start = i++;
        bool left = false, plus = false, space = false, alternate = false;
        QChar fill = u' ';
        for (; i < n; ++i) {
            const QChar f = format[i];
            if (f == u'-')
                left = true;
            else if (f == u'+')
                plus = true;
            else if (f == u' ')
                space = true;
            else if (f == u'#')
                alternate = true;
            else if (f == u'0')
                fill = u'0';
            else
                break;
        }
        auto number = [&](int& target) {
            if (i < n && format[i] == u'*') {
                ++i;
                target = int(takeInt().value_or(0));
                return;
            }
            int v = 0;
            while (i < n && format[i].isDigit())
                v = v * 10 + format[i++].digitValue();
            target = v;
        };
        int width = 0;
        number(width);
        int precision = -1;
        if (i < n && format[i] == u'.') {
            ++i;
            number(precision);
        }
        if (i < n && (format[i] == u'h' || format[i] == u'l'))
            ++i;
        else if (format.mid(i, 3) == u"I64")
            i += 3;
        if (i >= n) {
            out += format.mid(start);
            break;
        }
        const QChar type = format[i];
        const QString spec = format.mid(start, i - start + 1);
        QString text;
        switch (type.unicode()) {
        case u'd':
        case u'i':
        case u'u':
        case u'o':
        case u'x':
        case u'X': {
            const auto v = takeInt();
            if (!v) {
                text = QStringLiteral("(null)");
                break;
            }
            qint64 value = *v;
            if (type == u'd' || type == u'i') {
                text = QString::number(value);
                if (value >= 0 && plus)
                    text.prepend(u'+');
                else if (value >= 0 && space)
                    text.prepend(u' ');
            } else {
                // Unsigned forms show the 32-bit pattern of a negative int, as the server does.
                const quint64 u =
                    value < 0 && value >= INT32_MIN ? quint64(quint32(qint32(value))) : quint64(value);
                const int base = type == u'o' ? 8 : type == u'u' ? 10 : 16;
                text = QString::number(u, base);
                if (type == u'X')
                    text = text.toUpper();
                if (alternate && u != 0 && base == 16)
                    text.prepend(type == u'X' ? QStringLiteral("0X") : QStringLiteral("0x"));
                else if (alternate && u != 0 && base == 8)
                    text.prepend(u'0');
            }
            if (precision >= 0 && text.size() < precision)
                text = text.rightJustified(precision, u'0');
            break;
        }
        case u's': {
            if (next >= args.size() || args[next].isNull()) {
                ++next;
                text = QStringLiteral("(null)");
                break;
            }
            const SqlValue& v = args[next];
            if (!v.baseType().isString())
                throw wrongType(int(next));
            ++next;
            text = v.toText();
            if (precision >= 0)
                text = text.left(precision);
            break;
        }
        default:
            // Not a placeholder: the text stays as written.
            out += spec;
            continue;
        }
        out += pad(text, width, left, type == u's' ? QChar(u' ') : fill);
    }
    return out.left(2047);
}

} // namespace sqlstandin
