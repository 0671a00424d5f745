/*
 * Serializes trace records to the little-endian .trc layout and parses whole files back. Writers
 * call fileHeader once and then encodeRecord for each event. readTraceFile checks the header, then
 * walks the records with a bounds-checked Cursor and hands each payload to decodePayload, which
 * calls decodeValue for every column. Each parse step returns nullopt on short or malformed input,
 * and readTraceFile turns that into error 567. The one exception is a cut-short final record,
 * which just ends reading.
 */
#include "engine/TraceFile.h"

#include "SqlError.h"

#include <QDateTime>
#include <QFile>
#include <QRegularExpression>
#include <QtEndian>
#include <optional>

namespace sqlstandin::trace {

namespace {

constexpr char Magic[] = "SQLSTANDIN-TRACE";
constexpr int MagicLength = 16;
constexpr quint32 FormatVersion = 1;
// The 16 magic bytes plus the two u32 fields give 24, the offset where the first record starts.
constexpr quint32 HeaderLength = MagicLength + 8;
constexpr char RecordStart[] = "REC1";
constexpr char RecordEnd[] = "END1";
constexpr int MarkerLength = 4;
// A larger payload length can only come from a damaged file.
constexpr quint32 MaxPayload = 64u * 1024u * 1024u;
constexpr char DateFormat[] = "yyyy-MM-ddTHH:mm:ss.zzz";

// A one-byte kind tag stored before each value; readers reject any other tag.
enum Kind : quint8 { Integer = 1, Text = 2, DateTime = 3, Binary = 4 };

// Appends v in little-endian byte order whatever the host's, so a file reads the same on any
// machine.
template <typename T>
void put(QByteArray& out, T v) {
    char buf[sizeof(T)];
    qToLittleEndian(v, buf);
    out.append(buf, sizeof(T));
}

// A length-prefixed field: a u32 byte count followed by the raw bytes, as Cursor::sizedBytes
// expects.
void putBytes(QByteArray& out, const QByteArray& bytes) {
    put<quint32>(out, static_cast<quint32>(bytes.size()));
    out.append(bytes);
}

// Every open or layout failure maps to this single 567 error, so callers see one outcome for all
// bad files.
SqlError unreadable(const QString& path) {
    return SqlError(567, 16,
                    QStringLiteral("File '%1' either does not exist or is not a recognizable trace file. Or "
                                   "there was an error opening the file.")
                        .arg(path),
                    9);
}

// Reads values from a byte range; every read fails (nullopt) instead of running past the end.
class Cursor {
public:
    // The cursor does not own the bytes; the buffer must outlive it.
    Cursor(const char* data, qsizetype size) : FData(data), FSize(size) {}
    qsizetype remaining() const { return FSize - FPos; }

