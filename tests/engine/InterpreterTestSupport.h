#pragma once
// A session on the T-SQL engine in process, and a transcript of what a batch sent: result rows,
// messages and errors in order, in a compact text that tables of cases compare.
#include "Catalog.h"
#include "Session.h"
#include "TestSupport.h"
#include "engine/SessionEngine.h"

#include <gtest/gtest.h>

namespace sqlstandin::test {

class RecordingOutput : public BatchOutput {
public:
    std::vector<ResultSet> sets;
    std::vector<ServerMessage> messages;
    QStringList transcript;       // "1,a" per row, "E245" per error, "I5701" per info, "P:text" per PRINT
    int cancelAfterMessages = -1; // the client's attention once this many messages came

    void resultSet(const ResultSet& rs) override {
        sets.push_back(rs);
        for (const Row& row : rs.rows) {
            QStringList cells;
            for (const QVariant& v : row)
                cells << (v.isNull() ? QStringLiteral("NULL") : v.toString());
            transcript << cells.join(u',');
        }
    }
    void message(const ServerMessage& m) override {
        messages.push_back(m);
        if (m.severity > 10)
            transcript << QStringLiteral("E%1").arg(m.number);
        else if (m.number == 0)
            transcript << QStringLiteral("P:") + m.text;
        else
            transcript << QStringLiteral("I%1:%2").arg(m.number).arg(m.text);
    }
    void statementDone(std::uint16_t, std::uint16_t, std::uint64_t) override {}
    void databaseChanged(const QString&, const QString&) override {}
    bool cancelled() override {
        return cancelAfterMessages >= 0 && messages.size() >= std::size_t(cancelAfterMessages);
    }
};

class EngineSession : public ::testing::Test {
protected:
    void SetUp() override {
        QString error;
        ASSERT_TRUE(FCatalog.open(&error)) << error.toStdString();
        attachInterpreter(FSession);
        FSession.useDatabase(QStringLiteral("master"), nullptr);
    }
    // Runs batches separated by a line "GO"; the transcript of all of them joined with '|'.
    QString run(const QString& script) {
        QStringList all;
        for (const QString& batch : script.split(QStringLiteral("\nGO\n"))) {
            RecordingOutput out;
            FSession.executeBatch(batch, out);
            all << out.transcript;
        }
        return all.join(u'|');
    }
    RecordingOutput runOne(const QString& batch) {
        RecordingOutput out;
        FSession.executeBatch(batch, out);
        return out;
    }

    orvo::test::TempFolder FFolder;
    Catalog FCatalog{FFolder.path()};
    ServerConfig FConfig;
    Session FSession{FCatalog, FConfig, 52};
};

struct ScriptCase {
    const char* script;
    const char* transcript;
};

} // namespace sqlstandin::test
