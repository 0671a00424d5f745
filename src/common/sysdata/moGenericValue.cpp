#include "sysdata/moGenericValue.h"

#include "platform/Clock.h"
#include "platform/Exception.h"
#include "platform/Regional.h"

#include <QLocale>

namespace {

// "mm/dd/yy" with the regional date separator.
QString usDateOf(const QDateTime& when) {
    const QString sep(orvo::regional::dateSeparator());
    return when.toString(QStringLiteral("MM") + sep + QStringLiteral("dd") + sep + QStringLiteral("yy"));
}

} // namespace

bool TGenericValue::AsBoolean() {
    if (FData.isEmpty())
        FData = QStringLiteral("0");
    const QChar c = FData.front();
    return c == u'1' || c == u'T' || c == u't' || c == u'Y' || c == u'y';
}

int TGenericValue::AsInteger() const {
    bool ok = false;
    const int n = FData.trimmed().toInt(&ok);
    return ok ? n : 0;
}

double TGenericValue::AsDouble() const {
    return orvo::regional::strToFloat(FData).value_or(0.0);
}

void TGenericValue::SetAsDouble(double value) {
    FData = orvo::regional::floatToStr(value);
}

QDate TGenericValue::AsDate() {
    if (FData.isEmpty())
        FData = usDateOf(orvo::clock::now());
    const auto d = orvo::regional::strToDate(FData);
    if (!d)
        throw orvo::Exception(QStringLiteral("'%1' is not a valid date").arg(FData));
    return *d;
}

void TGenericValue::SetAsDate(const QDate& value) {
    FData = orvo::regional::dateToStr(value);
}

QDateTime TGenericValue::AsDateTime() {
    const QDateTime now = orvo::clock::now();
    if (FData.isEmpty())
        FData = usDateOf(now) + u' ' + now.toString(QStringLiteral("HH:mm:ss"));
    if (const auto v = orvo::regional::strToDateTime(FData))
        return *v;
    return moStrDefToDateTime(FData, QStringLiteral("yyyymmdd"), now);
}

void TGenericValue::SetAsDateTime(const QDateTime& value) {
    FData = orvo::regional::dateTimeToStrFull(value);
}

QDateTime TGenericValue::AsTime() {
    const QDateTime now = orvo::clock::now();
    if (FData.isEmpty())
        FData = now.toString(QStringLiteral("HH:mm:ss"));
    if (const auto t = orvo::regional::strToTime(FData))
        return QDateTime(QDate(1899, 12, 30), *t);
    return now;
}

void TGenericValue::SetAsTime(const QTime& value) {
    FData = value.toString(QStringLiteral("HH:mm:ss"));
}

QVariant TGenericValue::AsVariant() {
    if (FData.isEmpty())
        FData = QStringLiteral("0");
    return QVariant(FData);
}

void TGenericValue::SetAsVariant(const QVariant& value) {
    FData = value.isNull() ? QString() : value.toString();
}

QDateTime TGenericValue::AsFormatedDate(const QString& ADateFormat) const {
    return moStrDefToDateTime(FData, ADateFormat, orvo::clock::now());
}

QDateTime moStrDefToDateTime(const QString& AText, const QString& AFormat, const QDateTime& ADefault) {
    if (AText.isEmpty())
        return ADefault;
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    for (qsizetype i = 0; i < AText.size() && i < AFormat.size(); ++i) {
        // The characters are taken as digits without a check, as the stored data always has digits.
        const int digit = AText[i].unicode() - u'0';
        switch (AFormat[i].unicode()) {
        case u'y':
            year = year * 10 + digit;
            break;
        case u'm':
            month = month * 10 + digit;
            break;
        case u'd':
            day = day * 10 + digit;
            break;
        case u'h':
            hour = hour * 10 + digit;
            break;
        case u'n':
            minute = minute * 10 + digit;
            break;
        case u's':
            second = second * 10 + digit;
            break;
        default:
            break;
        }
    }
    const QDate date(year, month, day);
    if (!date.isValid() || year < 1)
        throw orvo::Exception(QStringLiteral("'%1' is not a valid date").arg(AText));
    const QTime time(hour, minute, second);
    if (!time.isValid())
        throw orvo::Exception(QStringLiteral("'%1' is not a valid time").arg(AText));
    return QDateTime(date, time);
}

QString moSQL_Date(const QDateTime& ADateTime) {
    return ADateTime.toString(QStringLiteral("yyyyMMdd"));
}
