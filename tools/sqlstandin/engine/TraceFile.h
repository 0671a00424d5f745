#pragma once
// The stand-in's trace file (.trc) format: written by running traces, read by fn_trace_gettable.
//
// Layout, all integers little-endian:
//   header   16 bytes  "SQLSTANDIN-TRACE" (marks a stand-in trace file; not SQL Server's format)
//             4 bytes  format version (1)
//             4 bytes  header length in bytes (24), records start there
//   record    4 bytes  "REC1"
//             4 bytes  payload length n
//             n bytes  payload: u16 event class, u16 value count, then per value:
//                      u16 column id, u8 kind (1 integer: i64; 2 text: u32 length + UTF-8;
//                      3 datetime: u32 length + UTF-8 "yyyy-MM-ddTHH:mm:ss.zzz", server local time;
//                      4 binary: u32 length + bytes)
//             4 bytes  "END1"
// Columns the trace does not collect, or that have no value, are left out of the record.
//
// Every record is appended with one write and flushed, so a reader may see a record cut short at
// the end of a file that is still being written: it is ignored, as SQL Server's reader ignores an
// unfinished buffer. Anything else that does not fit the layout makes the file unreadable (567).
#include <QByteArray>
#include <QString>
#include <QVariant>
#include <utility>
#include <vector>

namespace sqlstandin::trace {

struct TraceRecord {
    int eventClass = 0;
    // Column id -> value: qint64 for integers, QString for text, QDateTime, QByteArray for binary.
    std::vector<std::pair<int, QVariant>> values;
};

QByteArray fileHeader();
QByteArray encodeRecord(const TraceRecord& record);

// The records of one file. Throws SqlError 567 when the file cannot be opened or is not a trace file.
std::vector<TraceRecord> readTraceFile(const QString& path);

// The file a rollover trace writes after `path`: "x.trc" -> "x_1.trc", "x_4.trc" -> "x_5.trc".
QString nextRolloverFile(const QString& path);

} // namespace sqlstandin::trace
