#include "TdsRpc.h"

#include "TdsLogin.h"
#include "TdsWire.h"

#include <QDate>
#include <QDateTime>
#include <cmath>

namespace sqlstandin {

namespace {

constexpr qsizetype MaxParamBytes = 64 * 1024 * 1024;

QByteArray readPlp(ByteReader& r) {
    const std::uint64_t total = r.u64();
    if (total == ~std::uint64_t(0))
        return QByteArray(); // null: callers test isNull via the flag below
    QByteArray out;
    for (;;) {
        const std::uint32_t chunk = r.u32();
        if (chunk == 0)
            break;
        if (out.size() + qsizetype(chunk) > MaxParamBytes)
            throw ProtocolError("parameter larger than the limit");
        out.append(r.bytes(chunk).data(), chunk);
    }
    return out;
}

qint64 readIntLE(QByteArrayView b) {
    std::uint64_t v = 0;
    for (qsizetype i = 0; i < b.size(); ++i)
        v |= std::uint64_t(std::uint8_t(b[i])) << (8 * i);
    const int bits = int(b.size()) * 8;
    if (bits < 64 && (v >> (bits - 1)) & 1)
        v |= ~std::uint64_t(0) << bits; // sign-extend
    return qint64(v);
}

QString dateTimeText(std::int32_t days, std::uint32_t ticks300) {
    const QDateTime d(QDate(1900, 1, 1).addDays(days), QTime(0, 0));
    return d.addMSecs(qint64(std::llround(ticks300 / 0.3)))
        .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
}

QVariant readValue(ByteReader& r) {
    const std::uint8_t type = r.u8();
    switch (type) {
    case 0x1F: // NULLTYPE
        return QVariant();
    case 0x30: // INT1
        return QVariant(qint64(r.u8()));
    case 0x32: // BIT
        return QVariant(qint64(r.u8() != 0));
    case 0x34: // INT2
        return QVariant(readIntLE(r.bytes(2)));
    case 0x38: // INT4
        return QVariant(readIntLE(r.bytes(4)));
    case 0x7F: // INT8
        return QVariant(readIntLE(r.bytes(8)));
    case 0x3E: { // FLT8
        const std::uint64_t bits = r.u64();
        double d;
        memcpy(&d, &bits, 8);
        return QVariant(d);
    }
    case 0x26:   // INTN
    case 0x68: { // BITN
        r.u8();  // max length
        const std::uint8_t len = r.u8();
        if (len == 0)
            return QVariant();
        if (len != 1 && len != 2 && len != 4 && len != 8)
            throw ProtocolError("integer parameter of an impossible length");
        const qint64 v = type == 0x68 ? qint64(r.u8() != 0) : readIntLE(r.bytes(len));
        if (type == 0x68 && len != 1)
            throw ProtocolError("bit parameter of an impossible length");
        return QVariant(v);
    }
    case 0x6D: { // FLTN
        r.u8();
        const std::uint8_t len = r.u8();
        if (len == 0)
            return QVariant();
        if (len == 4) {
            const std::uint32_t bits = r.u32();
            float f;
            memcpy(&f, &bits, 4);
            return QVariant(double(f));
        }
        if (len != 8)
            throw ProtocolError("float parameter of an impossible length");
        const std::uint64_t bits = r.u64();
        double d;
        memcpy(&d, &bits, 8);
        return QVariant(d);
    }
    case 0x6E: { // MONEYN
        r.u8();
        const std::uint8_t len = r.u8();
        if (len == 0)
            return QVariant();
        if (len == 4)
            return QVariant(double(qint32(r.u32())) / 10000.0);
        if (len != 8)
            throw ProtocolError("money parameter of an impossible length");
        const std::uint64_t hi = r.u32();
        const std::uint64_t lo = r.u32();
        return QVariant(double(qint64((hi << 32) | lo)) / 10000.0);
    }
    case 0x6A:   // DECIMALN
    case 0x6C: { // NUMERICN
        r.u8();
        r.u8(); // precision
        const std::uint8_t scale = r.u8();
        const std::uint8_t len = r.u8();
        if (len == 0)
            return QVariant();
        if (len < 2 || len > 17)
            throw ProtocolError("decimal parameter of an impossible length");
        const bool positive = r.u8() == 1;
        const QByteArrayView mag = r.bytes(len - 1);
        double v = 0;
        for (qsizetype i = mag.size() - 1; i >= 0; --i)
            v = v * 256.0 + std::uint8_t(mag[i]);
        v /= std::pow(10.0, scale);
        return QVariant(positive ? v : -v);
    }
    case 0x6F: { // DATETIMN
        r.u8();
        const std::uint8_t len = r.u8();
        if (len == 0)
            return QVariant();
        if (len == 4) {
            const std::uint16_t days = r.u16();
            const std::uint16_t minutes = r.u16();
            return QVariant(dateTimeText(days, std::uint32_t(minutes) * 60 * 300));
        }
        if (len != 8)
            throw ProtocolError("datetime parameter of an impossible length");
        const auto days = std::int32_t(r.u32());
        return QVariant(dateTimeText(days, r.u32()));
    }
    case 0x3D: { // DATETIME
        const auto days = std::int32_t(r.u32());
        return QVariant(dateTimeText(days, r.u32()));
    }
    case 0xE7:   // NVARCHAR
    case 0xEF:   // NCHAR
    case 0xA7:   // BIGVARCHAR
    case 0xAF:   // BIGCHAR
    case 0xA5:   // BIGVARBINARY
    case 0xAD: { // BIGBINARY
        const std::uint16_t maxLen = r.u16();
        const bool text = type != 0xA5 && type != 0xAD;
        if (text)
            r.skip(5); // collation
        const bool wide = type == 0xE7 || type == 0xEF;
        QByteArray bytes;
        bool null = false;
        if (maxLen == 0xFFFF) {
            ByteReader peek = r;
            null = peek.u64() == ~std::uint64_t(0);
            bytes = readPlp(r);
        } else {
            const std::uint16_t len = r.u16();
            null = len == 0xFFFF;
            if (!null)
                bytes = r.bytes(len).toByteArray();
        }
        if (null)
            return QVariant();
        if (!text)
            return QVariant(QStringLiteral("0x") + QString::fromLatin1(bytes.toHex().toUpper()));
        return QVariant(wide ? fromUcs2(bytes) : QString::fromLatin1(bytes));
    }
    case 0x63:   // NTEXT
    case 0x23:   // TEXT
    case 0x22: { // IMAGE
        r.u32();
        if (type != 0x22)
            r.skip(5);
        const std::uint32_t len = r.u32();
        if (len == 0xFFFFFFFF)
            return QVariant();
        if (qsizetype(len) > MaxParamBytes)
            throw ProtocolError("parameter larger than the limit");
        const QByteArrayView b = r.bytes(len);
        if (type == 0x63)
            return QVariant(fromUcs2(b));
        if (type == 0x23)
            return QVariant(QString::fromLatin1(b));
        return QVariant(QStringLiteral("0x") + QString::fromLatin1(b.toByteArray().toHex().toUpper()));
    }
    case 0x28: { // DATEN
        const std::uint8_t len = r.u8();
        if (len == 0)
            return QVariant();
        if (len != 3)
            throw ProtocolError("date parameter of an impossible length");
        const QByteArrayView b = r.bytes(3);
        const qint64 days = std::uint8_t(b[0]) | (std::uint8_t(b[1]) << 8) | (std::uint8_t(b[2]) << 16);
        return QVariant(QDate(1, 1, 1).addDays(days).toString(QStringLiteral("yyyy-MM-dd 00:00:00.000")));
    }
    case 0x2A: { // DATETIME2N
        const std::uint8_t scale = r.u8();
        const std::uint8_t len = r.u8();
        if (len == 0)
            return QVariant();
        if (len < 6 || len > 8 || scale > 7)
            throw ProtocolError("datetime2 parameter of an impossible length");
        const QByteArrayView t = r.bytes(len - 3);
        std::uint64_t units = 0;
        for (qsizetype i = t.size() - 1; i >= 0; --i)
            units = (units << 8) | std::uint8_t(t[i]);
        const QByteArrayView b = r.bytes(3);
        const qint64 days = std::uint8_t(b[0]) | (std::uint8_t(b[1]) << 8) | (std::uint8_t(b[2]) << 16);
        const qint64 ms = qint64(double(units) / std::pow(10.0, scale) * 1000.0);
        return QVariant(QDateTime(QDate(1, 1, 1).addDays(days), QTime(0, 0))
                            .addMSecs(ms)
                            .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")));
    }
    default:
        throw ProtocolError("parameter of unsupported type 0x" + QByteArray::number(type, 16).toStdString());
    }
}

} // namespace

std::vector<RpcCall> parseRpc(QByteArrayView data, std::uint32_t tdsVersion) {
    ByteReader r(data);
    if (tdsVersion >= tdsver::V7_2) {
        const std::uint32_t total = r.u32();
        if (total < 4 || total > std::uint32_t(data.size()))
            throw ProtocolError("RPC headers longer than the message");
        r.seek(total);
    }
    std::vector<RpcCall> calls;
    while (r.remaining() > 0) {
        RpcCall call;
        const std::uint16_t nameLen = r.u16();
        if (nameLen == 0xFFFF)
            call.procId = r.u16();
        else
            call.procName = r.ucs2(nameLen);
        r.u16(); // option flags
        while (r.remaining() > 0) {
            ByteReader peek = r;
            const std::uint8_t next = peek.u8();
            if (next == 0x80 || next == 0xFF || next == 0xFE) {
                r.u8(); // batch separator
                break;
            }
            RpcParam p;
            p.name = r.ucs2(r.u8());
            p.output = (r.u8() & 0x01) != 0;
            p.value = readValue(r);
            call.params.push_back(std::move(p));
            if (call.params.size() > 2100)
                throw ProtocolError("more than 2100 parameters");
        }
        calls.push_back(std::move(call));
        if (calls.size() > 1000)
            throw ProtocolError("too many calls in one request");
    }
    return calls;
}

} // namespace sqlstandin
