#include "platform/CodePage.h"
#include "platform/Settings.h"
#include "platform/XorCipher.h"

#include <gtest/gtest.h>

using namespace orvo;

TEST(CodePage, Windows1252BothWays) {
    settings::reload();
    EXPECT_EQ(codepage::name(), QStringLiteral("windows-1252"));
    const QString text = QStringLiteral("Caf\u00e9 \u20ac5 \u2014 \u201cq\u201d");
    const QByteArray bytes = codepage::encode(text);
    EXPECT_EQ(bytes, QByteArray("Caf\xE9 \x80"
                                "5 \x97 \x93q\x94"));
    EXPECT_EQ(codepage::decode(bytes), text);
}

TEST(CodePage, UnmappableCharactersBecomeQuestionMarksAndEveryByteDecodes) {
    EXPECT_EQ(codepage::encode(QStringLiteral("a\u4e2db\U0001F600c")), QByteArray("a?b?c"));
    QByteArray all;
    for (int b = 1; b < 256; ++b)
        all.append(static_cast<char>(b));
    const QString decoded = codepage::decode(all);
    ASSERT_EQ(decoded.size(), all.size());
    // The five holes of windows-1252 keep their byte values.
    for (int hole : {0x81, 0x8D, 0x8F, 0x90, 0x9D})
        EXPECT_EQ(decoded[hole - 1].unicode(), hole);
    EXPECT_EQ(codepage::encode(decoded), all);
}

TEST(CodePage, ConfiguredCodePageAndUnknownNames) {
    settings::setOverride(QStringLiteral("Platform/CodePage"), QStringLiteral("windows-1251"));
    EXPECT_EQ(codepage::encode(QStringLiteral("\u0416")), QByteArray("\xC6"));
    settings::clearOverrides();
    EXPECT_EQ(codepage::encode(QStringLiteral("\u00C6")), QByteArray("\xC6"));
    QByteArray out;
    EXPECT_FALSE(codepage::encodeWith(QStringLiteral("no-such-page"), u"x", &out));
    QString text;
    EXPECT_TRUE(codepage::decodeWith(QStringLiteral("ISO-8859-1"), "\xE9", &text));
    EXPECT_EQ(text, QStringLiteral("\u00e9"));
}

TEST(XorCipher, RepeatingKeyOverCodePageBytes) {
    EXPECT_EQ(cipher::xorBytes("\x01\x02\x03", "\x01\x01"), QByteArray("\x00\x03\x02", 3));
    EXPECT_EQ(cipher::xorBytes("abc", ""), QByteArray("abc"));
    const QString key = QStringLiteral("Word7Other3");
    for (const QString& plain : {QStringLiteral("12"), QStringLiteral("Caf\u00e9 Word7"), QString()}) {
        const QString stored = cipher::xorText(plain, key);
        EXPECT_EQ(cipher::xorText(stored, key), plain);
    }
    // Known answer from Python's cp1252 codec and a byte-wise XOR; 0x8D has no character in the code
    // page and must still come back as the same byte.
    const QByteArray expected = QByteArray::fromHex("140e148d17181b1a0145");
    EXPECT_EQ(codepage::encode(cipher::xorText(QStringLiteral("Caf\u00e9 Word7"), key)), expected);
    EXPECT_EQ(cipher::xorText(codepage::decode(expected), key), QStringLiteral("Caf\u00e9 Word7"));
    // Equal bytes give NUL characters, which survive the round trip.
    EXPECT_EQ(cipher::xorText(QStringLiteral("W"), key), QString(QChar(0)));
}
