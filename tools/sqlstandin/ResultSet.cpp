#include "ResultSet.h"

#include <QRegularExpression>

namespace sqlstandin {

Column columnForDeclaredType(const QString& name, const QString& declared) {
    static const QRegularExpression re(
        QStringLiteral(R"(^\s*([a-z_ ]+?)\s*(?:\(\s*(max|\d+)\s*(?:,\s*(\d+)\s*)?\))?\s*$)"),
        QRegularExpression::CaseInsensitiveOption);
    Column c;
    c.name = name;
    const auto m = re.match(declared);
    const QString base = m.hasMatch() ? m.captured(1).toLower() : declared.toLower();
    const QString arg1 = m.captured(2).toLower();
    if (base == u"int" || base == u"integer")
        c.type = SqlType::Int;
    else if (base == u"bigint")
        c.type = SqlType::BigInt;
    else if (base == u"smallint")
        c.type = SqlType::SmallInt;
    else if (base == u"tinyint")
        c.type = SqlType::TinyInt;
    else if (base == u"bit")
        c.type = SqlType::Bit;
    else if (base == u"float" || base == u"real" || base == u"double")
        c.type = SqlType::Float;
    else if (base == u"money" || base == u"smallmoney")
        c.type = SqlType::Money;
    else if (base == u"decimal" || base == u"numeric") {
        c.type = SqlType::Decimal;
        c.precision = arg1.isEmpty() ? 18 : qBound(1, arg1.toInt(), 38);
        c.scale = m.captured(3).isEmpty() ? 0 : qBound(0, m.captured(3).toInt(), c.precision);
    } else if (base == u"datetime" || base == u"smalldatetime" || base == u"date" || base == u"datetime2")
        c.type = SqlType::DateTime;
    else {
        c.type = SqlType::NVarChar;
        if (arg1 == u"max" || base == u"text" || base == u"ntext")
            c.maxChars = 0;
        else if (!arg1.isEmpty())
            c.maxChars = arg1.toLongLong() > 4000 ? 0 : qBound(1, arg1.toInt(), 4000);
    }
    return c;
}

ResultSet resultWithColumns(std::initializer_list<std::pair<const char*, const char*>> columns) {
    ResultSet rs;
    for (const auto& [name, type] : columns)
        rs.columns.push_back(columnForDeclaredType(QLatin1String(name), QLatin1String(type)));
    return rs;
}

} // namespace sqlstandin
