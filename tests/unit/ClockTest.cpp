#include "platform/Clock.h"

#include <gtest/gtest.h>

using namespace orvo;

TEST(Clock, DayCountsSince1899) {
    struct Case {
        QDateTime when;
        double days;
    };
    const Case cases[] = {
        {QDateTime(QDate(1899, 12, 30), QTime(0, 0)), 0.0},
        {QDateTime(QDate(1899, 12, 30), QTime(6, 0)), 0.25},
        {QDateTime(QDate(1899, 12, 29), QTime(6, 0)), -1.25},
        {QDateTime(QDate(2013, 2, 15), QTime(16, 48, 5)), 41320.0 + (16 * 3600 + 48 * 60 + 5) / 86400.0},
        {QDateTime(QDate(2000, 1, 1), QTime(12, 0)), 36526.5},
    };
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(clock::toDays(c.when), c.days) << c.when.toString().toStdString();
        EXPECT_EQ(clock::fromDays(c.days), c.when) << c.days;
    }
    EXPECT_FALSE(clock::fromDays(std::numeric_limits<double>::quiet_NaN()).isValid());
}

TEST(Clock, TestsCanFixAndShiftTheTime) {
    const QDateTime fixed(QDate(2013, 2, 15), QTime(16, 48, 5));
    clock::setFixed(fixed);
    EXPECT_EQ(clock::now(), fixed);
    clock::setOffset(-3600 * 1000);
    EXPECT_NEAR(clock::now().secsTo(QDateTime::currentDateTime()), 3600, 2);
    clock::reset();
    EXPECT_NEAR(clock::now().secsTo(QDateTime::currentDateTime()), 0, 2);
}
