// Exact decimals: the canonical text, rounding to a number of places, the money range at both ends,
// and the conversions a QVariant holding one offers.
#include "platform/Decimal.h"
#include "platform/Regional.h"

#include <QBuffer>
#include <QDataStream>
#include <gtest/gtest.h>

using orvo::Decimal;

TEST(Decimal, TextIsCanonicalAndAnythingElseIsRefused) {
    const std::pair<const char*, const char*> cases[] = {
        {"12.5000", "12.5"},
        {"-0012.50", "-12.5"},
        {".5", "0.5"},
        {"-.5", "-0.5"},
        {"+7", "7"},
        {"-0.000", "0"},
        {"10.", "10"},
        {" 3.25 ", "3.25"},
        {"922337203685477.5807", "922337203685477.5807"},
        {"12345678901234567890123456789.123456789", "12345678901234567890123456789.123456789"},
    };
    for (const auto& [in, out] : cases) {
        // As text, and as the driver's bytes.
        for (const auto& d :
             {Decimal::fromText(QString::fromLatin1(in)), Decimal::fromText(QLatin1StringView(in))}) {
            ASSERT_TRUE(d) << in;
            EXPECT_EQ(d->text(), QLatin1String(out)) << in;
        }
    }
    for (const char* bad : {"", "-", ".", "1e5", "1,5", "1.2.3", "12a", "--1", "NAN", "1 000", "1.-2"}) {
        EXPECT_FALSE(Decimal::fromText(QString::fromLatin1(bad))) << bad;
        EXPECT_FALSE(Decimal::fromText(QLatin1StringView(bad))) << bad;
    }
}

TEST(Decimal, FixedPlacesRoundHalfAwayFromZero) {
    const std::tuple<const char*, int, const char*> cases[] = {
        {"12.345", 2, "12.35"},
        {"-12.345", 2, "-12.35"},
        {"999.995", 2, "1000.00"},
        {"-0.004", 2, "0.00"},
        {"2.5", 0, "3"},
        {"-2.5", 0, "-3"},
        {"7", 3, "7.000"},
        {"0.05", 1, "0.1"},
        {"922337203685477.5807", 4, "922337203685477.5807"},
        {"1.23456789", 4, "1.2346"},
    };
    for (const auto& [in, places, out] : cases)
        EXPECT_EQ(Decimal::fromText(QString::fromLatin1(in))->fixed(places), QLatin1String(out)) << in;
}

TEST(Decimal, MoneyRangeIsExactAtBothEnds) {
    const Decimal top = Decimal::fromUnits(std::numeric_limits<qint64>::max(), 4);
    const Decimal bottom = Decimal::fromUnits(std::numeric_limits<qint64>::min(), 4);
    EXPECT_EQ(top.text(), QStringLiteral("922337203685477.5807"));
    EXPECT_EQ(bottom.text(), QStringLiteral("-922337203685477.5808"));
    EXPECT_EQ(Decimal::fromUnits(5, 4).text(), QStringLiteral("0.0005"));
    EXPECT_EQ(Decimal::fromUnits(-120000, 4).text(), QStringLiteral("-12"));
    EXPECT_EQ(top.units(4), std::numeric_limits<qint64>::max());
    EXPECT_EQ(bottom.units(4), std::numeric_limits<qint64>::min());
    EXPECT_FALSE(Decimal::fromText(u"922337203685477.5808")->units(4)); // one past the top
    // A double cannot tell the top from its neighbour; the decimal can.
    EXPECT_NE(top, *Decimal::fromText(u"922337203685477.5806"));
}

TEST(Decimal, VariantConvertsAndStreamsWithoutLosingDigits) {
    const QVariant v = Decimal::fromText(u"922337203685477.5807")->toVariant();
    EXPECT_EQ(v.toString(), QStringLiteral("922337203685477.5807"));
    bool ok = false;
    EXPECT_DOUBLE_EQ(v.toDouble(&ok), 922337203685477.5807);
    EXPECT_TRUE(ok);
    EXPECT_EQ(v.toLongLong(&ok), 922337203685478LL);
    EXPECT_TRUE(ok);
    v.toInt(&ok);
    EXPECT_FALSE(ok); // does not fit
    EXPECT_EQ(Decimal::fromText(u"-2.5")->toVariant().toInt(), -3);
    EXPECT_TRUE(Decimal::nullVariant().isNull());

    QByteArray bytes;
    {
        QDataStream out(&bytes, QIODevice::WriteOnly);
        out << v << Decimal::nullVariant();
    }
    QDataStream in(bytes);
    QVariant back, null;
    in >> back >> null;
    ASSERT_EQ(in.status(), QDataStream::Ok);
    EXPECT_EQ(back.value<Decimal>(), v.value<Decimal>());
    EXPECT_TRUE(null.isNull());
}

TEST(Decimal, RegionalTextUsesTheRegionsSeparator) {
    orvo::regional::setLocale(QLocale(QStringLiteral("de_DE")));
    const Decimal d = *Decimal::fromText(u"-1234.5");
    EXPECT_EQ(d.regionalText(), QStringLiteral("-1234,5"));
    EXPECT_EQ(Decimal::fromRegionalText(u"-1234,5"), d);
    EXPECT_FALSE(Decimal::fromRegionalText(u"1.234,5")); // grouping is not a number here
    orvo::regional::reset();
    EXPECT_EQ(d.regionalText(), QStringLiteral("-1234.5"));
}
