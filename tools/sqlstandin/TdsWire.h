#pragma once
// Byte-level reading and writing of TDS data: little-endian integers (the protocol's default),
// the few big-endian fields, and UTF-16LE text. The reader checks every length against the
// buffer, so malformed client data ends in a ProtocolError instead of a read past the end.
#include <QByteArray>
#include <QString>
#include <cstdint>
#include <stdexcept>

namespace sqlstandin {

class ProtocolError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class ByteWriter {
public:
    void u8(std::uint8_t v) { FData.append(char(v)); }
    void u16(std::uint16_t v);
    void u32(std::uint32_t v);
    void u64(std::uint64_t v);
    void u16be(std::uint16_t v);
    void u32be(std::uint32_t v);
    void bytes(const QByteArray& b) { FData.append(b); }
    void bytes(const char* p, qsizetype n) { FData.append(p, n); }
    // UTF-16LE without a length prefix.
    void ucs2(const QString& s);
    // B_VARCHAR: one byte with the length in characters, then the text (cut at 255 characters).
    void bVarchar(const QString& s);
    // US_VARCHAR: two bytes with the length in characters, then the text.
    void usVarchar(const QString& s);
    // Overwrites a 16-bit little-endian value at an earlier position (token lengths).
    void patch16(qsizetype at, std::uint16_t v);
    qsizetype size() const { return FData.size(); }
    const QByteArray& data() const { return FData; }
    QByteArray take();
    void clear() { FData.clear(); }

private:
    QByteArray FData;
};

class ByteReader {
public:
    explicit ByteReader(QByteArrayView data) : FData(data) {}
    std::uint8_t u8();
    std::uint16_t u16();
    std::uint32_t u32();
    std::uint64_t u64();
    std::uint16_t u16be();
    QByteArrayView bytes(qsizetype n);
    QString ucs2(qsizetype chars);
    void skip(qsizetype n) { bytes(n); }
    qsizetype pos() const { return FPos; }
    qsizetype remaining() const { return FData.size() - FPos; }
    void seek(qsizetype pos);

private:
    void need(qsizetype n) const;
    QByteArrayView FData;
    qsizetype FPos = 0;
};

// UTF-16LE bytes to text; an odd trailing byte is a protocol error.
QString fromUcs2(QByteArrayView bytes);

} // namespace sqlstandin
