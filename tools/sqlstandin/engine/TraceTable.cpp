#include "engine/TraceTable.h"

#include "engine/TraceColumns.h"
#include "engine/TraceFile.h"

#include <QDateTime>
#include <QFileInfo>

namespace sqlstandin::trace {

namespace {

QVariant resultValue(const QVariant& v) {
    if (v.typeId() == QMetaType::QDateTime)
        return QVariant(v.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")));
    return v;
}

Row toRow(const TraceRecord& r) {
    Row row(static_cast<std::size_t>(LastColumnId));
    for (const auto& [column, value] : r.values)
        if (findColumn(column))
            row[static_cast<std::size_t>(column - 1)] = resultValue(value);
    row[static_cast<std::size_t>(col::EventClass - 1)] = QVariant(qint64(r.eventClass));
    return row;
}

} // namespace

ResultSet traceTableColumns() {
    ResultSet rs;
    for (const ColumnInfo& c : allColumns())
        rs.columns.push_back(columnForDeclaredType(QLatin1String(c.name), QLatin1String(c.declaredType)));
    return rs;
}

ResultSet readTraceTable(const QString& path, std::optional<int> numberFiles) {
    ResultSet rs = traceTableColumns();
    const int limit = numberFiles && *numberFiles >= 1 ? *numberFiles : -1;
    QString file = path;
    for (int n = 0; limit < 0 || n < limit; ++n) {
        if (n > 0 && !QFileInfo::exists(file))
            break;
        for (const TraceRecord& r : readTraceFile(file))
            rs.rows.push_back(toRow(r));
        file = nextRolloverFile(file);
    }
    return rs;
}

} // namespace sqlstandin::trace
