/*
 * Answers regional formats and conversions from one locale: a test override kept under a mutex,
 * otherwise the system locale. Every formatter and parser reads the separators and formats through
 * these getters when it is called, so a setLocale takes effect on the next call.
 */
#include "platform/Regional.h"

#include <QRegularExpression>
#include <cmath>
#include <mutex>

namespace orvo::regional {
namespace {
std::mutex gMutex;
std::optional<QLocale> gOverride;
} // namespace

QLocale locale() {
    {
        std::lock_guard lock(gMutex);
        // The override is returned by value, so callers never hold the lock while using it.
        if (gOverride)
            return *gOverride;
    }
    return QLocale::system();
}

void setLocale(const QLocale& newLocale) {
    std::lock_guard lock(gMutex);
    gOverride = newLocale;
}

void reset() {
    std::lock_guard lock(gMutex);
    gOverride.reset();
}

QChar decimalSeparator() {
    const QString point = locale().decimalPoint();
    return point.isEmpty() ? QLatin1Char('.') : point.front();
}

QString shortDateFormat() {
    return locale().dateFormat(QLocale::ShortFormat);
}

QString longTimeFormat() {
    QString f = locale().timeFormat(QLocale::LongFormat);
    // Removes each run of 't' (the time-zone field) together with its surrounding blanks, so
    // "HH:mm:ss t" becomes "HH:mm:ss".
    static const QRegularExpression zone(QStringLiteral("\\s*t+\\s*"));
    f.replace(zone, QString());
    return f.trimmed().isEmpty() ? QStringLiteral("HH:mm:ss") : f.trimmed();
}

QChar dateSeparator() {
    // The first non-letter of the short format is the separator: "dd.MM.yyyy" gives '.', and a
    // format without one gives '/'.
    for (const QChar c : shortDateFormat())
        if (!c.isLetter())
            return c;
    return u'/';
}

QString floatToStr(double value) {
    if (std::isnan(value))
        return QStringLiteral("NAN");
    if (std::isinf(value))
        return value > 0 ? QStringLiteral("INF") : QStringLiteral("-INF");
    if (value == 0)
        return QStringLiteral("0"); // also for -0
    QString s = QString::number(value, 'g', 15);
    // Qt writes "1e+20" and "1.5e-07"; the Windows product's general format reads "1E20", "1.5E-7".
    const qsizetype e = s.indexOf(u'e');
    if (e >= 0) {
        // The exponent loses its sign and its leading zeros, keeping at least one digit, and a '-'
        // is put back in front of it.
        QString exponent = s.mid(e + 1);
        const bool negative = exponent.startsWith(u'-');
        if (negative || exponent.startsWith(u'+'))
            exponent.remove(0, 1);
        while (exponent.size() > 1 && exponent.startsWith(u'0'))
            exponent.remove(0, 1);
        s = s.left(e) + u'E' + (negative ? QStringLiteral("-") : QString()) + exponent;
    }
    const QChar point = decimalSeparator();
    if (point != u'.')
        s.replace(u'.', point);
    return s;
}

std::optional<double> strToFloat(const QString& text) {
    QString t = text.trimmed();
    if (t.isEmpty())
        return std::nullopt;
    const QChar point = decimalSeparator();
    if (point != u'.' && t.contains(u'.'))
        return std::nullopt; // a point is not this region's decimal separator
    if (point != u'.')
        t.replace(point, u'.');
    bool ok = false;
    const double v = t.toDouble(&ok);
    return ok ? std::optional<double>(v) : std::nullopt;
}

QString dateToStr(const QDate& date) {
    return locale().toString(date, shortDateFormat());
}

QString timeToStr(const QTime& time) {
    return locale().toString(time, longTimeFormat());
}

QString dateTimeToStr(const QDateTime& value) {
    // Midnight is written as the date alone, and strToDateTime reads that back as midnight.
    if (value.time() == QTime(0, 0))
        return dateToStr(value.date());
    return dateToStr(value.date()) + u' ' + timeToStr(value.time());
}

QString dateTimeToStrFull(const QDateTime& value) {
    return dateToStr(value.date()) + u' ' + timeToStr(value.time());
}

std::optional<QDate> strToDate(const QString& text) {
    const QLocale loc = locale();
    const QString t = text.trimmed();
    // The short format is tried before the long one, and the first that gives a valid date wins.
    for (const QString& f : {shortDateFormat(), loc.dateFormat(QLocale::LongFormat)}) {
        QDate d = loc.toDate(t, f);
        // In a format without "yyyy", a year read before 1950 moves on a century: 1905 becomes
        // 2005, while 1975 stays.
        if (d.isValid()) {
            // Two-digit years: keep them in a window around the present, as the platform did.
            if (!f.contains(QLatin1String("yyyy")) && d.year() < 1950)
                d = d.addYears(100);
            return d;
        }
    }
    return std::nullopt;
}

std::optional<QTime> strToTime(const QString& text) {
    const QLocale loc = locale();
    const QString t = text.trimmed();
    // The locale's formats come first, then "H:mm:ss" and "H:mm", so that a time without a leading
    // zero or without seconds still reads.
    for (const QString& f : {longTimeFormat(), loc.timeFormat(QLocale::ShortFormat),
                             QStringLiteral("H:mm:ss"), QStringLiteral("H:mm")}) {
        const QTime v = loc.toTime(t, f);
        if (v.isValid())
            return v;
    }
    return std::nullopt;
}

std::optional<QDateTime> strToDateTime(const QString& text) {
    const QString t = text.trimmed();
    // A text that is only a date gives that date at midnight.
    if (const auto d = strToDate(t))
        return QDateTime(*d, QTime(0, 0));
    // The date part may hold blanks itself ("5 Mar 2024"), so try each split from the right.
    for (qsizetype space = t.lastIndexOf(u' '); space > 0; space = t.lastIndexOf(u' ', space - 1)) {
        // For example, in "5 Mar 2024 14:30" the last blank splits off "14:30". The first split
        // where both halves parse wins.
        const auto d = strToDate(t.left(space));
        const auto tm = strToTime(t.mid(space + 1));
        if (d && tm)
            return QDateTime(*d, *tm);
    }
    return std::nullopt;
}

} // namespace orvo::regional
