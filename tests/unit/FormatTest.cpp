#include "runtime/moFormat.h"

#include <gtest/gtest.h>

using orvo::Format;

TEST(Format, Placeholders) {
    struct Case {
        QString got;
        const char* want;
    };
    const Case cases[] = {
        {Format(QStringLiteral("%s: %s"), QStringLiteral("DBUPLOAD"), "text"), "DBUPLOAD: text"},
        {Format(QStringLiteral("%d%% of %d"), 50, 2), "50% of 2"},
        {Format(QStringLiteral("%s%s_%s_%d_%d.zip"), "Shop", "North", "12", -1, 4096LL),
         "ShopNorth_12_-1_4096.zip"},
        {Format(QStringLiteral("[%5d|%-5d|%.3d]"), 42, 42, 7), "[   42|42   |007]"},
        {Format(QStringLiteral("%x %.4x"), 255, 10), "FF 000A"},
        {Format(QStringLiteral("%.2f %f"), 3.14159, 2.0), "3.14 2.00"},
        {Format(QStringLiteral("%1:s %0:s %s"), "a", "b"), "b a b"},
        {Format(QStringLiteral("%*d"), 4, 7), "   7"},
        {Format(QStringLiteral("%.3s"), "abcdef"), "abc"},
        {Format(QStringLiteral("%u"), 4000000000u), "4000000000"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.got, QString::fromUtf8(c.want));
}

TEST(Format, MistakesKeepTheRestOfTheLine) {
    EXPECT_EQ(Format(QStringLiteral("%s and %s"), "one"), QStringLiteral("one and %s"));
    EXPECT_EQ(Format(QStringLiteral("%d items"), "many"), QStringLiteral("%d items"));
    EXPECT_EQ(Format(QStringLiteral("100%")), QStringLiteral("100%"));
    EXPECT_EQ(Format(QStringLiteral("%q %s"), "x"), QStringLiteral("%q x"));
}
