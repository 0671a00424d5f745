#pragma once
// An in-process fixture for the query engine: a Session on a temp Catalog, an execution context
// standing in for the interpreter (variables, triggers, scope identity), tables declared to a
// stand-in of the catalog's name resolution, and small builders of syntax trees.
#include "Catalog.h"
#include "Session.h"
#include "SqlError.h"
#include "TestSupport.h"
#include "engine/QueryEngine.h"

#include <QHash>
#include <functional>
#include <gtest/gtest.h>

namespace sqlstandin::test {

class CollectingOutput : public BatchOutput {
public:
    std::vector<ResultSet> sets;
    std::vector<std::uint64_t> counts;
    std::vector<std::uint16_t> statuses;
    void resultSet(const ResultSet& rs) override { sets.push_back(rs); }
    void message(const ServerMessage&) override {}
    void statementDone(std::uint16_t status, std::uint16_t, std::uint64_t count) override {
        statuses.push_back(status);
        counts.push_back(count);
    }
    void databaseChanged(const QString&, const QString&) override {}
    bool cancelled() override { return false; }
};

class TestContext : public ExecutionContext {
public:
    explicit TestContext(Session& s) : FSession(s) {}
    Session& session() override { return FSession; }
    BatchOutput& out() override { return output; }
    Variable* variable(const QString& name) override {
        auto it = variables.find(name.toLower());
        return it == variables.end() ? nullptr : &*it;
    }
    std::optional<qint64> scopeIdentity() const override { return FScopeIdentity; }
    void setScopeIdentity(qint64 v) override { FScopeIdentity = v; }
    void fireTrigger(const TriggerInfo& t, const TableInfo& table, const QString& inserted,
                     const QString& deleted) override {
        fired.push_back(t.name);
        if (onTrigger)
            onTrigger(t, table, inserted, deleted);
    }
    void runNested(const QString&) override {
        throw err::notSupported(QStringLiteral("nested batches in tests"));
    }
    const CaughtError* caughtError() const override { return nullptr; }

    void declare(const QString& name, const TypeSpec& type, const SqlValue& value = SqlValue()) {
        variables.insert(name.toLower(),
                         Variable{name, type, value.isNull() ? SqlValue::null(type) : value, std::nullopt});
    }

    CollectingOutput output;
    QHash<QString, Variable> variables;
    std::vector<QString> fired;
    std::function<void(const TriggerInfo&, const TableInfo&, const QString&, const QString&)> onTrigger;

private:
    Session& FSession;
    std::optional<qint64> FScopeIdentity;
};

// The tables the catalog stand-in resolves (by name, case ignored), created in the session's
// current database.
void declareTable(Session& session, const TableInfo& table, const QString& createSql);
void forgetTables();
TableInfo& declaredTable(const QString& name);

class QueryEngineTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // Runs a statement; returns the error number (0 when it succeeded).
    int run(const ast::Stmt& s);
    QString lastError; // text of the last error run() caught
    // Plain SQLite on the session's connection (fixture data, checks).
    void sqlite(const QString& sql);
    QVariant sqliteValue(const QString& sql);
    // A table with int column `id` (identity when asked) and the given extra columns.
    TableInfo makeTable(const QString& name, const std::vector<std::pair<QString, QString>>& columns,
                        bool identity = false);

    orvo::test::TempFolder FFolder;
    Catalog FCatalog{FFolder.path()};
    ServerConfig FConfig;
    std::unique_ptr<Session> FSession;
    std::unique_ptr<TestContext> ctx;
};

// ---- syntax tree builders
namespace build {
ast::ExprPtr num(qint64 v);
ast::ExprPtr dec(const QString& text);
ast::ExprPtr str(const QString& s, bool national = false);
ast::ExprPtr null();
ast::ExprPtr col(const QString& a, const QString& b = QString());
ast::ExprPtr var(const QString& name);
ast::ExprPtr bin(ast::BinaryOp op, ast::ExprPtr l, ast::ExprPtr r);
ast::ExprPtr fn(const QString& name, std::vector<ast::ExprPtr> args = {}, bool star = false);
ast::ExprPtr like(ast::ExprPtr v, ast::ExprPtr pattern);
ast::ExprPtr cast(ast::ExprPtr v, const QString& type, const QStringList& args = {});
ast::ExprPtr subquery(std::unique_ptr<ast::QueryExpr> q);
std::vector<ast::ExprPtr> list(ast::ExprPtr a, ast::ExprPtr b = nullptr, ast::ExprPtr c = nullptr);

ast::SelectItem item(ast::ExprPtr e, const QString& alias = QString());
ast::SelectItem star();
ast::SelectItem assign(const QString& variable, ast::ExprPtr e);
ast::TableSourcePtr table(const QString& name, const QString& alias = QString());
ast::ObjectName name(const QString& object);

struct Spec {
    std::vector<ast::SelectItem> items;
    std::vector<ast::TableSourcePtr> from;
    ast::ExprPtr where;
    std::vector<ast::ExprPtr> groupBy;
    std::optional<ast::TopClause> top;
    bool distinct = false;
};
std::unique_ptr<ast::QueryExpr> query(Spec spec, std::vector<ast::OrderItem> orderBy = {});
std::unique_ptr<ast::SelectStmt> select(Spec spec, std::vector<ast::OrderItem> orderBy = {});
ast::OrderItem orderBy(ast::ExprPtr e, bool descending = false);

std::unique_ptr<ast::InsertStmt> insertValues(const QString& table, const QStringList& columns,
                                              std::vector<std::vector<ast::ExprPtr>> rows);
std::unique_ptr<ast::InsertStmt> insertSelect(const QString& table, const QStringList& columns,
                                              std::unique_ptr<ast::QueryExpr> q);
std::vector<ast::ExprPtr> row(ast::ExprPtr a, ast::ExprPtr b = nullptr, ast::ExprPtr c = nullptr);
ast::OutputClause outputInserted(const QString& column);
std::unique_ptr<ast::DeleteStmt> deleteWhere(const QString& table, ast::ExprPtr where);
std::unique_ptr<ast::UpdateStmt> updateSet(const QString& table, const QString& column, ast::ExprPtr value,
                                           ast::ExprPtr where = nullptr);
} // namespace build

} // namespace sqlstandin::test
