// SQL Server's built-in functions, as SQLite user functions on each session connection. Dates
// are the text "yyyy-MM-dd HH:mm:ss.zzz", the form in which datetime columns are stored.
#include "SqlTranslator.h"
#include "Statements.h"

#include <QDateTime>
#include <QHostInfo>
#include <QUuid>
#include <sqlite3.h>

namespace sqlstandin {

namespace {

const QString DateFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz");

Session& sessionOf(sqlite3_context* c) {
    return *static_cast<Session*>(sqlite3_user_data(c));
}

QString textArg(sqlite3_value* v) {
    const auto* p = reinterpret_cast<const char*>(sqlite3_value_text(v));
    return p ? QString::fromUtf8(p, sqlite3_value_bytes(v)) : QString();
}

bool isNull(sqlite3_value* v) {
    return sqlite3_value_type(v) == SQLITE_NULL;
}

void resultText(sqlite3_context* c, const QString& s) {
    const QByteArray u = s.toUtf8();
    sqlite3_result_text(c, u.constData(), int(u.size()), SQLITE_TRANSIENT);
}

QDateTime toDateTime(sqlite3_value* v) {
    if (sqlite3_value_type(v) == SQLITE_INTEGER || sqlite3_value_type(v) == SQLITE_FLOAT) {
        // A number is a day count since 1900-01-01, as SQL Server converts it.
        const double d = sqlite3_value_double(v);
        return QDateTime(QDate(1900, 1, 1).addDays(qint64(std::floor(d))), QTime(0, 0))
            .addMSecs(qint64(std::llround((d - std::floor(d)) * 86400000.0)));
    }
    const QString n = normaliseDateLiteral(textArg(v));
    return n.isEmpty() ? QDateTime() : QDateTime::fromString(n, DateFormat);
}

void fnGetDate(sqlite3_context* c, int, sqlite3_value**) {
    resultText(c, QDateTime::currentDateTime().toString(DateFormat));
}

void fnGetUtcDate(sqlite3_context* c, int, sqlite3_value**) {
    resultText(c, QDateTime::currentDateTimeUtc().toString(DateFormat));
}

void fnLen(sqlite3_context* c, int, sqlite3_value** a) {
    if (isNull(a[0]))
        return sqlite3_result_null(c);
    QString s = textArg(a[0]);
    while (s.endsWith(u' '))
        s.chop(1);
    sqlite3_result_int64(c, s.size());
}

void fnDataLength(sqlite3_context* c, int, sqlite3_value** a) {
    if (isNull(a[0]))
        return sqlite3_result_null(c);
    sqlite3_result_int64(c, textArg(a[0]).size() * 2);
}

void fnCharIndex(sqlite3_context* c, int n, sqlite3_value** a) {
    if (isNull(a[0]) || isNull(a[1]))
        return sqlite3_result_null(c);
    const int from = n > 2 ? std::max(1, sqlite3_value_int(a[2])) : 1;
    sqlite3_result_int64(c, textArg(a[1]).indexOf(textArg(a[0]), from - 1, Qt::CaseInsensitive) + 1);
}

void fnLeft(sqlite3_context* c, int, sqlite3_value** a) {
    if (isNull(a[0]))
        return sqlite3_result_null(c);
    resultText(c, textArg(a[0]).left(std::max(0, sqlite3_value_int(a[1]))));
}

void fnRight(sqlite3_context* c, int, sqlite3_value** a) {
    if (isNull(a[0]))
        return sqlite3_result_null(c);
    resultText(c, textArg(a[0]).right(std::max(0, sqlite3_value_int(a[1]))));
}

void fnSpace(sqlite3_context* c, int, sqlite3_value** a) {
    resultText(c, QString(std::max(0, sqlite3_value_int(a[0])), u' '));
}

void fnReplicate(sqlite3_context* c, int, sqlite3_value** a) {
    if (isNull(a[0]))
        return sqlite3_result_null(c);
    resultText(c, textArg(a[0]).repeated(std::max(0, sqlite3_value_int(a[1]))));
}

void fnNewId(sqlite3_context* c, int, sqlite3_value**) {
    resultText(c, QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
}

void fnIsNumeric(sqlite3_context* c, int, sqlite3_value** a) {
    bool ok = false;
    textArg(a[0]).trimmed().toDouble(&ok);
    sqlite3_result_int(c, !isNull(a[0]) && ok ? 1 : 0);
}

void fnDatePartOf(sqlite3_context* c, sqlite3_value* v, int part) {
    const QDateTime d = toDateTime(v);
    if (!d.isValid())
        return sqlite3_result_null(c);
    sqlite3_result_int(c, part == 0 ? d.date().year() : part == 1 ? d.date().month() : d.date().day());
}

void fnYear(sqlite3_context* c, int, sqlite3_value** a) {
    fnDatePartOf(c, a[0], 0);
}
void fnMonth(sqlite3_context* c, int, sqlite3_value** a) {
    fnDatePartOf(c, a[0], 1);
}
void fnDay(sqlite3_context* c, int, sqlite3_value** a) {
    fnDatePartOf(c, a[0], 2);
}

QString datePart(const QString& p) {
    const QString l = p.toLower();
    if (l == u"yy" || l == u"yyyy" || l == u"year")
        return QStringLiteral("year");
    if (l == u"m" || l == u"mm" || l == u"month")
        return QStringLiteral("month");
    if (l == u"d" || l == u"dd" || l == u"day" || l == u"dy" || l == u"dayofyear" || l == u"y")
        return QStringLiteral("day");
    if (l == u"hh" || l == u"hour")
        return QStringLiteral("hour");
    if (l == u"mi" || l == u"n" || l == u"minute")
        return QStringLiteral("minute");
    if (l == u"ss" || l == u"s" || l == u"second")
        return QStringLiteral("second");
    if (l == u"ms" || l == u"millisecond")
        return QStringLiteral("millisecond");
    if (l == u"wk" || l == u"ww" || l == u"week")
        return QStringLiteral("week");
    if (l == u"dw" || l == u"weekday")
        return QStringLiteral("weekday");
    return l;
}

void fnDateAdd(sqlite3_context* c, int, sqlite3_value** a) {
    const QDateTime d = toDateTime(a[2]);
    if (!d.isValid() || isNull(a[1]))
        return sqlite3_result_null(c);
    const qint64 n = sqlite3_value_int64(a[1]);
    const QString p = datePart(textArg(a[0]));
    QDateTime r;
    if (p == u"year")
        r = d.addYears(int(n));
    else if (p == u"month")
        r = d.addMonths(int(n));
    else if (p == u"day" || p == u"weekday")
        r = d.addDays(n);
    else if (p == u"week")
        r = d.addDays(7 * n);
    else if (p == u"hour")
        r = d.addSecs(3600 * n);
    else if (p == u"minute")
        r = d.addSecs(60 * n);
    else if (p == u"second")
        r = d.addSecs(n);
    else
        r = d.addMSecs(n);
    resultText(c, r.toString(DateFormat));
}

void fnDateDiff(sqlite3_context* c, int, sqlite3_value** a) {
    const QDateTime x = toDateTime(a[1]);
    const QDateTime y = toDateTime(a[2]);
    if (!x.isValid() || !y.isValid())
        return sqlite3_result_null(c);
    const QString p = datePart(textArg(a[0]));
    qint64 r = 0;
    // Boundaries crossed, as SQL Server counts them.
    if (p == u"year")
        r = y.date().year() - x.date().year();
    else if (p == u"month")
        r = (y.date().year() - x.date().year()) * 12 + y.date().month() - x.date().month();
    else if (p == u"day")
        r = x.date().daysTo(y.date());
    else if (p == u"week")
        r = x.date()
                .addDays(-(x.date().dayOfWeek() % 7))
                .daysTo(y.date().addDays(-(y.date().dayOfWeek() % 7))) /
            7;
    else if (p == u"hour")
        r = QDateTime(x.date(), QTime(x.time().hour(), 0))
                .secsTo(QDateTime(y.date(), QTime(y.time().hour(), 0))) /
            3600;
    else if (p == u"minute")
        r = QDateTime(x.date(), QTime(x.time().hour(), x.time().minute()))
                .secsTo(QDateTime(y.date(), QTime(y.time().hour(), y.time().minute()))) /
            60;
    else if (p == u"second")
        r = x.secsTo(y);
    else
        r = x.msecsTo(y);
    sqlite3_result_int64(c, r);
}

void fnDatePart(sqlite3_context* c, int, sqlite3_value** a) {
    const QDateTime d = toDateTime(a[1]);
    if (!d.isValid())
        return sqlite3_result_null(c);
    const QString p = datePart(textArg(a[0]));
    int r = 0;
    if (p == u"year")
        r = d.date().year();
    else if (p == u"month")
        r = d.date().month();
    else if (p == u"day")
        r = textArg(a[0]).toLower().startsWith(u"d") && textArg(a[0]).size() == 2 &&
                    textArg(a[0]).toLower() == u"dy"
                ? d.date().dayOfYear()
                : d.date().day();
    else if (p == u"weekday")
        r = d.date().dayOfWeek() % 7 + 1;
    else if (p == u"hour")
        r = d.time().hour();
    else if (p == u"minute")
        r = d.time().minute();
    else if (p == u"second")
        r = d.time().second();
    else if (p == u"millisecond")
        r = d.time().msec();
    else if (p == u"week")
        r = d.date().weekNumber();
    sqlite3_result_int(c, r);
}

// SQL Server's string + : concatenation when either side is text, otherwise addition.
// The right operand of / and %: zero raises SQL Server's error instead of SQLite's NULL.
void fnDivisor(sqlite3_context* c, int, sqlite3_value** a) {
    const int type = sqlite3_value_type(a[0]);
    const bool zero = (type == SQLITE_INTEGER && sqlite3_value_int64(a[0]) == 0) ||
                      (type == SQLITE_FLOAT && sqlite3_value_double(a[0]) == 0.0);
    if (zero)
        return sqlite3_result_error(c, "Divide by zero error encountered.", -1);
    sqlite3_result_value(c, a[0]);
}

void fnAdd(sqlite3_context* c, int, sqlite3_value** a) {
    if (isNull(a[0]) || isNull(a[1]))
        return sqlite3_result_null(c);
    const int t0 = sqlite3_value_type(a[0]);
    const int t1 = sqlite3_value_type(a[1]);
    if (t0 == SQLITE_TEXT && t1 == SQLITE_TEXT)
        return resultText(c, textArg(a[0]) + textArg(a[1]));
    if (t0 == SQLITE_TEXT || t1 == SQLITE_TEXT) {
        // Text and a number: SQL Server converts the text to the number's type.
        const QString text = textArg(t0 == SQLITE_TEXT ? a[0] : a[1]).trimmed();
        bool ok = false;
        const double d = text.toDouble(&ok);
        if (!ok) {
            sqlite3_result_error(
                c,
                QStringLiteral("Conversion failed when converting the varchar value '%1' to data type int.")
                    .arg(text)
                    .toUtf8()
                    .constData(),
                -1);
            return;
        }
        const double other = sqlite3_value_double(t0 == SQLITE_TEXT ? a[1] : a[0]);
        const int otherType = t0 == SQLITE_TEXT ? t1 : t0;
        if (otherType == SQLITE_INTEGER && d == std::floor(d))
            return sqlite3_result_int64(c, qint64(d) + qint64(other));
        return sqlite3_result_double(c, d + other);
    }
    if (t0 == SQLITE_INTEGER && t1 == SQLITE_INTEGER)
        return sqlite3_result_int64(c, sqlite3_value_int64(a[0]) + sqlite3_value_int64(a[1]));
    sqlite3_result_double(c, sqlite3_value_double(a[0]) + sqlite3_value_double(a[1]));
}

QString formatDate(const QDateTime& d, int style) {
    switch (style) {
    case 101:
        return d.toString(QStringLiteral("MM/dd/yyyy"));
    case 103:
        return d.toString(QStringLiteral("dd/MM/yyyy"));
    case 104:
        return d.toString(QStringLiteral("dd.MM.yyyy"));
    case 108:
        return d.toString(QStringLiteral("HH:mm:ss"));
    case 112:
        return d.toString(QStringLiteral("yyyyMMdd"));
    case 23:
        return d.toString(QStringLiteral("yyyy-MM-dd"));
    case 20:
    case 120:
        return d.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    case 126:
        return d.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
    case 21:
    case 121:
        return d.toString(DateFormat);
    default:
        return QLocale(QLocale::English).toString(d, QStringLiteral("MMM d yyyy h:mmAP")).replace(u' ', u' ');
    }
}

// CONVERT(type, value [, style]) and CAST(value AS type), the type arriving as text.
void fnConvert(sqlite3_context* c, int n, sqlite3_value** a) {
    if (isNull(a[1]))
        return sqlite3_result_null(c);
    const QString type = textArg(a[0]).toLower();
    const int style = n > 2 ? sqlite3_value_int(a[2]) : 0;
    const QString base = type.section(u'(', 0, 0).trimmed();
    sqlite3_value* v = a[1];
    const int vt = sqlite3_value_type(v);
    if (base == u"int" || base == u"bigint" || base == u"smallint" || base == u"tinyint" || base == u"bit") {
        if (vt == SQLITE_INTEGER)
            return sqlite3_result_int64(c, base == u"bit" ? (sqlite3_value_int64(v) != 0)
                                                          : sqlite3_value_int64(v));
        bool ok = false;
        const double d = vt == SQLITE_FLOAT ? sqlite3_value_double(v) : textArg(v).trimmed().toDouble(&ok);
        if (vt == SQLITE_TEXT && (!ok || (base != u"bit" && textArg(v).contains(u'.')))) {
            const QString msg =
                QStringLiteral("Conversion failed when converting the nvarchar value '%1' to data type %2.")
                    .arg(textArg(v), base);
            sqlite3_result_error(c, msg.toUtf8().constData(), -1);
            return;
        }
        return sqlite3_result_int64(c, base == u"bit" ? (d != 0) : qint64(std::trunc(d)));
    }
    if (base == u"float" || base == u"real" || base == u"decimal" || base == u"numeric" || base == u"money" ||
        base == u"smallmoney") {
        bool ok = true;
        double d = vt == SQLITE_TEXT ? textArg(v).trimmed().toDouble(&ok) : sqlite3_value_double(v);
        if (!ok) {
            sqlite3_result_error(
                c,
                QStringLiteral("Error converting data type nvarchar to %1.").arg(base).toUtf8().constData(),
                -1);
            return;
        }
        const int comma = type.indexOf(u',');
        if ((base == u"decimal" || base == u"numeric") && comma > 0) {
            const double scale = std::pow(10.0, type.mid(comma + 1).remove(u')').trimmed().toInt());
            d = std::round(d * scale) / scale;
        } else if (base == u"decimal" || base == u"numeric")
            d = std::round(d);
        else if (base == u"money" || base == u"smallmoney")
            d = std::round(d * 10000.0) / 10000.0;
        return sqlite3_result_double(c, d);
    }
    if (base == u"datetime" || base == u"smalldatetime" || base == u"date" || base == u"datetime2") {
        QDateTime d = toDateTime(v);
        if (!d.isValid()) {
            sqlite3_result_error(
                c, "Conversion failed when converting date and/or time from character string.", -1);
            return;
        }
        if (base == u"date")
            d.setTime(QTime(0, 0));
        return resultText(c, d.toString(DateFormat));
    }
    // Text types: dates format by style, numbers print as SQL Server prints them.
    QString text;
    if (vt == SQLITE_TEXT && n > 2) {
        const QDateTime d = toDateTime(v);
        text = d.isValid() ? formatDate(d, style) : textArg(v);
    } else
        text = textArg(v);
    const int open = type.indexOf(u'(');
    if (open > 0 && !type.contains(QStringLiteral("max"))) {
        const int width = type.mid(open + 1).remove(u')').trimmed().toInt();
        if (width > 0)
            text = text.left(width);
    } else if (open < 0 && (base.contains(QStringLiteral("char"))))
        text = text.left(30);
    resultText(c, text);
}

void fnServerProperty(sqlite3_context* c, int, sqlite3_value** a) {
    const QString p = textArg(a[0]).toLower();
    if (p == u"productversion")
        return resultText(c, QLatin1String(ProductVersion));
    if (p == u"productlevel")
        return resultText(c, QLatin1String(ProductLevel));
    if (p == u"edition")
        return resultText(c, QLatin1String(Edition));
    if (p == u"machinename" || p == u"servername")
        return resultText(c, sessionOf(c).config().serverName);
    if (p == u"instancename")
        return sqlite3_result_null(c);
    if (p == u"engineedition")
        return sqlite3_result_int(c, 3);
    if (p == u"collation")
        return resultText(c, QStringLiteral("SQL_Latin1_General_CP1_CI_AS"));
    sqlite3_result_null(c);
}

void fnDbName(sqlite3_context* c, int n, sqlite3_value** a) {
    Session& s = sessionOf(c);
    if (n == 0)
        return resultText(c, s.database());
    const auto info = s.catalog().findById(sqlite3_value_int(a[0]));
    if (!info)
        return sqlite3_result_null(c);
    resultText(c, info->name);
}

void fnDbId(sqlite3_context* c, int n, sqlite3_value** a) {
    Session& s = sessionOf(c);
    const auto info = s.catalog().find(n == 0 ? s.database() : textArg(a[0]));
    if (!info)
        return sqlite3_result_null(c);
    sqlite3_result_int(c, info->id);
}

void fnDatabasePropertyEx(sqlite3_context* c, int, sqlite3_value** a) {
    const auto info = sessionOf(c).catalog().find(textArg(a[0]));
    const QString p = textArg(a[1]).toLower();
    if (!info)
        return sqlite3_result_null(c);
    if (p == u"status")
        return resultText(c, info->state);
    if (p == u"useraccess")
        return resultText(c, info->userAccess);
    if (p == u"recovery")
        return resultText(c, QStringLiteral("SIMPLE"));
    sqlite3_result_null(c);
}

void fnObjectId(sqlite3_context* c, int, sqlite3_value** a) {
    Session& s = sessionOf(c);
    QString name = textArg(a[0]);
    name = name.section(u'.', -1).remove(u'[').remove(u']');
    SqliteStatement st(s.db(),
                       QStringLiteral("SELECT rowid FROM sqlite_master WHERE lower(name) = lower(?)"));
    st.bind(1, name);
    if (st.step())
        return sqlite3_result_int64(c, 1000 + st.intAt(0));
    sqlite3_result_null(c);
}

void fnIdentCurrent(sqlite3_context* c, int, sqlite3_value** a) {
    Session& s = sessionOf(c);
    SqliteStatement st(s.db(),
                       QStringLiteral("SELECT seq FROM sqlite_sequence WHERE lower(name) = lower(?)"));
    st.bind(1, textArg(a[0]).section(u'.', -1).remove(u'[').remove(u']'));
    if (st.step())
        return sqlite3_result_int64(c, st.valueAt(0).toLongLong());
    sqlite3_result_null(c);
}

void fnRowCount(sqlite3_context* c, int, sqlite3_value**) {
    sqlite3_result_int64(c, sessionOf(c).rowCount());
}

void fnVersion(sqlite3_context* c, int, sqlite3_value**) {
    resultText(c, QStringLiteral("Microsoft SQL Server 2019 (RTM) - %1 (X64) \n\t%2 on Linux")
                      .arg(QLatin1String(ProductVersion), QLatin1String(Edition)));
}

void fnServerName(sqlite3_context* c, int, sqlite3_value**) {
    resultText(c, sessionOf(c).config().serverName);
}

void fnSpid(sqlite3_context* c, int, sqlite3_value**) {
    sqlite3_result_int(c, sessionOf(c).spid());
}

void fnSuserSname(sqlite3_context* c, int, sqlite3_value**) {
    resultText(c, sessionOf(c).config().user);
}

void fnStr(sqlite3_context* c, int n, sqlite3_value** a) {
    if (isNull(a[0]))
        return sqlite3_result_null(c);
    const int width = n > 1 ? sqlite3_value_int(a[1]) : 10;
    const int decimals = n > 2 ? sqlite3_value_int(a[2]) : 0;
    resultText(c, QString::number(sqlite3_value_double(a[0]), 'f', decimals).rightJustified(width, u' '));
}

} // namespace

void registerFunctions(Session& session) {
    struct Fn {
        const char* name;
        int args;
        void (*fn)(sqlite3_context*, int, sqlite3_value**);
        bool deterministic;
    };
    static const Fn fns[] = {
        {"tsql_getdate", 0, fnGetDate, false},
        {"tsql_getutcdate", 0, fnGetUtcDate, false},
        {"tsql_len", 1, fnLen, true},
        {"tsql_datalength", 1, fnDataLength, true},
        {"tsql_charindex", 2, fnCharIndex, true},
        {"tsql_charindex", 3, fnCharIndex, true},
        {"tsql_left", 2, fnLeft, true},
        {"tsql_right", 2, fnRight, true},
        {"tsql_space", 1, fnSpace, true},
        {"tsql_replicate", 2, fnReplicate, true},
        {"tsql_newid", 0, fnNewId, false},
        {"tsql_isnumeric", 1, fnIsNumeric, true},
        {"tsql_year", 1, fnYear, true},
        {"tsql_month", 1, fnMonth, true},
        {"tsql_day", 1, fnDay, true},
        {"tsql_dateadd", 3, fnDateAdd, true},
        {"tsql_datediff", 3, fnDateDiff, true},
        {"tsql_datepart", 2, fnDatePart, true},
        {"tsql_add", 2, fnAdd, true},
        {"tsql_divisor", 1, fnDivisor, true},
        {"tsql_convert", 2, fnConvert, true},
        {"tsql_convert", 3, fnConvert, true},
        {"tsql_serverproperty", 1, fnServerProperty, false},
        {"tsql_db_name", 0, fnDbName, false},
        {"tsql_db_name", 1, fnDbName, false},
        {"tsql_db_id", 0, fnDbId, false},
        {"tsql_db_id", 1, fnDbId, false},
        {"tsql_databasepropertyex", 2, fnDatabasePropertyEx, false},
        {"tsql_object_id", 1, fnObjectId, false},
        {"tsql_object_id", 2, fnObjectId, false},
        {"tsql_ident_current", 1, fnIdentCurrent, false},
        {"tsql_rowcount", 0, fnRowCount, false},
        {"tsql_version", 0, fnVersion, false},
        {"tsql_servername", 0, fnServerName, false},
        {"tsql_spid", 0, fnSpid, false},
        {"tsql_suser_sname", 0, fnSuserSname, false},
        {"tsql_suser_sname", 1, fnSuserSname, false},
        {"tsql_str", 1, fnStr, true},
        {"tsql_str", 2, fnStr, true},
        {"tsql_str", 3, fnStr, true},
    };
    for (const Fn& f : fns)
        sqlite3_create_function_v2(session.db(), f.name, f.args,
                                   SQLITE_UTF8 | (f.deterministic ? SQLITE_DETERMINISTIC : 0), &session, f.fn,
                                   nullptr, nullptr, nullptr);
}

} // namespace sqlstandin
