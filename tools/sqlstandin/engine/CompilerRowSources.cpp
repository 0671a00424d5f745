// Row sources beyond tables and queries: table value constructors, recursive common table
// expressions and STRING_SPLIT.
#include "SqlError.h"
#include "engine/Compiler.h"

namespace sqlstandin {

namespace {

bool referencesName(const ast::TableSource& t, const QString& name) {
    switch (t.kind) {
    case ast::TableSourceKind::Named: {
        const auto& n = t.as<ast::NamedTableSource>();
        return n.name.parts == 1 && n.name.object.compare(name, Qt::CaseInsensitive) == 0;
    }
    case ast::TableSourceKind::Derived: {
        const auto& d = t.as<ast::DerivedTableSource>();
        return d.query && sqlstandin::referencesName(*d.query, name);
    }
    case ast::TableSourceKind::Function:
        return false;
    case ast::TableSourceKind::Join:
        return referencesName(*t.as<ast::JoinTableSource>().left, name) ||
               referencesName(*t.as<ast::JoinTableSource>().right, name);
    case ast::TableSourceKind::Pivot:
        return referencesName(*t.as<ast::PivotTableSource>().source, name);
    }
    return false;
}

} // namespace

bool referencesName(const ast::QueryExpr& q, const QString& name) {
    if (q.spec) {
        for (const auto& t : q.spec->from)
            if (referencesName(*t, name))
                return true;
        return false;
    }
    return (q.left && referencesName(*q.left, name)) || (q.right && referencesName(*q.right, name));
}

CompiledQuery Compiler::valuesQuery(const std::vector<std::vector<ast::ExprPtr>>& rows, const Scope* outer,
                                    bool correlated) {
    Scope scope;
    scope.outer = outer;
    std::vector<std::vector<CompiledExpr>> compiled;
    CompiledQuery out;
    for (const auto& row : rows) {
        compiled.emplace_back();
        for (std::size_t i = 0; i < row.size(); ++i) {
            compiled.back().push_back(expr(*row[i], scope));
            if (out.columns.size() <= i) {
                out.columns.emplace_back();
                out.columns[i].sqlName = QStringLiteral("c%1").arg(i + 1);
            }
            const TypeSpec& t = compiled.back().back().type;
            TypeSpec& column = out.columns[i].type;
            column = column.isNull() ? t : t.isNull() ? column : commonType(column, t);
        }
    }
    for (OutputColumn& c : out.columns)
        if (c.type.isNull())
            c.type = TypeSpec(TypeId::Int); // a column of NULLs only is int
    QStringList values;
    for (const auto& row : compiled) {
        QStringList cells;
        for (std::size_t i = 0; i < row.size(); ++i)
            cells << convert(row[i], out.columns[i].type);
        values << u'(' + cells.join(QStringLiteral(", ")) + u')';
    }
    if (correlated) {
        QStringList selects;
        for (const auto& row : compiled) {
            QStringList cells;
            for (std::size_t i = 0; i < row.size(); ++i)
                cells << QStringLiteral("%1 AS %2")
                             .arg(convert(row[i], out.columns[i].type), quoteName(out.columns[i].sqlName));
            selects << QStringLiteral("SELECT ") + cells.join(QStringLiteral(", "));
        }
        out.sql = selects.join(QStringLiteral(" UNION ALL "));
        return out;
    }
    QStringList list;
    for (std::size_t i = 0; i < out.columns.size(); ++i)
        list << QStringLiteral("column%1%2 AS %3")
                    .arg(i + 1)
                    .arg(out.columns[i].type.isString() ? QStringLiteral(" COLLATE TSQL") : QString(),
                         quoteName(out.columns[i].sqlName));
    out.sql = QStringLiteral("SELECT %1 FROM (VALUES %2)")
                  .arg(list.join(QStringLiteral(", ")), values.join(QStringLiteral(", ")));
    return out;
}

QString Compiler::recursiveCte(const QString& key, const QString& exposedName, Scope& scope) {
    const ast::CommonTableExpr& def = *FCtes[key].def;
    const ast::QueryExpr& q = *def.query;
    if (q.kind != ast::QueryExpr::Kind::UnionAll)
        throw SqlError(252, 16,
                       QStringLiteral("Recursive common table expression '%1' does not contain a top-level "
                                      "UNION ALL operator.")
                           .arg(def.name));
    if (referencesName(*q.left, def.name) || q.right->kind != ast::QueryExpr::Kind::Spec)
        throw err::notSupported(
            QStringLiteral("recursive common table expressions with several recursive members"));
    const ast::QuerySpec& member = *q.right->spec;
    if (member.top || member.distinct || !member.groupBy.empty() || member.having)
        throw err::notSupported(
            QStringLiteral("TOP, DISTINCT or GROUP BY in the recursive part of a common table "
                           "expression"));
    struct Reset {
        Cte& c;
        ~Reset() {
            c.compiling = false;
            c.recursing = false;
            c.workAlias.clear();
        }
    } reset{FCtes[key]};
    FCtes[key].compiling = true;
    const CompiledQuery anchor = query(*q.left, nullptr);
    const Source shape = derivedSource(anchor, def.name, def.columns);
    Cte& cte = FCtes[key];
    cte.workTable = QStringLiteral("__r") + newAlias();
    cte.workColumns = shape.columns;
    cte.recursing = true;
    CompiledQuery recursive = query(*q.right, nullptr);
    if (recursive.columns.size() != anchor.columns.size())
        throw setColumnCountMismatch();
    for (std::size_t i = 0; i < anchor.columns.size(); ++i)
        if (!(anchor.columns[i].type == recursive.columns[i].type))
            throw SqlError(240, 16,
                           QStringLiteral("Types don't match between the anchor and the recursive part in "
                                          "column \"%1\" of recursive query \"%2\".")
                               .arg(shape.columns[i].name, def.name));
    // Each row of the recursive member is one level below the row it came from.
    recursive.sql.insert(int(QStringLiteral("SELECT ").size()),
                         QStringLiteral("tsql_level(%1.\"__lvl\" + 1, %2) AS \"__lvl\", ")
                             .arg(quoteName(cte.workAlias))
                             .arg(FMaxRecursion));
    QStringList names;
    for (const SourceColumn& c : shape.columns)
        names << quoteName(c.sqlName);
    const QString table = quoteName(cte.workTable);
    const QString sql =
        QStringLiteral("(WITH RECURSIVE %1(\"__lvl\", %2) AS (SELECT 0, * FROM (%3) UNION ALL %4) "
                       "SELECT %2 FROM %1)")
            .arg(table, names.join(QStringLiteral(", ")), anchor.sql, recursive.sql);
    Source s = derivedSource(anchor, exposedName, def.columns);
    const QString alias = s.sqlAlias;
    scope.sources.push_back(std::move(s));
    return QStringLiteral("%1 AS %2").arg(sql, quoteName(alias));
}

QString Compiler::recursiveReference(const QString& key, const QString& exposedName, Scope& scope) {
    Cte& cte = FCtes[key];
    if (!cte.workAlias.isEmpty())
        throw SqlError(253, 16,
                       QStringLiteral("Recursive member of a common table expression '%1' has multiple "
                                      "recursive references.")
                           .arg(cte.def->name));
    Source s;
    s.exposedName = exposedName;
    s.sqlAlias = newAlias();
    s.columns = cte.workColumns;
    cte.workAlias = s.sqlAlias;
    scope.sources.push_back(std::move(s));
    return QStringLiteral("%1 AS %2").arg(quoteName(cte.workTable), quoteName(cte.workAlias));
}

QString Compiler::appliedQuery(const ast::DerivedTableSource& d, Scope& scope) {
    // SQLite's subqueries in FROM cannot read the tables before them, its table functions can: one
    // json_each row per row of the query, each column a correlated subquery picking that row.
    Scope before;
    before.sources = scope.sources;
    before.outer = scope.outer;
    const CompiledQuery q = d.query ? query(*d.query, &before) : valuesQuery(d.values, &before, true);
    Source s = derivedSource(q, d.alias, d.columnAliases);
    s.appliedRows = q.sql;
    const QString alias = s.sqlAlias;
    scope.sources.push_back(std::move(s));
    return QStringLiteral("json_each((SELECT json_group_array(0) FROM (%1))) AS %2")
        .arg(q.sql, quoteName(alias));
}

QString Compiler::stringSplit(const ast::FunctionTableSource& f, Scope& scope) {
    if (f.args.size() == 3)
        throw err::notSupported(QStringLiteral("the enable_ordinal argument of STRING_SPLIT"));
    if (f.args.size() != 2)
        throw SqlError(
            313, 16,
            QStringLiteral("An insufficient number of arguments were supplied for the procedure or "
                           "function STRING_SPLIT."));
    const CompiledExpr text = expr(*f.args[0], scope);
    const CompiledExpr separator = expr(*f.args[1], scope);
    const bool unicode = text.type.isUnicode() || separator.type.isUnicode();
    const int length = text.type.isString() ? text.type.length : (unicode ? 4000 : 8000);
    const TypeSpec valueType(unicode ? TypeId::NVarChar : TypeId::VarChar, length);
    Source s;
    s.exposedName = f.alias.isEmpty() ? f.name.object : f.alias;
    s.sqlAlias = newAlias();
    s.columns.push_back({QStringLiteral("value"), QStringLiteral("value"), valueType, nullptr});
    const QString alias = s.sqlAlias;
    scope.sources.push_back(std::move(s));
    return QStringLiteral("json_each(tsql_split_json(%1, %2)) AS %3")
        .arg(convert(text, valueType),
             convert(separator, TypeSpec(unicode ? TypeId::NVarChar : TypeId::VarChar, 4000)),
             quoteName(alias));
}

} // namespace sqlstandin
