#pragma once
// The catalog tests' world: a data folder with the sample database (and an empty one, "probe"), a
// session in the sample database, an execution context standing in for the interpreter, and
// builders of the schema statements' syntax trees.
#include "BatchOutput.h"
#include "Catalog.h"
#include "SampleDatabase.h"
#include "Session.h"
#include "SqlError.h"
#include "TestSupport.h"
#include "engine/Execution.h"
#include "engine/Metadata.h"
#include "engine/SessionEngine.h"

#include "platform/Settings.h"

#include <QHash>
#include <gtest/gtest.h>
#include <map>

namespace sqlstandin::test {

class CollectingOutput : public BatchOutput {
public:
    void resultSet(const ResultSet& rs) override { results.push_back(rs); }
    void message(const ServerMessage& m) override { messages.push_back(m); }
    void statementDone(std::uint16_t, std::uint16_t, std::uint64_t) override {}
    void databaseChanged(const QString&, const QString&) override {}
    bool cancelled() override { return false; }
    std::vector<ResultSet> results;
    std::vector<ServerMessage> messages;
};

class TestContext : public ExecutionContext {
public:
    explicit TestContext(Session& s) : FSession(s) {}
    Session& session() override { return FSession; }
    BatchOutput& out() override { return output; }
    Variable* variable(const QString& name) override {
        const auto it = variables.find(name.toLower());
        return it == variables.end() ? nullptr : &it->second;
    }
    std::optional<qint64> scopeIdentity() const override { return FScopeIdentity; }
    void setScopeIdentity(qint64 value) override { FScopeIdentity = value; }
    void fireTrigger(const TriggerInfo&, const TableInfo&, const QString&, const QString&) override {}
    void runNested(const QString& sql) override { nested << sql; }
    const CaughtError* caughtError() const override { return nullptr; }

    CollectingOutput output;
    std::map<QString, Variable> variables;
    QStringList nested;

private:
    Session& FSession;
    std::optional<qint64> FScopeIdentity;
};

class CatalogFixture : public ::testing::Test {
protected:
    void SetUp() override {
        orvo::settings::setOverride(QStringLiteral("Orvo/QVTCipherKey"), QStringLiteral("CatalogTestKey"));
        QString error;
        ASSERT_TRUE(catalog.open(&error)) << error.toStdString();
        SampleOptions sample;
        sample.rows = 30;
        ASSERT_TRUE(createSampleDatabase(catalog, sample, &error)) << error.toStdString();
        attachInterpreter(session);
        DatabaseInfo probe;
        probe.name = QStringLiteral("probe");
        ASSERT_TRUE(catalog.createDatabase(probe, &error)) << error.toStdString();
        session.useDatabase(QStringLiteral("kxSQL"), nullptr);
    }

    // A table of the current database as SQLite reaches it on the session's connection.
    QString qualified(const QString& table) {
        return quoteName(session.schemaFor(QString())) + u'.' + quoteName(table);
    }
    // Rows of a query on the session's connection.
    std::vector<QVariantList> rows(const QString& sql, const QVariantList& args = {}) {
        return meta::query(session.db(), sql, args);
    }
    QVariant scalar(const QString& sql, const QVariantList& args = {}) {
        const auto r = rows(sql, args);
        return r.empty() ? QVariant() : r[0][0];
    }
    // Runs a batch through the session's statement modules (DBCC, INSERT through SQLite).
    CollectingOutput batch(const QString& sql) {
        CollectingOutput out;
        session.executeBatch(sql, out);
        return out;
    }

    orvo::test::TempFolder folder;
    Catalog catalog{folder.path()};
    ServerConfig config;
    Session session{catalog, config, 51};
    TestContext ctx{session};
};

// Syntax trees of schema statements, written as the parser builds them.
inline ast::ObjectName name(const QString& text) {
    ast::ObjectName n;
    const QStringList parts = text.split(u'.');
    n.parts = int(parts.size());
    QString* slots[] = {&n.server, &n.database, &n.schema, &n.object};
    for (int i = 0; i < n.parts; ++i)
        *slots[4 - n.parts + i] = parts[i];
    return n;
}

inline ast::ColumnDef column(const QString& columnName, const QString& type, QStringList args = {}) {
    ast::ColumnDef c;
    c.name = columnName;
    c.type.name = type;
    c.type.args = std::move(args);
    return c;
}

inline ast::ColumnDef identityColumn(const QString& columnName, qint64 seed = 1, qint64 increment = 1) {
    ast::ColumnDef c = column(columnName, QStringLiteral("int"));
    c.identity = true;
    c.identitySeed = seed;
    c.identityIncrement = increment;
    c.constraints.emplace_back();
    c.constraints.back().kind = ast::TableConstraint::Kind::PrimaryKey;
    return c;
}

inline std::unique_ptr<ast::CreateTableStmt> createTable(const QString& table,
                                                         std::vector<ast::ColumnDef> columns) {
    auto s = std::make_unique<ast::CreateTableStmt>();
    s->name = name(table);
    s->columns = std::move(columns);
    return s;
}

inline std::unique_ptr<ast::AlterTableStmt> alterTable(const QString& table,
                                                       ast::AlterTableStmt::Action action) {
    auto s = std::make_unique<ast::AlterTableStmt>();
    s->table = name(table);
    s->action = action;
    return s;
}

// The SqlError a call throws; number 0 when it throws none.
template <typename F>
ServerMessage errorOf(F&& f) {
    try {
        f();
    } catch (const SqlError& e) {
        return e.message();
    }
    return {};
}

} // namespace sqlstandin::test
