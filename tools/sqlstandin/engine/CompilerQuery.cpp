// Queries to SQLite text: FROM sources (tables, views inlined, derived tables, CTEs, table
// functions, joins), select lists with result names and types, GROUP BY/HAVING, DISTINCT, TOP
// (PERCENT, WITH TIES), ORDER BY under the TSQL collation, OFFSET/FETCH and set operations.
#include "Session.h"
#include "SqlError.h"
#include "engine/Compiler.h"
#include "engine/Parser.h"
#include "engine/QueryEngine.h"
#include "engine/Schema.h"
#include "engine/Security.h"

#include <QSet>

namespace sqlstandin {

namespace {

bool isStringSplit(const ast::TableSource& t) {
    return t.kind == ast::TableSourceKind::Function && t.as<ast::FunctionTableSource>().name.parts == 1 &&
           t.as<ast::FunctionTableSource>().name.object.compare(u"string_split", Qt::CaseInsensitive) == 0;
}

QString collated(const CompiledExpr& e) {
    return e.type.isString() ? e.sql + QStringLiteral(" COLLATE TSQL") : e.sql;
}

// Keeps the syntax trees of inlined views alive while the statement compiles.
std::vector<std::shared_ptr<ast::Batch>>& viewTrees() {
    static thread_local std::vector<std::shared_ptr<ast::Batch>> trees;
    return trees;
}

} // namespace

Source Compiler::namedSource(const TableInfo& table, const QString& exposedName) {
    Source s;
    s.table = std::make_shared<TableInfo>(table);
    s.exposedName = exposedName.isEmpty() ? table.name : exposedName;
    s.schemaName = table.schema;
    s.databaseName = table.database;
    s.sqlAlias = newAlias();
    for (const ColumnInfo& c : s.table->columns)
        s.columns.push_back({c.name, c.name, c.type, &c});
    return s;
}

Source Compiler::derivedSource(const CompiledQuery& q, const QString& exposedName,
                               const QStringList& aliases) {
    if (!aliases.isEmpty() && aliases.size() != qsizetype(q.columns.size()))
        throw SqlError(
            aliases.size() < qsizetype(q.columns.size()) ? 8158 : 8159, 16,
            QStringLiteral("'%1' has %2 columns than were specified in the column list.")
                .arg(exposedName, aliases.size() < qsizetype(q.columns.size()) ? u"more" : u"fewer"));
    Source s;
    s.exposedName = exposedName;
    s.sqlAlias = newAlias();
    QSet<QString> seen;
    for (std::size_t i = 0; i < q.columns.size(); ++i) {
        const QString name = aliases.isEmpty() ? q.columns[i].name : aliases[qsizetype(i)];
        if (name.isEmpty())
            throw SqlError(8155, 16,
                           QStringLiteral("No column name was specified for column %1 of '%2'.")
                               .arg(i + 1)
                               .arg(exposedName));
        if (seen.contains(name.toLower()))
            throw SqlError(8156, 16,
                           QStringLiteral("The column '%1' was specified multiple times for '%2'.")
                               .arg(name, exposedName));
        seen.insert(name.toLower());
        s.columns.push_back({name, q.columns[i].sqlName, q.columns[i].type, q.columns[i].origin});
    }
    s.columnOwners = q.columnOwners;
    return s;
}

void Compiler::addCtes(const std::vector<ast::CommonTableExpr>& ctes) {
    for (const auto& c : ctes)
        FCtes.insert(c.name.toLower(), Cte{&c, false});
}

QString Compiler::tableSource(const ast::TableSource& t, Scope& scope) {
    switch (t.kind) {
    case ast::TableSourceKind::Named: {
        const auto& n = t.as<ast::NamedTableSource>();
        if (n.name.parts == 1) {
            const auto cte = FCtes.find(n.name.object.toLower());
            if (cte != FCtes.end()) {
                const QString exposed = t.alias.isEmpty() ? n.name.object : t.alias;
                if (cte->recursing)
                    return recursiveReference(n.name.object.toLower(), exposed, scope);
                if (!cte->compiling && referencesName(*cte->def->query, n.name.object))
                    return recursiveCte(n.name.object.toLower(), exposed, scope);
                if (cte->compiling)
                    throw err::notSupported(QStringLiteral("recursive common table expressions"));
                cte->compiling = true;
                CompiledQuery q;
                try {
                    q = query(*cte->def->query, nullptr);
                } catch (...) {
                    FCtes[n.name.object.toLower()].compiling = false;
                    throw;
                }
                FCtes[n.name.object.toLower()].compiling = false;
                Source s = derivedSource(q, t.alias.isEmpty() ? n.name.object : t.alias, cte->def->columns);
                const QString alias = s.sqlAlias;
                scope.sources.push_back(std::move(s));
                return QStringLiteral("(%1) AS %2").arg(q.sql, quoteName(alias));
            }
        }
        // Inside a trigger the pseudo-tables inserted/deleted are table variables of its scope.
        Variable* pseudo =
            n.name.parts == 1 && (n.name.object.compare(u"inserted", Qt::CaseInsensitive) == 0 ||
                                  n.name.object.compare(u"deleted", Qt::CaseInsensitive) == 0)
                ? FCtx.variable(n.name.object)
                : nullptr;
        const TableInfo table = pseudo && pseudo->table ? *pseudo->table : resolveTable(FCtx, n.name);
        security::requireObjectPermission(FCtx.session(), table, QStringLiteral("SELECT"));
        FCtx.lockTable(table, n.hints, false);
        if (table.kind == TableInfo::Kind::View) {
            auto tree = std::make_shared<ast::Batch>(parseBatch(table.viewDefinition));
            viewTrees().push_back(tree);
            if (tree->statements.empty() || tree->statements[0]->kind != ast::StmtKind::CreateView)
                throw err::notSupported(QStringLiteral("the definition of view '%1'").arg(table.display()));
            const auto& view = tree->statements[0]->as<ast::CreateViewStmt>();
            Compiler inner(FCtx);
            const security::ChainGuard chain(FCtx.session().state().security, true);
            const CompiledQuery q = inner.select(*view.select);
            // The view's parameters are its own; it may not reference variables.
            if (!inner.parameters().empty())
                throw err::notSupported(QStringLiteral("variables in a view"));
            Source s = derivedSource(q, t.alias.isEmpty() ? table.name : t.alias, view.columns);
            s.schemaName = table.schema;
            s.databaseName = table.database;
            const QString alias = s.sqlAlias;
            scope.sources.push_back(std::move(s));
            return QStringLiteral("(%1) AS %2").arg(q.sql, quoteName(alias));
        }
        Source s = namedSource(table, t.alias);
        const QString alias = s.sqlAlias;
        scope.sources.push_back(std::move(s));
        return QStringLiteral("%1 AS %2").arg(table.sqliteName, quoteName(alias));
    }
    case ast::TableSourceKind::Derived: {
        const auto& d = t.as<ast::DerivedTableSource>();
        const CompiledQuery q = d.query ? query(*d.query, scope.outer) : valuesQuery(d.values, scope.outer);
        Source s = derivedSource(q, t.alias, d.columnAliases);
        const QString alias = s.sqlAlias;
        scope.sources.push_back(std::move(s));
        return QStringLiteral("(%1) AS %2").arg(q.sql, quoteName(alias));
    }
    case ast::TableSourceKind::Function: {
        const auto& f = t.as<ast::FunctionTableSource>();
        if (f.name.parts == 1 && f.name.object.compare(u"string_split", Qt::CaseInsensitive) == 0)
            return stringSplit(f, scope);
        std::vector<SqlValue> args;
        for (const auto& a : f.args)
            args.push_back(evaluateScalar(FCtx, *a));
        const TableInfo table = resolveTableFunction(FCtx, f.name, args);
        Source s = namedSource(table, t.alias.isEmpty() ? f.name.object : t.alias);
        const QString alias = s.sqlAlias;
        scope.sources.push_back(std::move(s));
        return QStringLiteral("%1 AS %2").arg(table.sqliteName, quoteName(alias));
    }
    case ast::TableSourceKind::Pivot:
        return pivotSource(t.as<ast::PivotTableSource>(), scope);
    case ast::TableSourceKind::Join: {
        const auto& j = t.as<ast::JoinTableSource>();
        const bool apply = j.type == ast::JoinType::CrossApply || j.type == ast::JoinType::OuterApply;
        if (apply && !isStringSplit(*j.right) && j.right->kind != ast::TableSourceKind::Derived)
            throw err::notSupported(QStringLiteral(
                "CROSS APPLY and OUTER APPLY of a table-valued function other than STRING_SPLIT"));
        const QString left = tableSource(*j.left, scope);
        if (apply) // SQLite's table functions take the columns of the tables before them
            return QStringLiteral("(%1 %2 %3 ON 1)")
                .arg(left, j.type == ast::JoinType::CrossApply ? u"JOIN" : u"LEFT JOIN",
                     j.right->kind == ast::TableSourceKind::Derived
                         ? appliedQuery(j.right->as<ast::DerivedTableSource>(), scope)
                         : tableSource(*j.right, scope));
        const QString right = tableSource(*j.right, scope);
        static const char* const words[] = {"JOIN", "LEFT JOIN", "RIGHT JOIN", "FULL JOIN", "CROSS JOIN"};
        const QString word = QLatin1String(words[int(j.type)]);
        if (!j.on)
            return QStringLiteral("(%1 %2 %3)").arg(left, word, right);
        return QStringLiteral("(%1 %2 %3 ON %4)").arg(left, word, right, condition(*j.on, scope));
    }
    }
    return QString();
}

QString Compiler::fromClause(const std::vector<ast::TableSourcePtr>& from, Scope& scope) {
    QStringList parts;
    for (const auto& t : from)
        parts << tableSource(*t, scope);
    return parts.join(QStringLiteral(", "));
}

QString Compiler::limitClause(const ast::TopClause& top, const Scope& scope) {
    const CompiledExpr n = expr(*top.count, scope);
    return QStringLiteral(" LIMIT %1").arg(convert(n, TypeSpec(TypeId::BigInt)));
}

QString Compiler::orderByClause(const std::vector<ast::OrderItem>& items, const Scope& scope,
                                const std::vector<OutputColumn>& columns, bool outputOnly) {
    QStringList parts;
    Scope orderScope = scope;
    orderScope.selectColumns = &columns;
    if (outputOnly)
        orderScope.sources.clear();
    for (const auto& item : items) {
        QString text;
        if (item.expr->kind == ast::ExprKind::Literal &&
            item.expr->as<ast::LiteralExpr>().literal == ast::LiteralExpr::Kind::Integer) {
            const int pos = item.expr->as<ast::LiteralExpr>().text.toInt();
            if (pos < 1 || pos > int(columns.size()))
                throw SqlError(
                    108, 16,
                    QStringLiteral("The ORDER BY position number %1 is out of range of the number of items "
                                   "in the select list.")
                        .arg(pos));
            const OutputColumn& c = columns[std::size_t(pos - 1)];
            text = sortable({quoteName(c.sqlName), c.type});
        } else {
            text = sortable(expr(*item.expr, orderScope));
        }
        parts << text + (item.descending ? QStringLiteral(" DESC") : QStringLiteral(" ASC"));
    }
    return QStringLiteral(" ORDER BY ") + parts.join(QStringLiteral(", "));
}

QString Compiler::querySpec(const ast::QuerySpec& spec, const Scope* outer,
                            const std::vector<ast::OrderItem>& orderBy, CompiledQuery& out) {
    Scope scope;
    scope.outer = outer;
    const QString from = fromClause(spec.from, scope);
    for (const Source& source : scope.sources) {
        if (source.table)
            out.columnOwners.push_back(source.table);
        out.columnOwners.insert(out.columnOwners.end(), source.columnOwners.begin(),
                                source.columnOwners.end());
    }
    QStringList list;
    auto addColumn = [&](const QString& name, const CompiledExpr& v, const ColumnInfo* origin) {
        OutputColumn c;
        c.name = name;
        c.sqlName = QStringLiteral("c%1").arg(out.columns.size() + 1);
        c.type = v.type;
        c.origin = origin;
        if (origin) {
            c.identity = origin->identity;
            c.nullable = origin->nullable;
        }
        list << QStringLiteral("%1 AS %2").arg(collated(v), quoteName(c.sqlName));
        out.columns.push_back(c);
    };
    for (const ast::SelectItem& item : spec.items) {
        if (item.kind == ast::SelectItem::Kind::Star) {
            if (scope.sources.empty())
                throw SqlError(263, 16, QStringLiteral("Must specify table to select from."));
            bool matched = false;
            for (const Source& s : scope.sources) {
                if (!item.starQualifier.isEmpty() &&
                    item.starQualifier.last().compare(s.exposedName, Qt::CaseInsensitive) != 0)
                    continue;
                matched = true;
                for (const SourceColumn& c : s.columns)
                    addColumn(c.name, {s.render(c), c.type}, c.info);
            }
            if (!matched)
                throw SqlError(4104, 16,
                               QStringLiteral("The multi-part identifier \"%1\" could not be bound.")
                                   .arg(item.starQualifier.join(u'.')));
            continue;
        }
        const CompiledExpr v = expr(*item.expr, scope);
        QString name = item.alias;
        const ColumnInfo* origin = nullptr;
        if (item.kind == ast::SelectItem::Kind::Expression && item.expr->kind == ast::ExprKind::Column) {
            const Source* owner = nullptr;
            const SourceColumn* col = findColumn(item.expr->as<ast::ColumnExpr>().parts, scope, &owner);
            origin = col->info;
            if (name.isEmpty())
                name = col->name;
        }
        addColumn(item.kind == ast::SelectItem::Kind::Assignment ? QString() : name, v, origin);
    }
    QString sql = QStringLiteral("SELECT ");
    if (spec.distinct)
        sql += QStringLiteral("DISTINCT ");
    sql += list.join(QStringLiteral(", "));
    if (!from.isEmpty())
        sql += QStringLiteral(" FROM ") + from;
    if (spec.where)
        sql += QStringLiteral(" WHERE ") + condition(*spec.where, scope);
    if (!spec.groupBy.empty()) {
        QStringList g;
        for (const auto& e : spec.groupBy)
            g << collated(expr(*e, scope));
        sql += QStringLiteral(" GROUP BY ") + g.join(QStringLiteral(", "));
    }
    if (spec.having)
        sql += QStringLiteral(" HAVING ") + condition(*spec.having, scope);

    const bool wrapTop = spec.top && (spec.top->percent || spec.top->withTies);
    if (!wrapTop) {
        if (!orderBy.empty()) {
            sql += orderByClause(orderBy, scope, out.columns, false);
            out.hasOrderBy = true;
        }
        if (spec.top)
            sql += limitClause(*spec.top, scope);
        return sql;
    }
    // TOP PERCENT / WITH TIES: number the ordered rows in a window, then keep the first ones.
    if (spec.top->withTies && orderBy.empty())
        throw SqlError(
            1062, 16,
            QStringLiteral(
                "The TOP N WITH TIES clause is not allowed without a corresponding ORDER BY clause."));
    // The window orders by the output column an item names (alias or position), else by a hidden
    // key column computed beside the select list.
    QStringList keys;
    QString keyList;
    for (std::size_t i = 0; i < orderBy.size(); ++i) {
        const auto& item = orderBy[i];
        QString key;
        if (item.expr->kind == ast::ExprKind::Literal &&
            item.expr->as<ast::LiteralExpr>().literal == ast::LiteralExpr::Kind::Integer) {
            const int pos = item.expr->as<ast::LiteralExpr>().text.toInt();
            if (pos < 1 || pos > int(out.columns.size()))
                throw SqlError(
                    108, 16,
                    QStringLiteral("The ORDER BY position number %1 is out of range of the number of items "
                                   "in the select list.")
                        .arg(pos));
            const OutputColumn& c = out.columns[std::size_t(pos - 1)];
            key = wideExact(c.type) ? sortable({quoteName(c.sqlName), c.type}) : quoteName(c.sqlName);
        } else if (item.expr->kind == ast::ExprKind::Column &&
                   item.expr->as<ast::ColumnExpr>().parts.size() == 1) {
            for (const OutputColumn& o : out.columns)
                if (!o.name.isEmpty() &&
                    o.name.compare(item.expr->as<ast::ColumnExpr>().parts[0], Qt::CaseInsensitive) == 0) {
                    key = wideExact(o.type) ? sortable({quoteName(o.sqlName), o.type}) : quoteName(o.sqlName);
                    break;
                }
        }
        if (key.isEmpty()) {
            key = quoteName(QStringLiteral("k%1").arg(i + 1));
            const CompiledExpr v = expr(*item.expr, scope);
            keyList += QStringLiteral(", %1 AS %2").arg(wideExact(v.type) ? sortable(v) : collated(v), key);
        }
        keys << key + (item.descending ? QStringLiteral(" DESC") : QStringLiteral(" ASC"));
    }
    const int selectEnd = int(QStringLiteral("SELECT ").size() + (spec.distinct ? 9 : 0) +
                              list.join(QStringLiteral(", ")).size());
    sql.insert(selectEnd, keyList);
    const CompiledExpr n = expr(*spec.top->count, scope);
    const QString over = keys.isEmpty()
                             ? QStringLiteral("OVER ()")
                             : QStringLiteral("OVER (ORDER BY %1)").arg(keys.join(QStringLiteral(", ")));
    QString limit;
    if (spec.top->percent) {
        const QString x = QStringLiteral("(\"__cnt\" * %1 / 100.0)").arg(convert(n, TypeSpec(TypeId::Float)));
        limit = QStringLiteral("(CAST(%1 AS INTEGER) + (%1 > CAST(%1 AS INTEGER)))").arg(x);
    } else {
        limit = convert(n, TypeSpec(TypeId::BigInt));
    }
    QStringList names;
    for (const OutputColumn& c : out.columns)
        names << quoteName(c.sqlName);
    out.hasOrderBy = !keys.isEmpty();
    return QStringLiteral(
               "SELECT %1 FROM (SELECT *, %2() %3 AS \"__rn\", count(*) OVER () AS \"__cnt\" FROM (%4) AS "
               "\"__w\") AS \"__w2\" WHERE \"__rn\" <= %5 ORDER BY \"__rn\"")
        .arg(names.join(QStringLiteral(", ")), spec.top->withTies ? u"rank" : u"row_number", over, sql,
             limit);
}

SqlError setColumnCountMismatch() {
    return SqlError(
        205, 16,
        QStringLiteral("All queries combined using a UNION, INTERSECT or EXCEPT operator must have an "
                       "equal number of expressions in their target lists."));
}

CompiledQuery Compiler::setOperation(const ast::QueryExpr& q, const Scope* outer) {
    CompiledQuery left = query(*q.left, outer);
    CompiledQuery right = query(*q.right, outer);
    if (left.columns.size() != right.columns.size())
        throw setColumnCountMismatch();
    CompiledQuery out;
    out.columns = left.columns;
    for (std::size_t i = 0; i < out.columns.size(); ++i) {
        const TypeSpec& a = left.columns[i].type;
        const TypeSpec& b = right.columns[i].type;
        out.columns[i].type = a.isNull() ? b : b.isNull() ? a : commonType(a, b);
        out.columns[i].origin = nullptr;
        out.columns[i].identity = false;
    }
    // A member converts its columns when its types differ from the result's; a member with its own
    // ORDER BY, LIMIT or set operation is read through a subquery (SQLite's compound rule).
    auto member = [&](const CompiledQuery& m, const ast::QueryExpr& e) {
        bool convert_ = false;
        for (std::size_t i = 0; i < m.columns.size(); ++i)
            convert_ =
                convert_ || (!m.columns[i].type.isNull() && !(m.columns[i].type == out.columns[i].type));
        const bool plain =
            e.kind == ast::QueryExpr::Kind::Spec && !e.spec->top && e.orderBy.empty() && !e.offset;
        if (!convert_ && plain)
            return m.sql;
        QStringList cols;
        for (std::size_t i = 0; i < m.columns.size(); ++i) {
            const CompiledExpr v{quoteName(m.columns[i].sqlName), m.columns[i].type};
            cols << QStringLiteral("%1 AS %2")
                        .arg(collated({convert(v, out.columns[i].type), out.columns[i].type}),
                             quoteName(out.columns[i].sqlName));
        }
        return QStringLiteral("SELECT %1 FROM (%2)").arg(cols.join(QStringLiteral(", ")), m.sql);
    };
    static const char* const ops[] = {"", "UNION", "UNION ALL", "EXCEPT", "INTERSECT"};
    out.sql = QStringLiteral("%1 %2 %3")
                  .arg(member(left, *q.left), QLatin1String(ops[int(q.kind)]), member(right, *q.right));
    return out;
}

CompiledQuery Compiler::query(const ast::QueryExpr& q, const Scope* outer) {
    CompiledQuery out;
    const bool paged = q.offset || q.fetch;
    if (paged && q.kind == ast::QueryExpr::Kind::Spec && q.spec->top)
        throw SqlError(10741, 15,
                       QStringLiteral("A TOP can not be used in the same query or sub-query as a OFFSET."));
    if (q.kind == ast::QueryExpr::Kind::Spec) {
        out.sql = querySpec(*q.spec, outer, q.orderBy, out);
    } else {
        out = setOperation(q, outer);
        if (!q.orderBy.empty()) {
            Scope none;
            none.outer = outer;
            const QString orderBy = orderByClause(q.orderBy, none, out.columns, true);
            // SQLite orders a compound query by its columns only: an order key needs a query around it.
            if (orderBy.contains(u"tsql_sort_key("))
                out.sql = QStringLiteral("SELECT * FROM (%1)").arg(out.sql);
            out.sql += orderBy;
            out.hasOrderBy = true;
        }
    }
    if (paged) {
        Scope none;
        none.outer = outer;
        const QString fetch =
            q.fetch ? convert(expr(*q.fetch, none), TypeSpec(TypeId::BigInt)) : QStringLiteral("-1");
        const QString offset =
            q.offset ? convert(expr(*q.offset, none), TypeSpec(TypeId::BigInt)) : QStringLiteral("0");
        out.sql += QStringLiteral(" LIMIT %1 OFFSET %2").arg(fetch, offset);
    }
    return out;
}

CompiledQuery Compiler::orderedAssignment(const ast::QuerySpec& spec,
                                          const std::vector<ast::OrderItem>& orderBy) {
    Scope scope;
    const QString from = fromClause(spec.from, scope);
    QStringList all;
    for (const Source& s : scope.sources)
        for (const SourceColumn& c : s.columns)
            all << QStringLiteral("%1 AS %2").arg(s.render(c), quoteName(s.sqlAlias + u'.' + c.sqlName));
    QString inner =
        QStringLiteral("SELECT %1").arg(all.isEmpty() ? QStringLiteral("1") : all.join(QStringLiteral(", ")));
    if (!from.isEmpty())
        inner += QStringLiteral(" FROM ") + from;
    if (spec.where)
        inner += QStringLiteral(" WHERE ") + condition(*spec.where, scope);
    const std::vector<OutputColumn> none;
    inner += orderByClause(orderBy, scope, none, false);
    if (spec.top)
        inner += limitClause(*spec.top, scope);
    for (Source& s : scope.sources)
        s.redirect = QStringLiteral("__o");
    CompiledQuery out;
    QStringList list;
    for (const ast::SelectItem& item : spec.items) {
        const CompiledExpr v = expr(*item.expr, scope);
        OutputColumn c;
        c.sqlName = QStringLiteral("c%1").arg(out.columns.size() + 1);
        c.type = v.type;
        list << QStringLiteral("%1 AS %2").arg(v.sql, quoteName(c.sqlName));
        out.columns.push_back(c);
    }
    out.sql = QStringLiteral("WITH \"__o\" AS MATERIALIZED (%1) SELECT %2 FROM \"__o\"")
                  .arg(inner, list.join(QStringLiteral(", ")));
    return out;
}

CompiledQuery Compiler::select(const ast::SelectStmt& s) {
    for (const QString& hint : s.optionHints) {
        if (!hint.startsWith(QLatin1String("maxrecursion ")))
            continue;
        bool ok = false;
        const qint64 n = hint.mid(13).trimmed().toLongLong(&ok);
        if (!ok || n < 0)
            throw SqlError(102, 15,
                           QStringLiteral("Incorrect syntax near '%1'.").arg(hint.mid(13).trimmed()));
        if (n > 32767)
            throw SqlError(310, 15,
                           QStringLiteral("The value %1 specified for the MAXRECURSION option exceeds the "
                                          "allowed maximum of 32767.")
                               .arg(n));
        FMaxRecursion = int(n);
    }
    addCtes(s.ctes);
    return query(*s.query, nullptr);
}

} // namespace sqlstandin
