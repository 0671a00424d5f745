#include "engine/TraceEvent.h"

#include <QRegularExpression>

namespace sqlstandin::trace {

namespace {
QVariant textOrNull(const QString& s) {
    return s.isEmpty() ? QVariant() : QVariant(s);
}
QVariant timeOrNull(const QDateTime& t) {
    return t.isValid() ? QVariant(t) : QVariant();
}
// A batch that may carry a password (CREATE/ALTER LOGIN) is not written to a trace; a comment
// saying why stands in its place.
QString traceableText(const QString& text) {
    static const QRegularExpression login(QStringLiteral(R"(\b(create|alter)\s+login\b)"),
                                          QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = login.match(text);
    if (!m.hasMatch())
        return text;
    return QStringLiteral(
               "-- '%1 LOGIN' was found in the text of this event.\n-- The text has been replaced with "
               "this comment for security reasons.\n")
        .arg(m.captured(1).toUpper());
}
} // namespace

EventData toEventData(const BatchCompleted& e) {
    EventData d;
    d.eventClass = event::SqlBatchCompleted;
    d[col::TextData] = QVariant(traceableText(e.text));
    d[col::DatabaseID] = QVariant(qint64(e.databaseId));
    d[col::HostName] = textOrNull(e.hostName);
    if (e.clientProcessId)
        d[col::ClientProcessID] = QVariant(qint64(*e.clientProcessId));
    d[col::ApplicationName] = textOrNull(e.applicationName);
    d[col::LoginName] = textOrNull(e.loginName);
    d[col::SPID] = QVariant(qint64(e.spid));
    d[col::Duration] = QVariant(e.durationMicroseconds);
    d[col::StartTime] = timeOrNull(e.startTime);
    d[col::EndTime] = timeOrNull(e.endTime);
    d[col::Reads] = QVariant(e.reads);
    d[col::Writes] = QVariant(e.writes);
    d[col::CPU] = QVariant(qint64(e.cpuMilliseconds));
    d[col::ServerName] = textOrNull(e.serverName);
    d[col::EventClass] = QVariant(qint64(event::SqlBatchCompleted));
    d[col::Error] = QVariant(qint64(e.outcome));
    d[col::DatabaseName] = textOrNull(e.databaseName);
    if (e.rowCount)
        d[col::RowCounts] = QVariant(*e.rowCount);
    d[col::RequestID] = QVariant(qint64(0));
    d[col::IsSystem] = QVariant(qint64(0));
    d[col::SessionLoginName] = textOrNull(e.loginName);
    return d;
}

} // namespace sqlstandin::trace
