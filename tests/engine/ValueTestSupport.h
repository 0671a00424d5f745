#pragma once
// Shared helpers of the value and built-in tests: typed values from type texts, and the error a
// call raises.
#include "SqlError.h"
#include "engine/SqlTypes.h"

#include <QDateTime>
#include <QString>
#include <functional>
#include <gtest/gtest.h>

#include <ostream>

// Readable values in failure messages.
inline void PrintTo(const QVariant& v, std::ostream* os) {
    *os << (v.isNull() ? std::string("NULL") : v.typeName() + std::string(" ") + v.toString().toStdString());
}

namespace sqlstandin::testing {

inline TypeSpec type(const char* text) {
    const auto t = TypeSpec::parse(QString::fromUtf8(text));
    EXPECT_TRUE(t.has_value()) << text;
    return t.value_or(TypeSpec());
}

// A value of the given type from its storage form ("2024-01-05 10:11:12.000" for dates).
inline SqlValue val(const char* typeText, const QVariant& stored) {
    return fromStorage(stored, type(typeText));
}

inline SqlValue str(const char* text) {
    return SqlValue::ofString(QString::fromUtf8(text), false);
}

inline QDateTime dt(const char* storageText) {
    const QDateTime local =
        QDateTime::fromString(QString::fromLatin1(storageText), QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    return QDateTime(local.date(), local.time(), Qt::UTC);
}

struct Failure {
    int number = 0;
    int severity = 0;
    QString text;
};

// The error the call throws; number 0 when it throws none.
inline Failure failureOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const SqlError& e) {
        return {e.message().number, e.message().severity, e.message().text};
    }
    return {};
}

} // namespace sqlstandin::testing
