// The words that keep a script from being sent.
#include "ScriptCheck.h"

#include <gtest/gtest.h>

TEST(ScriptCheck, RefusesDataChangingWordsAnywhereAndWhatWouldEndTheTransaction) {
    const QString dml = QStringLiteral("Your script may not contains any insert, update or delete commands");
    struct Case {
        const char* script;
        bool refused;
        bool dmlMessage;
    };
    const Case cases[] = {
        {"SELECT * FROM Street", false, false},
        {"EXEC dbo.StockValuation 4", false, false},
        {"SELECT UpdatedBy FROM Customer", true, true}, // inside a column name
        {"-- delete later\nSELECT 1", true, true},      // inside a comment
        {"SELECT 'insert here' AS x", true, true},      // inside a literal
        {"insert into t values (1)", true, true},       // lower case
        {"SELECT 1 COMMIT", true, false},               // would commit the read-only transaction
        {"SET IMPLICIT_TRANSACTIONS OFF SELECT 1", true, false},
        {"SELECT 'COMMITTED' AS state", false, false}, // a longer word is not the command
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        const auto refusal = ScriptRefusal(QString::fromUtf8(c.script));
        ASSERT_EQ(refusal.has_value(), c.refused);
        if (refusal) {
            EXPECT_EQ(*refusal == dml, c.dmlMessage);
        }
    }
}
