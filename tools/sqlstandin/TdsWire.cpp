#include "TdsWire.h"

namespace sqlstandin {

void ByteWriter::u16(std::uint16_t v) {
    u8(v & 0xFF);
    u8(v >> 8);
}

void ByteWriter::u32(std::uint32_t v) {
    u16(v & 0xFFFF);
    u16(v >> 16);
}

void ByteWriter::u64(std::uint64_t v) {
    u32(std::uint32_t(v));
    u32(std::uint32_t(v >> 32));
}

void ByteWriter::u16be(std::uint16_t v) {
    u8(v >> 8);
    u8(v & 0xFF);
}

void ByteWriter::u32be(std::uint32_t v) {
    u16be(v >> 16);
    u16be(v & 0xFFFF);
}

void ByteWriter::ucs2(const QString& s) {
    for (QChar c : s)
        u16(c.unicode());
}

void ByteWriter::bVarchar(const QString& s) {
    const QString t = s.left(255);
    u8(std::uint8_t(t.size()));
    ucs2(t);
}

void ByteWriter::usVarchar(const QString& s) {
    const QString t = s.left(65535);
    u16(std::uint16_t(t.size()));
    ucs2(t);
}

void ByteWriter::patch16(qsizetype at, std::uint16_t v) {
    FData[at] = char(v & 0xFF);
    FData[at + 1] = char(v >> 8);
}

QByteArray ByteWriter::take() {
    QByteArray out;
    out.swap(FData);
    return out;
}

void ByteReader::need(qsizetype n) const {
    if (n < 0 || FData.size() - FPos < n)
        throw ProtocolError("data ends before its declared length");
}

std::uint8_t ByteReader::u8() {
    need(1);
    return std::uint8_t(FData[FPos++]);
}

std::uint16_t ByteReader::u16() {
    const std::uint16_t lo = u8();
    return std::uint16_t(lo | (u8() << 8));
}

std::uint32_t ByteReader::u32() {
    const std::uint32_t lo = u16();
    return lo | (std::uint32_t(u16()) << 16);
}

std::uint64_t ByteReader::u64() {
    const std::uint64_t lo = u32();
    return lo | (std::uint64_t(u32()) << 32);
}

std::uint16_t ByteReader::u16be() {
    const std::uint16_t hi = u8();
    return std::uint16_t((hi << 8) | u8());
}

QByteArrayView ByteReader::bytes(qsizetype n) {
    need(n);
    QByteArrayView v = FData.sliced(FPos, n);
    FPos += n;
    return v;
}

QString ByteReader::ucs2(qsizetype chars) {
    return fromUcs2(bytes(chars * 2));
}

void ByteReader::seek(qsizetype pos) {
    if (pos < 0 || pos > FData.size())
        throw ProtocolError("offset outside the data");
    FPos = pos;
}

QString fromUcs2(QByteArrayView bytes) {
    if (bytes.size() % 2 != 0)
        throw ProtocolError("UTF-16 text with an odd number of bytes");
    QString s(bytes.size() / 2, Qt::Uninitialized);
    for (qsizetype i = 0; i < s.size(); ++i)
        s[i] = QChar(char16_t(std::uint8_t(bytes[2 * i]) | (std::uint8_t(bytes[2 * i + 1]) << 8)));
    return s;
}

} // namespace sqlstandin
