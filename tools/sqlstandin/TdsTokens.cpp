#include "TdsTokens.h"

#include "TdsLogin.h"
#include "TdsWire.h"

#include <QDateTime>
#include <cmath>

namespace sqlstandin {

namespace {
constexpr std::uint8_t TokLoginAck = 0xAD;
constexpr std::uint8_t TokEnvChange = 0xE3;
constexpr std::uint8_t TokError = 0xAA;
constexpr std::uint8_t TokInfo = 0xAB;
constexpr std::uint8_t TokColMetadata = 0x81;
constexpr std::uint8_t TokRow = 0xD1;
constexpr std::uint8_t TokReturnStatus = 0x79;
constexpr std::uint8_t TokReturnValue = 0xAC;

constexpr std::uint8_t TypeIntN = 0x26;
constexpr std::uint8_t TypeBitN = 0x68;
constexpr std::uint8_t TypeFltN = 0x6D;
constexpr std::uint8_t TypeDecimalN = 0x6A;
constexpr std::uint8_t TypeMoneyN = 0x6E;
constexpr std::uint8_t TypeDateTimeN = 0x6F;
constexpr std::uint8_t TypeNVarChar = 0xE7;
constexpr std::uint8_t TypeNText = 0x63;

// SQL_Latin1_General_CP1_CI_AS
const char CollationBytes[5] = {0x09, 0x04, char(0xD0), 0x00, 0x34};

int intWidth(SqlType t) {
    switch (t) {
    case SqlType::BigInt:
        return 8;
    case SqlType::SmallInt:
        return 2;
    case SqlType::TinyInt:
        return 1;
    default:
        return 4;
    }
}

int decimalWidth(int precision) {
    return precision <= 9 ? 5 : 9; // values travel as 64-bit integers at most
}

class TokenBlock {
public:
    // Tokens with a 16-bit length after the token byte.
    explicit TokenBlock(std::uint8_t tok) {
        FW.u8(tok);
        FW.u16(0);
    }
    ByteWriter& w() { return FW; }
    QByteArray take() {
        FW.patch16(1, std::uint16_t(FW.size() - 3));
        return FW.take();
    }

private:
    ByteWriter FW;
};
} // namespace

bool TokenWriter::is72() const {
    return FVersion >= tdsver::V7_2;
}

QByteArray TokenWriter::loginAck(std::uint32_t tdsVersion) {
    TokenBlock b(TokLoginAck);
    b.w().u8(1); // SQL_TSQL
    b.w().u32be(tdsVersion);
    b.w().bVarchar(QStringLiteral("Microsoft SQL Server"));
    b.w().u8(15);
    b.w().u8(0);
    b.w().u8(0x07);
    b.w().u8(0xD0);
    return b.take();
}

QByteArray TokenWriter::envChange(std::uint8_t type, const QString& newValue, const QString& oldValue) {
    TokenBlock b(TokEnvChange);
    b.w().u8(type);
    b.w().bVarchar(newValue);
    b.w().bVarchar(oldValue);
    return b.take();
}

QByteArray TokenWriter::envChangeBytes(std::uint8_t type, const QByteArray& newValue,
                                       const QByteArray& oldValue) {
    TokenBlock b(TokEnvChange);
    b.w().u8(type);
    b.w().u8(std::uint8_t(newValue.size()));
    b.w().bytes(newValue.constData(), newValue.size());
    b.w().u8(std::uint8_t(oldValue.size()));
    b.w().bytes(oldValue.constData(), oldValue.size());
    return b.take();
}

QByteArray TokenWriter::envChangeCollation() {
    TokenBlock b(TokEnvChange);
    b.w().u8(envchange::Collation);
    b.w().u8(5);
    b.w().bytes(CollationBytes, 5);
    b.w().u8(0);
    return b.take();
}

QByteArray TokenWriter::message(const ServerMessage& m, const QString& serverName) const {
    TokenBlock b(m.severity > 10 ? TokError : TokInfo);
    b.w().u32(std::uint32_t(m.number));
    b.w().u8(std::uint8_t(m.state));
    b.w().u8(std::uint8_t(m.severity));
    b.w().usVarchar(m.text);
    b.w().bVarchar(serverName);
    b.w().bVarchar(m.procName);
    if (is72())
        b.w().u32(std::uint32_t(m.line));
    else
        b.w().u16(std::uint16_t(m.line));
    return b.take();
}

void TokenWriter::typeInfo(ByteWriter& w, const Column& c) const {
    switch (c.type) {
    case SqlType::Int:
    case SqlType::BigInt:
    case SqlType::SmallInt:
    case SqlType::TinyInt:
        w.u8(TypeIntN);
        w.u8(std::uint8_t(intWidth(c.type)));
        break;
    case SqlType::Bit:
        w.u8(TypeBitN);
        w.u8(1);
        break;
    case SqlType::Float:
        w.u8(TypeFltN);
        w.u8(8);
        break;
    case SqlType::Money:
        w.u8(TypeMoneyN);
        w.u8(8);
        break;
    case SqlType::Decimal: {
        const int precision = qMin(c.precision, 18);
        w.u8(TypeDecimalN);
        w.u8(std::uint8_t(decimalWidth(precision)));
        w.u8(std::uint8_t(precision));
        w.u8(std::uint8_t(qMin(c.scale, precision)));
        break;
    }
    case SqlType::DateTime:
        w.u8(TypeDateTimeN);
        w.u8(8);
        break;
    case SqlType::NVarChar:
        if (c.maxChars > 0) {
            w.u8(TypeNVarChar);
            w.u16(std::uint16_t(c.maxChars * 2));
            w.bytes(CollationBytes, 5);
        } else if (is72()) {
            w.u8(TypeNVarChar);
            w.u16(0xFFFF);
            w.bytes(CollationBytes, 5);
        } else {
            w.u8(TypeNText);
            w.u32(0x7FFFFFFE);
            w.bytes(CollationBytes, 5);
            w.usVarchar(QString()); // table name
        }
        break;
    }
}

void TokenWriter::value(ByteWriter& w, const Column& c, const QVariant& v) const {
    const bool null = !v.isValid() || v.isNull();
    switch (c.type) {
    case SqlType::Int:
    case SqlType::BigInt:
    case SqlType::SmallInt:
    case SqlType::TinyInt: {
        if (null) {
            w.u8(0);
            break;
        }
        const int width = intWidth(c.type);
        const qint64 n = v.toLongLong();
        w.u8(std::uint8_t(width));
        for (int k = 0; k < width; ++k)
            w.u8(std::uint8_t(std::uint64_t(n) >> (8 * k)));
        break;
    }
    case SqlType::Bit:
        if (null)
            w.u8(0);
        else {
            w.u8(1);
            w.u8(v.toLongLong() != 0 ? 1 : 0);
        }
        break;
    case SqlType::Float: {
        if (null) {
            w.u8(0);
            break;
        }
        const double d = v.toDouble();
        std::uint64_t bits;
        memcpy(&bits, &d, 8);
        w.u8(8);
        w.u64(bits);
        break;
    }
    case SqlType::Money: {
        if (null) {
            w.u8(0);
            break;
        }
        const qint64 scaled = qint64(std::llround(v.toDouble() * 10000.0));
        w.u8(8);
        w.u32(std::uint32_t(std::uint64_t(scaled) >> 32));
        w.u32(std::uint32_t(std::uint64_t(scaled)));
        break;
    }
    case SqlType::Decimal: {
        if (null) {
            w.u8(0);
            break;
        }
        const int precision = qMin(c.precision, 18);
        const int width = decimalWidth(precision);
        const double d = v.toDouble() * std::pow(10.0, qMin(c.scale, precision));
        const std::uint64_t mag = std::uint64_t(std::llround(std::fabs(d)));
        w.u8(std::uint8_t(width));
        w.u8(d < 0 ? 0 : 1);
        for (int k = 0; k < width - 1; ++k)
            w.u8(std::uint8_t(mag >> (8 * k)));
        break;
    }
    case SqlType::DateTime: {
        std::int32_t days = 0;
        std::uint32_t ticks = 0;
        if (null || !toTdsDateTime(v.toString(), &days, &ticks)) {
            w.u8(0);
            break;
        }
        w.u8(8);
        w.u32(std::uint32_t(days));
        w.u32(ticks);
        break;
    }
    case SqlType::NVarChar: {
        const QString s = null ? QString() : v.toString();
        if (c.maxChars > 0) {
            if (null)
                w.u16(0xFFFF);
            else {
                w.u16(std::uint16_t(s.size() * 2));
                w.ucs2(s);
            }
        } else if (is72()) {
            if (null) {
                w.u64(~std::uint64_t(0));
                break;
            }
            w.u64(std::uint64_t(s.size()) * 2);
            if (!s.isEmpty()) {
                w.u32(std::uint32_t(s.size() * 2));
                w.ucs2(s);
            }
            w.u32(0);
        } else {
            if (null) {
                w.u8(0);
                break;
            }
            w.u8(16);
            w.bytes(QByteArray(16, '\x01'));
            w.bytes(QByteArray(8, '\0'));
            w.u32(std::uint32_t(s.size() * 2));
            w.ucs2(s);
        }
        break;
    }
    }
}

QByteArray TokenWriter::colMetadata(const std::vector<Column>& columns) const {
    ByteWriter w;
    w.u8(TokColMetadata);
    w.u16(std::uint16_t(columns.size()));
    for (const Column& c : columns) {
        if (is72())
            w.u32(0);
        else
            w.u16(0);
        w.u16(std::uint16_t(0x0001 | 0x0008 | (c.identity ? 0x0010 : 0)));
        typeInfo(w, c);
        w.bVarchar(c.name);
    }
    return w.take();
}

QByteArray TokenWriter::row(const std::vector<Column>& columns, const Row& values) const {
    ByteWriter w;
    w.u8(TokRow);
    for (std::size_t i = 0; i < columns.size(); ++i)
        value(w, columns[i], i < values.size() ? values[i] : QVariant());
    return w.take();
}

QByteArray TokenWriter::returnStatus(int status) const {
    ByteWriter w;
    w.u8(TokReturnStatus);
    w.u32(std::uint32_t(status));
    return w.take();
}

QByteArray TokenWriter::returnValue(std::uint16_t ordinal, const QString& name, const Column& c,
                                    const QVariant& v) const {
    ByteWriter w;
    w.u8(TokReturnValue);
    w.u16(ordinal);
    w.bVarchar(name);
    w.u8(0x01); // output parameter
    if (is72())
        w.u32(0);
    else
        w.u16(0);
    w.u16(0x0001);
    typeInfo(w, c);
    value(w, c, v);
    return w.take();
}

QByteArray TokenWriter::done(std::uint8_t tokenType, std::uint16_t status, std::uint16_t curCmd,
                             std::uint64_t rowCount) const {
    ByteWriter w;
    w.u8(tokenType);
    w.u16(status);
    w.u16(curCmd);
    if (is72())
        w.u64(rowCount);
    else
        w.u32(std::uint32_t(rowCount));
    return w.take();
}

namespace {

// The number written by `count` digits from `from`, or -1.
int digitsAt(QStringView text, qsizetype from, qsizetype count) {
    int n = 0;
    for (qsizetype i = from; i < from + count; ++i) {
        if (!text[i].isDigit())
            return -1;
        n = n * 10 + text[i].digitValue();
    }
    return n;
}

// The form result values carry ("yyyy-MM-dd HH:mm:ss.zzz"), read without the general date parser,
// which costs more than the rest of a row.
bool resultFormDateTime(QStringView t, QDate* date, QTime* time) {
    if (t.size() != 23 || t[4] != u'-' || t[7] != u'-' || t[10] != u' ' || t[13] != u':' || t[16] != u':' ||
        t[19] != u'.')
        return false;
    *date = QDate(digitsAt(t, 0, 4), digitsAt(t, 5, 2), digitsAt(t, 8, 2));
    *time = QTime(digitsAt(t, 11, 2), digitsAt(t, 14, 2), digitsAt(t, 17, 2), digitsAt(t, 20, 3));
    return date->isValid() && time->isValid();
}

} // namespace

bool toTdsDateTime(const QString& text, std::int32_t* days, std::uint32_t* ticks) {
    static const QDate base(1900, 1, 1);
    QDate date;
    QTime time;
    if (resultFormDateTime(text, &date, &time)) {
        *days = std::int32_t(base.daysTo(date));
        *ticks = std::uint32_t(std::llround(time.msecsSinceStartOfDay() * 0.3));
        return true;
    }
    const QString t = text.trimmed();
    date = QDate::fromString(t.left(10), QStringLiteral("yyyy-MM-dd"));
    if (!date.isValid())
        return false;
    time = QTime(0, 0);
    if (t.size() > 10) {
        const QString rest = t.mid(11);
        time = QTime::fromString(rest.left(12), QStringLiteral("HH:mm:ss.zzz"));
        if (!time.isValid())
            time = QTime::fromString(rest.left(8), QStringLiteral("HH:mm:ss"));
        if (!time.isValid())
            time = QTime::fromString(rest.left(5), QStringLiteral("HH:mm"));
        if (!time.isValid())
            return false;
    }
    *days = std::int32_t(base.daysTo(date));
    *ticks = std::uint32_t(std::llround(time.msecsSinceStartOfDay() * 0.3));
    return true;
}

} // namespace sqlstandin
