#include "database/OdbcCore.h"
#include "database/moDatabase.h"
#include "platform/Regional.h"
#include "runtime/moFormat.h"
#include "services/moSlack.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

using namespace orvo;

TEST(StoredProcedureText, ValuesAreFormattedQuotedOrSkipped) {
    int anything = 0;
    struct Case {
        QVariantList values;
        QString text;
    };
    const Case cases[] = {
        {{QStringLiteral("Orvo_Temp")}, QStringLiteral("EXEC sp_detach_db 'Orvo_Temp'")},
        {{QStringLiteral("O'Brien's")}, QStringLiteral("EXEC sp_detach_db 'O''Brien''s'")},
        {{}, QStringLiteral("EXEC sp_detach_db ")},
        {{QVariant::fromValue(static_cast<void*>(&anything)), QStringLiteral("x")},
         QStringLiteral("EXEC sp_detach_db 'x'")},
        {{42, qint64(-7000000000), true, false, QChar(u'c'), QByteArray("ansi")},
         QStringLiteral("EXEC sp_detach_db 42,-7000000000,1,0,'ansi'")},
        {{2.5, QVariant::fromValue(TmoCurrency{12.3400})}, QStringLiteral("EXEC sp_detach_db 2.5,12.34")},
        {{1e20, -1.5e-7}, QStringLiteral("EXEC sp_detach_db 1E20,-1.5E-7")},
        {{QVariant::fromValue(TmoCurrency{922337203685.4775}), 1234567.25},
         QStringLiteral("EXEC sp_detach_db 922337203685.4775,1234567.25")},
    };
    // Statement text is the same in every region: a decimal comma would split an argument in two.
    for (const char* name : {"en_US", "de_DE", "fr_CH"}) {
        regional::setLocale(QLocale(QString::fromLatin1(name)));
        for (const Case& c : cases)
            EXPECT_EQ(moStoredProcedureText(QStringLiteral("sp_detach_db"), c.values), c.text) << name;
        EXPECT_EQ(
            moFormatSQL(QStringLiteral("UPDATE t SET a = %f, b = %.3f, c = %n, d = %s WHERE e = %g"),
                        {12.5, 0.125, 1234567.5, 2.25, 1e-3}),
            QStringLiteral("UPDATE t SET a = 12.50, b = 0.125, c = 1234567.50, d = 2.25 WHERE e = 0.001"))
            << name;
    }
    // What people read keeps their region's form.
    regional::setLocale(QLocale(QStringLiteral("de_DE")));
    EXPECT_EQ(Format(QStringLiteral("%f %n"), 12.5, 1234567.5), QStringLiteral("12,50 1.234.567,50"));
    regional::reset();
}

TEST(SqlText, QuotesAndBracketsAreDoubled) {
    EXPECT_EQ(moQuotedSQLText(QStringLiteral("x'; DROP TABLE t; --")),
              QStringLiteral("'x''; DROP TABLE t; --'"));
    EXPECT_EQ(moQuotedSQLIdent(QStringLiteral("a]; DROP DATABASE b; --[")),
              QStringLiteral("[a]]; DROP DATABASE b; --[]"));
    EXPECT_EQ(moSQLText(QStringLiteral("''")), QStringLiteral("''''"));
}

