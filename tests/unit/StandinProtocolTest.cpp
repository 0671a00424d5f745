// The stand-in server's TDS layer: packet framing limits, LOGIN7 decoding and the widths of the
// fields that differ between protocol versions.
#include "TdsLogin.h"
#include "TdsPacket.h"
#include "TdsTokens.h"

#include <QtEndian>
#include <gtest/gtest.h>

using namespace sqlstandin;

namespace {

// Builds an 8-byte packet header: type, status, a big-endian length at offset 2, and zeros in the
// remaining four bytes.
QByteArray header(quint8 type, quint8 status, quint16 length) {
    QByteArray h(8, '\0');
    h[0] = char(type);
    h[1] = char(status);
    qToBigEndian(length, h.data() + 2);
    return h;
}

// Raw UTF-16 code units of the string in host byte order, two bytes per character, with no
// terminator.
QByteArray ucs2(const QString& s) {
    return QByteArray(reinterpret_cast<const char*>(s.utf16()), s.size() * 2);
}

// Assembles a minimal LOGIN7 message: a 36-byte head holding total length, TDS version and packet
// size, then nine offset/length pairs padded with zeros to the 94-byte fixed part, then the field
// data. The third field, the password, has each byte's nibbles swapped and then XORed with 0xA5.
// Offsets count from the message start and lengths count characters. For example, user 'sa' starts
// at 94 + 8 = 102 because the four-character 'host' takes 8 bytes.
QByteArray login7(const QString& user, const QString& password, const QString& database, quint32 version) {
    const QStringList fields{
        QStringLiteral("host"), user,      password, QStringLiteral("app"), QStringLiteral("srv"), QString(),
        QStringLiteral("ODBC"), QString(), database};
    QByteArray data, offsets;
    const int fixed = 94;
    for (int i = 0; i < fields.size(); ++i) {
        QByteArray bytes = ucs2(fields[i]);
        if (i == 2)
            for (char& b : bytes) {
                const auto u = quint8(b);
                b = char(quint8(((u << 4) | (u >> 4)) & 0xFF) ^ 0xA5);
            }
        quint16 off = quint16(fixed + data.size());
        quint16 len = quint16(fields[i].size());
        offsets.append(reinterpret_cast<const char*>(&off), 2).append(reinterpret_cast<const char*>(&len), 2);
        data += bytes;
    }
    // Nine pairs take 36 bytes, so 94 - 36 - 36 = 22 zero bytes fill the rest of the fixed part.
    offsets += QByteArray(94 - 36 - offsets.size(), '\0');
    QByteArray head(36, '\0');
    qToLittleEndian(quint32(fixed + data.size()), head.data());
    qToLittleEndian(version, head.data() + 4);
    qToLittleEndian(quint32(8192), head.data() + 8);
    return head + offsets + data;
}

} // namespace

TEST(StandinProtocol, PacketHeadersAreCheckedAgainstTheLimits) {
    struct Case {
        quint16 length;
        bool valid;
    };
    // A length below 8 cannot hold the header itself, and lengths from 32768 upwards are refused,
    // so 32767 is the largest accepted.
    const Case cases[] = {{7, false}, {8, true}, {4096, true}, {32767, true}, {32768, false}, {65535, false}};
    for (const Case& c : cases) {
        if (c.valid)
            EXPECT_EQ(parsePacketHeader(header(1, 1, c.length)).length, c.length);
        else
            EXPECT_THROW(parsePacketHeader(header(1, 1, c.length)), ProtocolError) << c.length;
    }
    EXPECT_THROW(parsePacketHeader(QByteArray(5, '\0')), ProtocolError);
}

TEST(StandinProtocol, MessagesSpanPacketsAndAttentionInterrupts) {
    MessageAssembler a;
    // Status 0 keeps the message open. Status 1 on the next packet of the same type completes it,
    // and the payloads are joined in arrival order.
    EXPECT_FALSE(a.feed(PacketHeader{1, 0, 11}, QByteArray("abc")));
    const auto m = a.feed(PacketHeader{1, 1, 11}, QByteArray("def"));
    ASSERT_TRUE(m);
    EXPECT_EQ(m->data, QByteArray("abcdef"));
    EXPECT_FALSE(a.feed(PacketHeader{1, 0, 9}, QByteArray("x")));
    EXPECT_THROW(a.feed(PacketHeader{3, 1, 9}, QByteArray("y")), ProtocolError); // type changed mid-message
    MessageAssembler b;
    EXPECT_FALSE(b.feed(PacketHeader{1, 0, 9}, QByteArray("x")));
    // A header-only type 6 packet arriving mid-message is not treated as a type change. It is
    // returned at once as an Attention message instead of raising an error.
    const auto att = b.feed(PacketHeader{6, 1, 8}, QByteArray());
    ASSERT_TRUE(att);
    EXPECT_EQ(att->type, packet::Attention);
}

