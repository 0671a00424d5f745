#include "QueryEngineFixture.h"

#include "engine/Schema.h"
#include "engine/SqlRun.h"

#include <map>

namespace sqlstandin {

namespace {
std::map<QString, TableInfo>& tables() {
    static std::map<QString, TableInfo> t;
    return t;
}
} // namespace

// Stand-ins of the catalog's resolution until the catalog module is merged: the tables the test
// declared, in the current database.
std::optional<TableInfo> findTable(ExecutionContext&, const ast::ObjectName& name) {
    const auto it = tables().find(name.object.toLower());
    if (it == tables().end())
        return std::nullopt;
    return it->second;
}

TableInfo resolveTable(ExecutionContext& ctx, const ast::ObjectName& name) {
    if (auto t = findTable(ctx, name))
        return *t;
    throw err::invalidObject(name.display());
}

} // namespace sqlstandin

namespace sqlstandin::test {

void declareTable(Session& session, const TableInfo& table, const QString& createSql) {
    execSql(session.db(), createSql);
    tables()[table.name.toLower()] = table;
}

void forgetTables() {
    tables().clear();
}

TableInfo& declaredTable(const QString& name) {
    return tables().at(name.toLower());
}

void QueryEngineTest::SetUp() {
    QString error;
    ASSERT_TRUE(FCatalog.open(&error)) << error.toStdString();
    DatabaseInfo info;
    info.name = QStringLiteral("shop");
    ASSERT_TRUE(FCatalog.createDatabase(info, &error)) << error.toStdString();
    FSession = std::make_unique<Session>(FCatalog, FConfig, 51);
    FSession->useDatabase(QStringLiteral("shop"), nullptr);
    ctx = std::make_unique<TestContext>(*FSession);
    ensureEngineFunctions(FSession->db());
}

void QueryEngineTest::TearDown() {
    forgetTables();
    ctx.reset();
    FSession.reset();
}

int QueryEngineTest::run(const ast::Stmt& s) {
    try {
        executeQueryStatement(*ctx, s);
        return 0;
    } catch (const SqlError& e) {
        lastError = e.message().text;
        return e.message().number;
    }
}

void QueryEngineTest::sqlite(const QString& sql) {
    execSql(FSession->db(), sql);
}

QVariant QueryEngineTest::sqliteValue(const QString& sql) {
    return queryValue(FSession->db(), sql);
}

TableInfo QueryEngineTest::makeTable(const QString& name,
                                     const std::vector<std::pair<QString, QString>>& columns, bool identity) {
    TableInfo t;
    t.database = QStringLiteral("shop");
    t.name = name;
    t.sqliteName = QStringLiteral("%1.%2").arg(quoteName(FSession->schemaFor(QString())), quoteName(name));
    QStringList defs{identity ? QStringLiteral("\"id\" INTEGER PRIMARY KEY AUTOINCREMENT")
                              : QStringLiteral("\"id\" int")};
    t.columns.push_back(
        ColumnInfo{QStringLiteral("id"), TypeSpec(TypeId::Int), 1, !identity, identity, false, false});
    if (identity)
        t.identity = IdentityInfo{0, 1, 1};
    for (const auto& [column, type] : columns) {
        const bool notNull = type.endsWith(QStringLiteral(" not null"));
        const QString typeName = notNull ? type.chopped(9) : type;
        t.columns.push_back(ColumnInfo{column, parseTypeText(typeName), int(t.columns.size()) + 1, !notNull,
                                       false, false, false});
        defs << QStringLiteral("%1 %2%3").arg(quoteName(column), typeName,
                                              notNull ? QStringLiteral(" NOT NULL") : QString());
    }
    declareTable(*FSession, t,
                 QStringLiteral("CREATE TABLE %1 (%2)").arg(t.sqliteName, defs.join(QStringLiteral(", "))));
    return t;
}

namespace build {

ast::ExprPtr num(qint64 v) {
    auto l = std::make_unique<ast::LiteralExpr>();
    l->literal = ast::LiteralExpr::Kind::Integer;
    l->text = QString::number(v);
    return l;
}

ast::ExprPtr dec(const QString& text) {
    auto l = std::make_unique<ast::LiteralExpr>();
    l->literal = ast::LiteralExpr::Kind::Decimal;
    l->text = text;
    return l;
}

ast::ExprPtr str(const QString& s, bool national) {
    auto l = std::make_unique<ast::LiteralExpr>();
    l->literal = ast::LiteralExpr::Kind::String;
    l->text = s;
    l->national = national;
    return l;
}

ast::ExprPtr null() {
    return std::make_unique<ast::LiteralExpr>();
}

ast::ExprPtr col(const QString& a, const QString& b) {
    auto c = std::make_unique<ast::ColumnExpr>();
    c->parts << a;
    if (!b.isEmpty())
        c->parts << b;
    return c;
}

ast::ExprPtr var(const QString& name) {
    auto v = std::make_unique<ast::VariableExpr>();
    v->name = name;
    return v;
}

ast::ExprPtr bin(ast::BinaryOp op, ast::ExprPtr l, ast::ExprPtr r) {
    auto b = std::make_unique<ast::BinaryExpr>();
    b->op = op;
    b->left = std::move(l);
    b->right = std::move(r);
    return b;
}

ast::ExprPtr fn(const QString& name, std::vector<ast::ExprPtr> args, bool star) {
    auto f = std::make_unique<ast::FunctionExpr>();
    f->name = name;
    f->args = std::move(args);
    f->star = star;
    return f;
}

ast::ExprPtr like(ast::ExprPtr v, ast::ExprPtr pattern) {
    auto l = std::make_unique<ast::LikeExpr>();
    l->operand = std::move(v);
    l->pattern = std::move(pattern);
    return l;
}

ast::ExprPtr cast(ast::ExprPtr v, const QString& type, const QStringList& args) {
    auto c = std::make_unique<ast::CastExpr>();
    c->operand = std::move(v);
    c->type.name = type;
    c->type.args = args;
    return c;
}

ast::ExprPtr subquery(std::unique_ptr<ast::QueryExpr> q) {
    auto s = std::make_unique<ast::SubqueryExpr>();
    s->query = std::move(q);
    return s;
}

std::vector<ast::ExprPtr> list(ast::ExprPtr a, ast::ExprPtr b, ast::ExprPtr c) {
    std::vector<ast::ExprPtr> v;
    for (ast::ExprPtr* e : {&a, &b, &c})
        if (*e)
            v.push_back(std::move(*e));
    return v;
}

std::vector<ast::ExprPtr> row(ast::ExprPtr a, ast::ExprPtr b, ast::ExprPtr c) {
    return list(std::move(a), std::move(b), std::move(c));
}

ast::SelectItem item(ast::ExprPtr e, const QString& alias) {
    ast::SelectItem i;
    i.expr = std::move(e);
    i.alias = alias;
    return i;
}

ast::SelectItem star() {
    ast::SelectItem i;
    i.kind = ast::SelectItem::Kind::Star;
    return i;
}

ast::SelectItem assign(const QString& variable, ast::ExprPtr e) {
    ast::SelectItem i;
    i.kind = ast::SelectItem::Kind::Assignment;
    i.variable = variable;
    i.expr = std::move(e);
    return i;
}

ast::ObjectName name(const QString& object) {
    ast::ObjectName n;
    n.object = object;
    n.parts = 1;
    return n;
}

ast::TableSourcePtr table(const QString& object, const QString& alias) {
    auto t = std::make_unique<ast::NamedTableSource>();
    t->name = name(object);
    t->alias = alias;
    return t;
}

std::unique_ptr<ast::QueryExpr> query(Spec spec, std::vector<ast::OrderItem> orderBy) {
    auto q = std::make_unique<ast::QueryExpr>();
    q->spec = std::make_unique<ast::QuerySpec>();
    q->spec->items = std::move(spec.items);
    q->spec->from = std::move(spec.from);
    q->spec->where = std::move(spec.where);
    q->spec->groupBy = std::move(spec.groupBy);
    q->spec->top = std::move(spec.top);
    q->spec->distinct = spec.distinct;
    q->orderBy = std::move(orderBy);
    return q;
}

std::unique_ptr<ast::SelectStmt> select(Spec spec, std::vector<ast::OrderItem> orderBy) {
    auto s = std::make_unique<ast::SelectStmt>();
    s->query = query(std::move(spec), std::move(orderBy));
    return s;
}

ast::OrderItem orderBy(ast::ExprPtr e, bool descending) {
    ast::OrderItem o;
    o.expr = std::move(e);
    o.descending = descending;
    return o;
}

std::unique_ptr<ast::InsertStmt> insertValues(const QString& table, const QStringList& columns,
                                              std::vector<std::vector<ast::ExprPtr>> rows) {
    auto s = std::make_unique<ast::InsertStmt>();
    s->target = name(table);
    s->columns = columns;
    s->values = std::move(rows);
    return s;
}

std::unique_ptr<ast::InsertStmt> insertSelect(const QString& table, const QStringList& columns,
                                              std::unique_ptr<ast::QueryExpr> q) {
    auto s = std::make_unique<ast::InsertStmt>();
    s->target = name(table);
    s->columns = columns;
    s->source = ast::InsertStmt::Source::Query;
    s->query = std::move(q);
    return s;
}

ast::OutputClause outputInserted(const QString& column) {
    ast::OutputClause o;
    o.items.push_back(item(col(QStringLiteral("inserted"), column)));
    return o;
}

std::unique_ptr<ast::DeleteStmt> deleteWhere(const QString& table, ast::ExprPtr where) {
    auto s = std::make_unique<ast::DeleteStmt>();
    s->target = name(table);
    s->where = std::move(where);
    return s;
}

std::unique_ptr<ast::UpdateStmt> updateSet(const QString& table, const QString& column, ast::ExprPtr value,
                                           ast::ExprPtr where) {
    auto s = std::make_unique<ast::UpdateStmt>();
    s->target = name(table);
    ast::SetItem set;
    set.column << column;
    set.value = std::move(value);
    s->set.push_back(std::move(set));
    s->where = std::move(where);
    return s;
}

} // namespace build

} // namespace sqlstandin::test

namespace sqlstandin {

// The parser and the schema statements are other modules; the query engine's tests build their
// syntax trees directly and need neither.
ast::Batch parseBatch(const QString&) {
    throw err::notSupported(QStringLiteral("parsing in the query engine's tests"));
}

TableInfo resolveTableFunction(ExecutionContext&, const ast::ObjectName& name, const std::vector<SqlValue>&) {
    throw err::invalidObject(name.display());
}

void executeSchemaStatement(ExecutionContext&, const ast::Stmt&) {
    throw err::notSupported(QStringLiteral("schema statements in the query engine's tests"));
}

} // namespace sqlstandin

namespace sqlstandin {

// TableInfo's helpers belong to the catalog module; these stand in until it is merged.
const ColumnInfo* TableInfo::column(const QString& columnName) const {
    for (const ColumnInfo& c : columns)
        if (c.name.compare(columnName, Qt::CaseInsensitive) == 0)
            return &c;
    return nullptr;
}

bool TableInfo::hasEnabledTrigger() const {
    for (const TriggerInfo& t : triggers)
        if (t.enabled)
            return true;
    return false;
}

} // namespace sqlstandin
