// The run's pure parts: the recipient splitting and the progress bar's scaling.
#include "backupcourier/moUploaderRun.h"

#include <climits>
#include <gtest/gtest.h>

TEST(UploaderRunParts, SplitRecipients) {
    const struct {
        const char* text;
        QStringList expected;
    } cases[] = {
        {"", {}},
        {"a@x.com", {"a@x.com"}},
        {"a@x.com; b@x.com", {"a@x.com", "b@x.com"}},
        {"a@x.com;", {"a@x.com", ""}},
        {"a@x.com; ", {"a@x.com"}},
        {"  a@x.com  b@x.com", {"a@x.com", "b@x.com"}},
        {"a@x.com;;b@x.com", {"a@x.com", "", "b@x.com"}},
        {"\"Ops Team <o@x.com>\";b@x.com", {"Ops Team <o@x.com>", "b@x.com"}},
        {"\"say \"\"hi\"\"\"", {"say \"hi\""}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SplitRecipients(QString::fromUtf8(c.text)), c.expected) << c.text;
}

TEST(UploaderRunParts, ProgressShiftKeepsCountsWithin32Bits) {
    for (const qint64 maximum : {qint64(0), qint64(INT_MAX), qint64(INT_MAX) + 1, qint64(5) << 30,
                                 (qint64(1) << 40) + 12345, qint64(LLONG_MAX)}) {
        const int shift = ProgressShift(maximum);
        EXPECT_LE(maximum >> shift, INT_MAX) << maximum;
        // No more scaling than needed: one bit less would overflow (or no shift at all).
        if (shift > 0) {
            EXPECT_GT(maximum >> (shift - 1), INT_MAX) << maximum;
        }
        EXPECT_EQ(shift == 0, maximum <= INT_MAX) << maximum;
    }
}
