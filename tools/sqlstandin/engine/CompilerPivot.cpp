// PIVOT and UNPIVOT. PIVOT groups by every column of its source but the aggregated one and the FOR
// column, one aggregate per name in IN over the rows whose FOR column equals that name. UNPIVOT
// turns each listed column of a row into a row of its own (name, value), leaving out NULL values.
#include "SqlError.h"
#include "engine/Compiler.h"

#include <QSet>
#include <algorithm>

namespace sqlstandin {

namespace {

struct InputColumn {
    QString name;
    CompiledExpr value;
};

std::vector<InputColumn> inputColumns(const Scope& scope) {
    std::vector<InputColumn> out;
    for (const Source& s : scope.sources)
        for (const SourceColumn& c : s.columns)
            out.push_back({c.name, {s.render(c), c.type}});
    return out;
}

int indexOf(const std::vector<InputColumn>& cols, const QString& name) {
    for (std::size_t i = 0; i < cols.size(); ++i)
        if (cols[i].name.compare(name, Qt::CaseInsensitive) == 0)
            return int(i);
    return -1;
}

SqlError conflictsWithInput(const QString& name, const char* op) {
    return SqlError(
        265, 16,
        QStringLiteral("The column name \"%1\" specified in the %2 operator conflicts with the existing "
                       "column name in the %2 argument.")
            .arg(name, QLatin1String(op)));
}

void checkDistinct(const QStringList& names, const QString& alias) {
    QSet<QString> seen;
    for (const QString& n : names) {
        if (seen.contains(n.toLower()))
            throw SqlError(
                8156, 16,
                QStringLiteral("The column '%1' was specified multiple times for '%2'.").arg(n, alias));
        seen.insert(n.toLower());
    }
}

ast::ExprPtr columnRef(const QString& name) {
    auto c = std::make_unique<ast::ColumnExpr>();
    c->parts = {name};
    return c;
}

} // namespace

QString Compiler::pivotSource(const ast::PivotTableSource& p, Scope& scope) {
    Scope inner;
    inner.outer = scope.outer;
    const QString from = tableSource(*p.source, inner);
    const std::vector<InputColumn> input = inputColumns(inner);
    CompiledQuery q;
    QStringList list;
    auto add = [&](const QString& name, const CompiledExpr& v) {
        OutputColumn o;
        o.name = name;
        o.sqlName = QStringLiteral("c%1").arg(q.columns.size() + 1);
        o.type = v.type;
        list << QStringLiteral("%1 AS %2").arg(v.sql, quoteName(o.sqlName));
        q.columns.push_back(o);
    };
    checkDistinct(p.inColumns, p.alias);
    if (p.unpivot) {
        std::vector<int> listed;
        for (const QString& name : p.inColumns) {
            const int i = indexOf(input, name);
            if (i < 0)
                throw err::invalidColumn(name);
            if (!listed.empty() &&
                !(input[std::size_t(i)].value.type == input[std::size_t(listed[0])].value.type))
                throw SqlError(
                    8167, 16,
                    QStringLiteral("The type of column \"%1\" conflicts with the type of other columns "
                                   "specified in the UNPIVOT list.")
                        .arg(input[std::size_t(i)].name));
            listed.push_back(i);
        }
        for (std::size_t i = 0; i < input.size(); ++i) {
            if (std::find(listed.begin(), listed.end(), int(i)) != listed.end())
                continue;
            for (const QString& made : {p.forColumn, p.valueColumn})
                if (input[i].name.compare(made, Qt::CaseInsensitive) == 0)
                    throw conflictsWithInput(made, "UNPIVOT");
            add(input[i].name, input[i].value);
        }
        QStringList names, values, keys;
        for (std::size_t k = 0; k < listed.size(); ++k) {
            names << QStringLiteral("WHEN %1 THEN %2").arg(k).arg(quoteString(p.inColumns[qsizetype(k)]));
            values << QStringLiteral("WHEN %1 THEN %2").arg(k).arg(input[std::size_t(listed[k])].value.sql);
            keys << QStringLiteral("SELECT %1 AS \"k\"").arg(k);
        }
        add(p.forColumn, {QStringLiteral("CASE \"__k\".\"k\" %1 END").arg(names.join(u' ')),
                          TypeSpec(TypeId::NVarChar, 128)});
        add(p.valueColumn, {QStringLiteral("CASE \"__k\".\"k\" %1 END").arg(values.join(u' ')),
                            input[std::size_t(listed[0])].value.type});
        q.sql = QStringLiteral("SELECT * FROM (SELECT %1 FROM %2 JOIN (%3) AS \"__k\") WHERE %4 IS NOT NULL")
                    .arg(list.join(QStringLiteral(", ")), from, keys.join(QStringLiteral(" UNION ALL ")),
                         quoteName(q.columns.back().sqlName));
    } else {
        const auto& f = p.aggregate->as<ast::FunctionExpr>();
        if (f.star)
            throw SqlError(102, 15, QStringLiteral("Incorrect syntax near '*'."));
        static const QStringList aggregates = {QStringLiteral("sum"),   QStringLiteral("avg"),
                                               QStringLiteral("min"),   QStringLiteral("max"),
                                               QStringLiteral("count"), QStringLiteral("count_big")};
        if (!aggregates.contains(f.name) || f.over || f.args.size() != 1)
            throw err::notSupported(QStringLiteral("PIVOT with the function %1").arg(f.name.toUpper()));
        if (f.args[0]->kind != ast::ExprKind::Column)
            throw err::notSupported(QStringLiteral("PIVOT of an expression other than a column"));
        const QString valueName = f.args[0]->as<ast::ColumnExpr>().column();
        const int value = indexOf(input, valueName);
        if (value < 0)
            throw err::invalidColumn(valueName);
        const int pivot = indexOf(input, p.forColumn);
        if (pivot < 0)
            throw err::invalidColumn(p.forColumn);
        QStringList groups;
        for (std::size_t i = 0; i < input.size(); ++i)
            if (int(i) != value && int(i) != pivot) {
                add(input[i].name, input[i].value);
                groups << (input[i].value.type.isString()
                               ? input[i].value.sql + QStringLiteral(" COLLATE TSQL")
                               : input[i].value.sql);
            }
        for (const QString& name : p.inColumns) {
            if (indexOf(input, name) >= 0)
                throw conflictsWithInput(name, "PIVOT");
            // aggregate(CASE WHEN for = N'name' THEN value END)
            auto test = std::make_unique<ast::BinaryExpr>();
            test->op = ast::BinaryOp::Equal;
            test->left = columnRef(input[std::size_t(pivot)].name);
            auto literal = std::make_unique<ast::LiteralExpr>();
            literal->literal = ast::LiteralExpr::Kind::String;
            literal->national = true;
            literal->text = name;
            test->right = std::move(literal);
            auto pick = std::make_unique<ast::CaseExpr>();
            pick->whens.emplace_back(std::move(test), columnRef(input[std::size_t(value)].name));
            ast::FunctionExpr call;
            call.name = f.name;
            call.distinct = f.distinct;
            call.args.push_back(std::move(pick));
            add(name, expr(call, inner));
        }
        q.sql = QStringLiteral("SELECT %1 FROM %2%3")
                    .arg(list.join(QStringLiteral(", ")), from,
                         groups.isEmpty() ? QString()
                                          : QStringLiteral(" GROUP BY ") + groups.join(QStringLiteral(", ")));
    }
    Source s = derivedSource(q, p.alias, {});
    const QString alias = s.sqlAlias;
    scope.sources.push_back(std::move(s));
    return QStringLiteral("(%1) AS %2").arg(q.sql, quoteName(alias));
}

} // namespace sqlstandin