TEST(StandinProtocol, Login7IsDecodedAndBadOffsetsAreRefused) {
    const QByteArray msg =
        login7(QStringLiteral("sa"), QStringLiteral("Pässword#1"), QStringLiteral("kxSQL"), tdsver::V7_4);
    const LoginRequest r = parseLogin7(msg);
    EXPECT_EQ(r.userName, QStringLiteral("sa"));
    EXPECT_EQ(r.password, QStringLiteral("Pässword#1"));
    EXPECT_EQ(r.database, QStringLiteral("kxSQL"));
    EXPECT_EQ(r.tdsVersion, tdsver::V7_4);
    EXPECT_EQ(r.packetSize, 8192u);

    QByteArray bad = msg;
    qToLittleEndian(quint16(60000), bad.data() + 36 + 4); // user name offset far outside
    EXPECT_THROW(parseLogin7(bad), ProtocolError);
    // Cutting the message to 50 bytes leaves the fixed part incomplete.
    EXPECT_THROW(parseLogin7(msg.left(50)), ProtocolError);
    QByteArray lying = msg;
    qToLittleEndian(quint32(100000), lying.data()); // declared length beyond the message
    EXPECT_THROW(parseLogin7(lying), ProtocolError);
}

TEST(StandinProtocol, FieldWidthsFollowTheProtocolVersion) {
    struct Case {
        std::uint32_t version;
        int doneBytes;
        std::uint32_t negotiated;
    };
    // A DONE token is 1 token byte + 2 status + 2 command + a row count of 4 bytes before 7.2 or 8
    // bytes from 7.2, giving 9 or 13. The last case, a version outside the named constants,
    // negotiates to V7_4.
    const Case cases[] = {{tdsver::V7_1, 9, tdsver::V7_1},
                          {tdsver::V7_2, 13, tdsver::V7_2},
                          {tdsver::V7_4, 13, tdsver::V7_4},
                          {0x75000000, 13, tdsver::V7_4}};
    for (const Case& c : cases) {
        TokenWriter w(negotiatedVersion(c.version));
        EXPECT_EQ(negotiatedVersion(c.version), c.negotiated);
        EXPECT_EQ(w.done(token::Done, done::Count, 0xC1, 5).size(), c.doneBytes);
    }
    // nvarchar(max): PLP with 7.2+, NTEXT with its text pointer before 7.2.
    Column big;
    big.maxChars = 0;
    const QByteArray row74 = TokenWriter(tdsver::V7_4).row({big}, {QVariant(QStringLiteral("ab"))});
    // 1 token byte, an 8-byte total length, one 4-byte chunk length, the 4 bytes of 'ab' in UCS-2
    // and a 4-byte zero terminator.
    EXPECT_EQ(row74.size(), 1 + 8 + 4 + 4 + 4);
    const QByteArray row71 = TokenWriter(tdsver::V7_1).row({big}, {QVariant(QStringLiteral("ab"))});
    // 1 token byte, a 1-byte text pointer length, the 16-byte text pointer, an 8-byte timestamp, a
    // 4-byte length and the 4 bytes of 'ab'.
    EXPECT_EQ(row71.size(), 1 + 1 + 16 + 8 + 4 + 4);
}

TEST(StandinProtocol, DatetimeValuesTravelAsDaysAndTicks) {
    struct Case {
        const char* text;
        std::int32_t days;
        std::uint32_t ticks;
    };
    // Days count from 1900-01-01, negative before it, and ticks are 1/300 of a second. So
    // 1900-01-02 00:00:01 is day 1 with 300 ticks, and noon is 43200 seconds, or 12960000 ticks.
    const Case cases[] = {{"1900-01-01 00:00:00.000", 0, 0},
                          {"1900-01-02 00:00:01.000", 1, 300},
                          {"1899-12-30 00:00:00.000", -2, 0},
                          {"2024-02-29 12:00:00.000", 45349, 300u * 43200u}};
    for (const Case& c : cases) {
        std::int32_t days = 0;
        std::uint32_t ticks = 0;
        ASSERT_TRUE(toTdsDateTime(QLatin1String(c.text), &days, &ticks)) << c.text;
        EXPECT_EQ(days, c.days) << c.text;
        EXPECT_EQ(ticks, c.ticks) << c.text;
    }
    std::int32_t d;
    std::uint32_t t;
    EXPECT_FALSE(toTdsDateTime(QStringLiteral("not a date"), &d, &t));
    EXPECT_FALSE(toTdsDateTime(QStringLiteral("2023-02-29 00:00:00.000"), &d, &t)); // not a leap year
}