TEST(SqlText, FormatRefusesMismatchedValues) {
    EXPECT_EQ(moFormatSQL(QStringLiteral("SELECT %d, '%s', 100%%"), {5, QStringLiteral("a")}),
              QStringLiteral("SELECT 5, 'a', 100%"));
    EXPECT_EQ(moFormatSQL(QStringLiteral("SELECT %*d, %1:s, %f"), {3, 7, 2}),
              QStringLiteral("SELECT   7, 7, 2.00"));
    // Every placeholder needs a value of its kind; nothing reaches the server as written.
    const struct {
        const char* format;
        QVariantList values;
    } mismatches[] = {
        {"SELECT %s, %s", {QStringLiteral("a")}},
        {"SELECT %d", {QStringLiteral("1; DROP TABLE x")}},
        {"SELECT %d", {QStringLiteral("12")}},
        {"SELECT %u", {1.5}},
        {"SELECT %x", {QStringLiteral("ff")}},
        {"SELECT %f", {QStringLiteral("abc")}},
        {"SELECT %f", {QStringLiteral("1.5")}},
        {"SELECT %g", {true}},
        {"SELECT %e", {QVariant()}},
        {"SELECT '%s'", {QVariant()}},
        {"SELECT %n", {QVariant(QMetaType::fromType<double>())}},
        {"SELECT %q", {1}},
        {"SELECT %*d", {QStringLiteral("3"), 7}},
        {"SELECT %5:d", {1}},
        {"SELECT %", {1}},
        {"SELECT %.2", {1.5}},
    };
    for (const auto& c : mismatches)
        EXPECT_THROW(moFormatSQL(QString::fromLatin1(c.format), c.values), Exception) << c.format;
}

TEST(ConnectionErrorDecision, StateNumbersAndTexts) {
    struct Case {
        db::TProviderError error;
        QString lastDescription;
        bool expected;
    };
    const Case cases[] = {
        {{QStringLiteral("Unable to connect to data source"), 0, QStringLiteral("08001")}, {}, true},
        {{QStringLiteral("Write to the server failed"), 20006, QStringLiteral("08S01")}, {}, true},
        {{QStringLiteral("Query timeout expired"), 0, QStringLiteral("HYT00")}, {}, true},
        {{QStringLiteral("Login failed for user 'sa'."), 18456, QStringLiteral("42000")}, {}, true},
        {{QStringLiteral("Cannot open database \"Nope\" requested by the login."), 4060,
          QStringLiteral("42000")},
         {},
         true},
        {{QStringLiteral("General error"), 0, QStringLiteral("HY000")},
         QStringLiteral("Connection failure"),
         true},
        {{QStringLiteral("Invalid object name 'x'."), 208, QStringLiteral("42S02")}, {}, false},
        {{QStringLiteral("Syntax Error: near x"), 102, QStringLiteral("42000")},
         QStringLiteral("Error: near"),
         false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(moIsConnectionError(db::EProviderError(db::TProviderErrors{c.error}), c.lastDescription),
                  c.expected)
            << c.error.Description.toStdString();
    // Only provider failures count.
    EXPECT_FALSE(
        moIsConnectionError(Exception(QStringLiteral("Connection failure")), QStringLiteral("Login failed")));
}

TEST(ProviderError, MessageIsTheFirstRealError) {
    const db::EProviderError e(db::TProviderErrors{
        {QStringLiteral("printed"), 0, QStringLiteral("01000")},
        {QStringLiteral("Divide by zero error encountered."), 8134, QStringLiteral("22012")}});
    EXPECT_EQ(e.Message(), QStringLiteral("Divide by zero error encountered."));
    EXPECT_EQ(e.Errors().size(), 2);
}

TEST(SlackBody, CompactJsonWithEscapes) {
    EXPECT_EQ(moSlackBody(QStringLiteral("#dev-failedonline"), QString()),
              QByteArray(R"({"channel":"#dev-failedonline","text":""})"));
    const QString message = QStringLiteral("say \"hi\"\\ now\nnext\tcaf\u00e9 \u20ac\x01");
    const QByteArray body = moSlackBody(QStringLiteral("#c"), message);
    EXPECT_EQ(body,
              QByteArray(R"({"channel":"#c","text":"say \"hi\"\\ now\nnext\tcaf\u00e9 \u20ac\u0001"})"));
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
    ASSERT_EQ(error.error, QJsonParseError::NoError);
    EXPECT_EQ(doc.object().value(QLatin1String("text")).toString(), message);
}