    template <typename T>
    std::optional<T> get() {
        if (remaining() < static_cast<qsizetype>(sizeof(T)))
            return std::nullopt;
        const T v = qFromLittleEndian<T>(FData + FPos);
        FPos += sizeof(T);
        return v;
    }
    // A negative count is refused too, so a bad length can never move the position backwards.
    std::optional<QByteArray> bytes(qsizetype n) {
        if (n < 0 || remaining() < n)
            return std::nullopt;
        QByteArray b(FData + FPos, n);
        FPos += n;
        return b;
    }
    std::optional<QByteArray> sizedBytes() {
        const auto n = get<quint32>();
        // Fails if the u32 length or that many following bytes are missing; for example, length 10
        // with 6 bytes left gives nullopt.
        return n ? bytes(static_cast<qsizetype>(*n)) : std::nullopt;
    }

private:
    const char* FData;
    qsizetype FSize;
    qsizetype FPos = 0;
};

std::optional<QVariant> decodeValue(Cursor& c, quint8 kind) {
    switch (kind) {
    case Integer:
        if (const auto v = c.get<qint64>())
            return QVariant(*v);
        return std::nullopt;
    case Text:
        if (const auto b = c.sizedBytes())
            return QVariant(QString::fromUtf8(*b));
        return std::nullopt;
    case DateTime: {
        const auto b = c.sizedBytes();
        if (!b)
            return std::nullopt;
        // Parsed with the same format encodeRecord writes. A string that does not parse makes the
        // whole record invalid rather than yielding a null date.
        const QDateTime d = QDateTime::fromString(QString::fromLatin1(*b), QLatin1String(DateFormat));
        return d.isValid() ? std::optional<QVariant>(QVariant(d)) : std::nullopt;
    }
    case Binary:
        if (const auto b = c.sizedBytes())
            return QVariant(*b);
        return std::nullopt;
    // An unknown kind tag makes the record undecodable.
    default:
        return std::nullopt;
    }
}

// Decodes one payload and insists it is consumed exactly. Any short read, bad kind or leftover
// bytes gives nullopt.
std::optional<TraceRecord> decodePayload(const QByteArray& payload) {
    Cursor c(payload.constData(), payload.size());
    const auto eventClass = c.get<quint16>();
    const auto count = c.get<quint16>();
    if (!eventClass || !count)
        return std::nullopt;
    TraceRecord r;
    r.eventClass = *eventClass;
    for (int i = 0; i < *count; ++i) {
        const auto column = c.get<quint16>();
        const auto kind = c.get<quint8>();
        if (!column || !kind)
            return std::nullopt;
        auto value = decodeValue(c, *kind);
        if (!value)
            return std::nullopt;
        r.values.emplace_back(*column, std::move(*value));
    }
    // Leftover bytes mean the value count disagreed with the payload length, so the record is
    // treated as corrupt.
    if (c.remaining() != 0)
        return std::nullopt;
    return r;
}

} // namespace

QByteArray fileHeader() {
    QByteArray h(Magic, MagicLength);
    put<quint32>(h, FormatVersion);
    put<quint32>(h, HeaderLength);
    return h;
}

// Wraps the encoded payload in the REC1 marker, a u32 length and the END1 marker, so a reader can
// check it as a unit.
QByteArray encodeRecord(const TraceRecord& record) {
    QByteArray payload;
    put<quint16>(payload, static_cast<quint16>(record.eventClass));
    put<quint16>(payload, static_cast<quint16>(record.values.size()));
    for (const auto& [column, value] : record.values) {
        put<quint16>(payload, static_cast<quint16>(column));
        switch (value.typeId()) {
        case QMetaType::QString:
            payload.append(char(Text));
            putBytes(payload, value.toString().toUtf8());
            break;
        case QMetaType::QDateTime:
            payload.append(char(DateTime));
            putBytes(payload, value.toDateTime().toString(QLatin1String(DateFormat)).toLatin1());
            break;
        case QMetaType::QByteArray:
            payload.append(char(Binary));
            putBytes(payload, value.toByteArray());
            break;
        // Any other variant type, such as qint64 or bool, is stored as an integer through
        // toLongLong.
        default:
            payload.append(char(Integer));
            put<qint64>(payload, value.toLongLong());
            break;
        }
    }
    QByteArray out(RecordStart, MarkerLength);
    put<quint32>(out, static_cast<quint32>(payload.size()));
    out.append(payload);
    out.append(RecordEnd, MarkerLength);
    return out;
}

std::vector<TraceRecord> readTraceFile(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw unreadable(path);
    // The whole file is read into memory, so a file still being written is parsed as it stands at
    // this moment.
    const QByteArray data = f.readAll();
    Cursor c(data.constData(), data.size());
    const auto magic = c.bytes(MagicLength);
    const auto version = c.get<quint32>();
    const auto headerLength = c.get<quint32>();
    // version and headerLength are optionals compared with values, so a file too short to hold
    // them also fails here.
    if (!magic || *magic != QByteArray(Magic, MagicLength) || version != FormatVersion ||
        headerLength != HeaderLength)
        throw unreadable(path);

    std::vector<TraceRecord> records;
    while (c.remaining() > 0) {
        // Fewer than 8 bytes cannot hold both the start marker and the length, so the rest is
        // taken as an unfinished record.
        if (c.remaining() < 2 * MarkerLength)
            break; // a record still being written
        // Dereferencing is fine here because at least 8 bytes remain, enough for this marker and
        // the length read below.
        if (*c.bytes(MarkerLength) != QByteArray(RecordStart, MarkerLength))
            throw unreadable(path);
        const quint32 length = *c.get<quint32>();
        // This comes before the remaining-size test, so a huge corrupt length is reported as
        // unreadable rather than treated as a partial record.
        if (length > MaxPayload)
            throw unreadable(path);
        // The payload plus end marker are not all present yet, meaning the last record is still
        // being written, so reading stops with what was read.
        if (c.remaining() < static_cast<qsizetype>(length) + MarkerLength)
            break;
        const QByteArray payload = *c.bytes(length);
        if (*c.bytes(MarkerLength) != QByteArray(RecordEnd, MarkerLength))
            throw unreadable(path);
        auto record = decodePayload(payload);
        if (!record)
            throw unreadable(path);
        records.push_back(std::move(*record));
    }
    return records;
}

// The greedy first group keeps earlier underscores: "run_2_7.trc" gives "run_2_8.trc", "a_09.trc"
// gives "a_10.trc", "trace.TRC" gives "trace_1.trc" and "x" gives "x_1.trc".
QString nextRolloverFile(const QString& path) {
    // Built once on the first call and shared by later calls.
    static const QRegularExpression numbered(QStringLiteral(R"(^(.*)_(\d+)\.trc$)"),
                                             QRegularExpression::CaseInsensitiveOption);
    if (const auto m = numbered.match(path); m.hasMatch())
        return QStringLiteral("%1_%2.trc").arg(m.captured(1)).arg(m.captured(2).toLongLong() + 1);
    const QString base = path.endsWith(QLatin1String(".trc"), Qt::CaseInsensitive) ? path.chopped(4) : path;
    return base + QStringLiteral("_1.trc");
}

} // namespace sqlstandin::trace
