// Expressions to SQLite text: literals, columns, variables, operators with T-SQL's conversions and
// collation, CASE and its shorthands, CAST/CONVERT, subqueries and predicates.
#include "Session.h"
#include "SqlError.h"
#include "engine/Builtins.h"
#include "engine/Compiler.h"

#include "Decimal.h"
#include "engine/SessionFunctions.h"

namespace sqlstandin {

namespace {

bool isComparison(ast::BinaryOp op) {
    using B = ast::BinaryOp;
    return op == B::Equal || op == B::NotEqual || op == B::Less || op == B::Greater || op == B::LessEqual ||
           op == B::GreaterEqual || op == B::NotLess || op == B::NotGreater;
}

QString comparisonText(ast::BinaryOp op) {
    using B = ast::BinaryOp;
    switch (op) {
    case B::Equal:
        return QStringLiteral("=");
    case B::NotEqual:
        return QStringLiteral("<>");
    case B::Less:
        return QStringLiteral("<");
    case B::Greater:
        return QStringLiteral(">");
    case B::LessEqual:
    case B::NotGreater:
        return QStringLiteral("<=");
    case B::GreaterEqual:
    case B::NotLess:
        return QStringLiteral(">=");
    default:
        return QString();
    }
}

// Operators whose SQLite form already gives T-SQL's result for these operand types: float
// arithmetic and the bitwise AND/OR of integers. Integer + - * go through tsql_binop, which raises
// 8115 on overflow where SQLite would widen silently.
bool plainArithmetic(char op, const TypeSpec& a, const TypeSpec& b) {
    const bool ints = a.isInteger() && b.isInteger() && a.id != TypeId::Bit && b.id != TypeId::Bit;
    const bool floats =
        (a.id == TypeId::Float || a.id == TypeId::Real) && (b.id == TypeId::Float || b.id == TypeId::Real);
    if (op == '+' || op == '-' || op == '*')
        return floats;
    if (op == '&' || op == '|')
        return ints;
    return false;
}

// A decimal literal as SQLite text: a number while a double holds it exactly (15 digits), else
// the marked text a table keeps (see WideMark), which the engine's functions read exactly.
QString exactLiteral(const QString& digits) {
    return significantDigits(digits) <= DoubleDigits ? digits : quoteString(digits + QChar(WideMark));
}

SqlError functionArgumentCount(const QString& name, int count) {
    return SqlError(174, 15, QStringLiteral("The %1 function requires %2 argument(s).").arg(name).arg(count));
}

} // namespace

bool wideExact(const TypeSpec& t) {
    return (t.id == TypeId::Decimal && t.precision > DoubleDigits) || t.id == TypeId::Money;
}

QString sortable(const CompiledExpr& e) {
    if (e.type.isString())
        return e.sql + QStringLiteral(" COLLATE TSQL");
    return wideExact(e.type) ? QStringLiteral("tsql_sort_key(%1)").arg(e.sql) : e.sql;
}

QString typeText(const TypeSpec& t) {
    return t.isNull() ? QString() : t.toString();
}

QString Source::render(const SourceColumn& c) const {
    if (!appliedRows.isEmpty())
        return QStringLiteral("(SELECT %1 FROM (SELECT *, row_number() OVER () AS \"__rn\" FROM (%2)) WHERE "
                              "\"__rn\" = %3.\"key\" + 1)")
            .arg(quoteName(c.sqlName), appliedRows, quoteName(sqlAlias));
    if (!redirect.isEmpty())
        return quoteName(redirect) + u'.' + quoteName(sqlAlias + u'.' + c.sqlName);
    return quoteName(sqlAlias) + u'.' + quoteName(c.sqlName);
}

bool sameStorageClass(const TypeSpec& a, const TypeSpec& b) {
    if (a.isNumeric() && b.isNumeric())
        return true;
    if (a.isString() && b.isString())
        return true;
    if (a.isDateTime() && b.isDateTime())
        return a.id != TypeId::Time && b.id != TypeId::Time;
    if (a.isBinary() && b.isBinary())
        return true;
    return a.id == b.id;
}

Compiler::Compiler(ExecutionContext& ctx) : FCtx(ctx) {}

QString Compiler::newAlias() {
    return QStringLiteral("t%1").arg(++FAliasCounter);
}

QString Compiler::addParameter(const SqlValue& v) {
    FParams.push_back(v);
    return QStringLiteral("?%1").arg(FParams.size());
}

QString Compiler::convert(const CompiledExpr& value, const TypeSpec& target) {
    if (value.type == target || value.type.isNull() || target.isNull())
        return value.sql;
    if (value.type.isInteger() && target.isInteger() &&
        typePrecedence(target.id) >= typePrecedence(value.type.id) && value.type.id != TypeId::Bit &&
        target.id != TypeId::Bit)
        return value.sql; // widening integer: same stored value
    if ((value.type.id == TypeId::Float || value.type.id == TypeId::Real) && target.id == TypeId::Float)
        return value.sql;
    if (value.type.isString() && target.isString() &&
        (target.length == TypeSpec::Max || target.length >= value.type.length) &&
        (target.id == TypeId::VarChar || target.id == TypeId::NVarChar) &&
        (value.type.id == TypeId::VarChar || value.type.id == TypeId::NVarChar))
        return value.sql; // widening variable-length text
    return QStringLiteral("tsql_convert(%1, %2, %3, NULL)")
        .arg(value.sql, quoteString(typeText(value.type)), quoteString(target.toString()));
}

QString Compiler::store(const CompiledExpr& value, const TypeSpec& target) {
    // Decimal and money values of more than 15 digits are checked on their way into a table.
    if ((value.type == target && !wideExact(target)) || value.type.isNull())
        return value.sql;
    if (value.type.isInteger() && target.isInteger() &&
        typePrecedence(target.id) >= typePrecedence(value.type.id) && value.type.id != TypeId::Bit &&
        target.id != TypeId::Bit)
        return value.sql;
    return QStringLiteral("tsql_store(%1, %2, %3)")
        .arg(value.sql, quoteString(typeText(value.type)), quoteString(target.toString()));
}

QString Compiler::compare(const CompiledExpr& a, const QString& op, const CompiledExpr& b) {
    if (a.type.isNull() || b.type.isNull())
        return QStringLiteral("(%1 %2 %3)").arg(a.sql, op, b.sql);
    if (a.type.isString() && b.type.isString())
        return QStringLiteral("(%1 %2 %3 COLLATE TSQL)").arg(a.sql, op, b.sql);
    if ((wideExact(a.type) || wideExact(b.type)) && a.type.isNumeric() && b.type.isNumeric())
        return QStringLiteral("(tsql_cmp(%1, %2, %3, %4) %5 0)")
            .arg(a.sql, quoteString(typeText(a.type)), b.sql, quoteString(typeText(b.type)), op);
    if (sameStorageClass(a.type, b.type))
        return QStringLiteral("(%1 %2 %3)").arg(a.sql, op, b.sql);
    // Different kinds: the side of lower precedence converts to the other's type.
    const bool aWins = typePrecedence(a.type.id) >= typePrecedence(b.type.id);
    const TypeSpec target = aWins ? a.type : b.type;
    const QString left = aWins ? a.sql : convert(a, target);
    const QString right = aWins ? convert(b, target) : b.sql;
    const QString collate = target.isString() || target.id == TypeId::UniqueIdentifier
                                ? QStringLiteral(" COLLATE TSQL")
                                : QString();
    return QStringLiteral("(%1 %2 %3%4)").arg(left, op, right, collate);
}

QString Compiler::condition(const ast::Expr& e, const Scope& scope) {
    using K = ast::ExprKind;
    switch (e.kind) {
    case K::Binary: {
        const auto& b = e.as<ast::BinaryExpr>();
        if (b.op == ast::BinaryOp::And || b.op == ast::BinaryOp::Or)
            return QStringLiteral("(%1 %2 %3)")
                .arg(condition(*b.left, scope), b.op == ast::BinaryOp::And ? u"AND" : u"OR",
                     condition(*b.right, scope));
        if (isComparison(b.op))
            return compare(expr(*b.left, scope), comparisonText(b.op), expr(*b.right, scope));
        break;
    }
    case K::Unary: {
        const auto& u = e.as<ast::UnaryExpr>();
        if (u.op == ast::UnaryOp::Not)
            return QStringLiteral("(NOT %1)").arg(condition(*u.operand, scope));
        break;
    }
    case K::Exists:
        return QStringLiteral("EXISTS (%1)").arg(query(*e.as<ast::ExistsExpr>().query, &scope).sql);
    case K::In:
        return inList(e.as<ast::InExpr>(), scope);
    case K::Between: {
        const auto& b = e.as<ast::BetweenExpr>();
        const CompiledExpr v = expr(*b.operand, scope);
        const QString both = QStringLiteral("(%1 AND %2)")
                                 .arg(compare(v, QStringLiteral(">="), expr(*b.low, scope)),
                                      compare(v, QStringLiteral("<="), expr(*b.high, scope)));
        return b.negated ? QStringLiteral("(NOT %1)").arg(both) : both;
    }
    case K::Like:
        return like(e.as<ast::LikeExpr>(), scope);
    case K::IsNull: {
        const auto& n = e.as<ast::IsNullExpr>();
        return QStringLiteral("(%1 IS %2NULL)").arg(expr(*n.operand, scope).sql, n.negated ? u"NOT " : u"");
    }
    default:
        break;
    }
    throw SqlError(
        4145, 15,
        QStringLiteral("An expression of non-boolean type specified in a context where a condition is "
                       "expected, near '%1'.")
            .arg(e.kind == K::Column ? e.as<ast::ColumnExpr>().column() : QStringLiteral(")")));
}

QString Compiler::inList(const ast::InExpr& in, const Scope& scope) {
    const CompiledExpr v = expr(*in.operand, scope);
    QString text;
    if (in.query) {
        const CompiledQuery q = query(*in.query, &scope);
        if (q.columns.size() != 1)
            throw SqlError(
                116, 16,
                QStringLiteral("Only one expression can be specified in the select list when the subquery "
                               "is not introduced with EXISTS."));
        const CompiledExpr item{QStringLiteral("\"__in\".%1").arg(quoteName(q.columns[0].sqlName)),
                                q.columns[0].type};
        // The comparison decides conversion and collation; SQLite applies the left side's.
        QString left = v.sql, right = item.sql;
        if (v.type.isNumeric() && item.type.isNumeric() && !(v.type == item.type) &&
            (wideExact(v.type) || wideExact(item.type))) {
            // Reals and marked text of different scales meet through their order keys.
            left = QStringLiteral("tsql_sort_key(%1)").arg(v.sql);
            right = QStringLiteral("tsql_sort_key(%1)").arg(item.sql);
        } else if (!v.type.isNull() && !item.type.isNull() && !sameStorageClass(v.type, item.type)) {
            if (typePrecedence(v.type.id) >= typePrecedence(item.type.id))
                right = convert(item, v.type);
            else
                left = convert(v, item.type);
        }
        const bool text_ = v.type.isString() || item.type.isString();
        text = QStringLiteral("(%1%2 IN (SELECT %3 FROM (%4) AS \"__in\"))")
                   .arg(left, text_ ? QStringLiteral(" COLLATE TSQL") : QString(), right, q.sql);
    } else {
        QStringList parts;
        for (const auto& item : in.list)
            parts << compare(v, QStringLiteral("="), expr(*item, scope));
        text = QStringLiteral("(%1)").arg(parts.join(QStringLiteral(" OR ")));
    }
    return in.negated ? QStringLiteral("(NOT %1)").arg(text) : text;
}

QString Compiler::like(const ast::LikeExpr& l, const Scope& scope) {
    const CompiledExpr v = expr(*l.operand, scope);
    const CompiledExpr p = expr(*l.pattern, scope);
    QString escape = QStringLiteral("NULL, ''");
    if (l.escape) {
        const CompiledExpr e = expr(*l.escape, scope);
        escape = QStringLiteral("%1, %2").arg(e.sql, quoteString(typeText(e.type)));
    }
    const QString text =
        QStringLiteral("tsql_like(%1, %2, %3, %4, %5)")
            .arg(v.sql, quoteString(typeText(v.type)), p.sql, quoteString(typeText(p.type)), escape);
    return l.negated ? QStringLiteral("(NOT %1)").arg(text) : text;
}

CompiledExpr Compiler::expr(const ast::Expr& e, const Scope& scope) {
    using K = ast::ExprKind;
    switch (e.kind) {
    case K::Literal:
        return literal(e.as<ast::LiteralExpr>());
    case K::Column:
        return column(e.as<ast::ColumnExpr>(), scope);
    case K::Variable:
        return variable(e.as<ast::VariableExpr>().name);
    case K::GlobalVariable:
        return globalVariable(e.as<ast::GlobalVariableExpr>());
    case K::Unary:
        return unary(e.as<ast::UnaryExpr>(), scope);
    case K::Binary:
        return binary(e.as<ast::BinaryExpr>(), scope);
    case K::Function:
        return function(e.as<ast::FunctionExpr>(), scope);
    case K::Cast:
        return cast(e.as<ast::CastExpr>(), scope);
    case K::Case:
        return caseExpr(e.as<ast::CaseExpr>(), scope);
    case K::Subquery:
        return subquery(*e.as<ast::SubqueryExpr>().query, scope);
    case K::Default:
        throw SqlError(156, 15, QStringLiteral("Incorrect syntax near the keyword 'DEFAULT'."));
    default:
        // A predicate where a value is expected: T-SQL has no boolean values.
        throw SqlError(102, 15,
                       QStringLiteral("Incorrect syntax near '%1'.")
                           .arg(e.kind == K::Like ? QStringLiteral("LIKE") : QStringLiteral(")")));
    }
}

CompiledExpr Compiler::literal(const ast::LiteralExpr& l) {
    using L = ast::LiteralExpr::Kind;
    switch (l.literal) {
    case L::Null:
        return {QStringLiteral("NULL"), TypeSpec()};
    case L::Integer: {
        bool ok = false;
        const qint64 v = l.text.toLongLong(&ok);
        if (ok && v <= 2147483647LL)
            return {QString::number(v), TypeSpec(TypeId::Int)};
        // Beyond int SQL Server types an integer literal as numeric(p, 0).
        QString digits = l.text;
        while (digits.size() > 1 && digits.startsWith(u'0'))
            digits.remove(0, 1);
        return {ok ? QString::number(v) : exactLiteral(digits),
                TypeSpec(TypeId::Decimal, 0, qMin(38, int(digits.size())), 0)};
    }
    case L::Decimal: {
        const int dot = l.text.indexOf(u'.');
        QString whole = dot < 0 ? l.text : l.text.left(dot);
        const int scale = dot < 0 ? 0 : int(l.text.size()) - dot - 1;
        while (!whole.isEmpty() && whole.startsWith(u'0'))
            whole.remove(0, 1);
        const int precision = qBound(1, int(whole.size()) + scale, 38);
        QString text = l.text;
        if (text.startsWith(u'.'))
            text.prepend(u'0');
        if (text.endsWith(u'.'))
            text.append(u'0');
        return {exactLiteral(text), TypeSpec(TypeId::Decimal, 0, qMax(precision, scale), scale)};
    }
    case L::Float:
        return {QStringLiteral("CAST(%1 AS REAL)").arg(l.text.startsWith(u'.') ? u'0' + l.text : l.text),
                TypeSpec(TypeId::Float)};
    case L::Money: {
        QString t = l.text;
        t.remove(u'$');
        if (t.startsWith(u'.'))
            t.prepend(u'0');
        if (t.isEmpty())
            t = QStringLiteral("0");
        const QString sql = exactLiteral(t);
        return {sql.startsWith(u'\'') ? sql : QStringLiteral("CAST(%1 AS REAL)").arg(t),
                TypeSpec(TypeId::Money)};
    }
    case L::String: {
        const int len = qMax(1, int(l.text.size()));
        return {quoteString(l.text),
                TypeSpec(l.national ? TypeId::NVarChar : TypeId::VarChar, len > 8000 ? TypeSpec::Max : len)};
    }
    case L::Binary: {
        QString hex = l.text;
        if (hex.size() % 2)
            hex.prepend(u'0');
        return {QStringLiteral("X'%1'").arg(hex), TypeSpec(TypeId::VarBinary, qMax(1, int(hex.size()) / 2))};
    }
    }
    return {QStringLiteral("NULL"), TypeSpec()};
}

const SourceColumn* Compiler::findColumn(const QStringList& parts, const Scope& scope, const Source** owner) {
    const QString name = parts.last();
    const QStringList qualifier = parts.mid(0, parts.size() - 1);
    for (const Scope* s = &scope; s; s = s->outer) {
        const SourceColumn* found = nullptr;
        bool qualifierSeen = false;
        for (const Source& src : s->sources) {
            if (!qualifier.isEmpty()) {
                if (qualifier.last().compare(src.exposedName, Qt::CaseInsensitive) != 0)
                    continue;
                if (qualifier.size() >= 2 && !src.table)
                    continue;
                if (qualifier.size() >= 2 &&
                    qualifier[qualifier.size() - 2].compare(src.schemaName, Qt::CaseInsensitive) != 0)
                    continue;
                if (qualifier.size() >= 3 && !qualifier[qualifier.size() - 3].isEmpty() &&
                    qualifier[qualifier.size() - 3].compare(src.databaseName, Qt::CaseInsensitive) != 0)
                    continue;
                qualifierSeen = true;
            }
            for (const SourceColumn& c : src.columns) {
                if (c.name.compare(name, Qt::CaseInsensitive) != 0)
                    continue;
                if (found)
                    throw SqlError(209, 16, QStringLiteral("Ambiguous column name '%1'.").arg(name));
                found = &c;
                *owner = &src;
            }
        }
        if (found)
            return found;
        if (qualifierSeen)
            throw err::invalidColumn(name);
    }
    if (!qualifier.isEmpty())
        throw SqlError(
            4104, 16,
            QStringLiteral("The multi-part identifier \"%1\" could not be bound.").arg(parts.join(u'.')));
    throw err::invalidColumn(name);
}

CompiledExpr Compiler::column(const ast::ColumnExpr& c, const Scope& scope) {
    // ORDER BY may name a select-list alias.
    if (scope.selectColumns && c.parts.size() == 1) {
        for (const OutputColumn& o : *scope.selectColumns)
            if (!o.name.isEmpty() && o.name.compare(c.parts[0], Qt::CaseInsensitive) == 0)
                return {quoteName(o.sqlName), o.type};
    }
    const Source* owner = nullptr;
    const SourceColumn* col = findColumn(c.parts, scope, &owner);
    return {owner->render(*col), col->type};
}

CompiledExpr Compiler::variable(const QString& name) {
    Variable* v = FCtx.variable(name);
    if (!v || v->table)
        throw err::mustDeclareVariable(name);
    const QString key = name.toLower();
    if (FLiveVariables) {
        int index = int(FLiveNames.indexOf(key));
        if (index < 0) {
            FLiveNames << key;
            index = int(FLiveNames.size()) - 1;
        }
        return {QStringLiteral("tsql_var(%1)").arg(index), v->type};
    }
    const auto it = FParamIndex.constFind(key);
    if (it != FParamIndex.constEnd())
        return {QStringLiteral("?%1").arg(*it), v->type};
    FParams.push_back(v->value);
    FParamIndex.insert(key, int(FParams.size()));
    return {QStringLiteral("?%1").arg(FParams.size()), v->type};
}

CompiledExpr Compiler::globalVariable(const ast::GlobalVariableExpr& g) {
    SessionState& st = FCtx.session().state();
    const QString& n = g.name;
    auto intValue = [&](qint64 v, TypeId t = TypeId::Int) {
        return CompiledExpr{QString::number(v), TypeSpec(t)};
    };
    auto text = [&](const QString& s, int len) {
        return CompiledExpr{quoteString(s), TypeSpec(TypeId::NVarChar, len)};
    };
    if (n == u"@@rowcount")
        return intValue(st.rowCount);
    if (n == u"@@trancount")
        return intValue(st.tranCount);
    if (n == u"@@error")
        return intValue(st.lastError);
    if (n == u"@@nestlevel")
        return intValue(st.nestLevel);
    if (n == u"@@spid")
        return intValue(FCtx.session().spid(), TypeId::SmallInt);
    if (n == u"@@identity")
        return st.lastIdentity
                   ? CompiledExpr{QString::number(*st.lastIdentity), TypeSpec(TypeId::Decimal, 0, 38, 0)}
                   : CompiledExpr{QStringLiteral("NULL"), TypeSpec(TypeId::Decimal, 0, 38, 0)};
    if (n == u"@@textsize")
        return intValue(st.textSize);
    if (n == u"@@lock_timeout")
        return intValue(st.lockTimeout);
    if (n == u"@@datefirst")
        return intValue(st.dateFirst, TypeId::TinyInt);
    if (n == u"@@language")
        return text(st.language, 128);
    if (n == u"@@servername" || n == u"@@servicename")
        return text(
            n == u"@@servicename" ? QStringLiteral("MSSQLSERVER") : FCtx.session().config().serverName, 128);
    if (n == u"@@version")
        return text(QStringLiteral("Microsoft SQL Server 2019 (RTM) - %1 (X64) \n\t%2 on Linux")
                        .arg(QLatin1String(ProductVersion), QLatin1String(Edition)),
                    300);
    if (n == u"@@max_precision")
        return intValue(38, TypeId::TinyInt);
    if (n == u"@@fetch_status")
        return intValue(-1);
    // The rest of the session's globals (@@OPTIONS, @@PROCID, @@MICROSOFTVERSION...).
    if (const auto v = sqlstandin::globalVariable(FCtx, n))
        return {addParameter(*v), v->type()};
    throw err::notSupported(QStringLiteral("the global variable %1").arg(n.toUpper()));
}

CompiledExpr Compiler::unary(const ast::UnaryExpr& u, const Scope& scope) {
    if (u.op == ast::UnaryOp::Not)
        throw SqlError(156, 15, QStringLiteral("Incorrect syntax near the keyword 'NOT'."));
    const CompiledExpr v = expr(*u.operand, scope);
    if (u.op == ast::UnaryOp::Plus)
        return v;
    if (u.op == ast::UnaryOp::BitNot) {
        if (!v.type.isInteger() && !v.type.isNull())
            throw SqlError(
                8117, 16,
                QStringLiteral("Operand data type %1 is invalid for '~' operator.").arg(v.type.toString()));
        return {QStringLiteral("(~%1)").arg(v.sql), v.type};
    }
    // Negating a positive integer literal keeps int when the result fits (-2147483648).
    if (v.type.id == TypeId::Decimal && v.type.scale == 0 && v.sql == u"2147483648")
        return {QStringLiteral("-2147483648"), TypeSpec(TypeId::Int)};
    if (v.type.id == TypeId::Float || v.type.id == TypeId::Real || v.type.id == TypeId::BigInt ||
        v.type.id == TypeId::Int || (v.type.id == TypeId::Decimal && !wideExact(v.type)))
        return {QStringLiteral("(-%1)").arg(v.sql), v.type};
    return {QStringLiteral("tsql_neg(%1, %2)").arg(v.sql, quoteString(typeText(v.type))),
            v.type.isString() ? TypeSpec(TypeId::Float) : v.type};
}

CompiledExpr Compiler::binary(const ast::BinaryExpr& b, const Scope& scope) {
    const char op = ast::arithmeticOperator(b.op);
    if (!op)
        throw SqlError(102, 15, QStringLiteral("Incorrect syntax near '%1'.").arg(comparisonText(b.op)));
    const CompiledExpr l = expr(*b.left, scope);
    const CompiledExpr r = expr(*b.right, scope);
    const TypeSpec type = binaryResultType(op, l.type, r.type);
    if (plainArithmetic(op, l.type, r.type) && type.isNumeric())
        return {QStringLiteral("(%1 %2 %3)").arg(l.sql, QString(QLatin1Char(op)), r.sql), type};
    return {QStringLiteral("tsql_binop('%1', %2, %3, %4, %5)")
                .arg(QLatin1Char(op))
                .arg(l.sql, quoteString(typeText(l.type)), r.sql, quoteString(typeText(r.type))),
            type};
}

CompiledExpr Compiler::cast(const ast::CastExpr& c, const Scope& scope) {
    const CompiledExpr v = expr(*c.operand, scope);
    const auto target = TypeSpec::fromName(c.type.name, c.type.args, true);
    if (!target)
        throw SqlError(243, 16, QStringLiteral("Type %1 is not a defined system type.").arg(c.type.name));
    if (c.isParse)
        return parseCall(c, v, *target, scope);
    QString style = QStringLiteral("NULL");
    if (c.style) {
        const CompiledExpr s = expr(*c.style, scope);
        style = s.sql;
    }
    return {QStringLiteral("%1(%2, %3, %4, %5)")
                .arg(c.isTry ? u"tsql_try_convert" : u"tsql_convert", v.sql, quoteString(typeText(v.type)),
                     quoteString(target->toString()), style),
            *target};
}

CompiledExpr Compiler::caseOf(const std::vector<std::pair<QString, CompiledExpr>>& whens,
                              const CompiledExpr* otherwise) {
    TypeSpec type;
    for (const auto& w : whens)
        type =
            type.isNull() ? w.second.type : (w.second.type.isNull() ? type : commonType(type, w.second.type));
    if (otherwise && !otherwise->type.isNull())
        type = type.isNull() ? otherwise->type : commonType(type, otherwise->type);
    QString sql = QStringLiteral("CASE");
    for (const auto& w : whens)
        sql += QStringLiteral(" WHEN %1 THEN %2").arg(w.first, convert(w.second, type));
    if (otherwise)
        sql += QStringLiteral(" ELSE %1").arg(convert(*otherwise, type));
    sql += QStringLiteral(" END");
    return {sql, type};
}

CompiledExpr Compiler::caseExpr(const ast::CaseExpr& c, const Scope& scope) {
    std::vector<std::pair<QString, CompiledExpr>> whens;
    std::optional<CompiledExpr> input;
    if (c.input)
        input = expr(*c.input, scope);
    for (const auto& [when, then] : c.whens) {
        const QString test =
            input ? compare(*input, QStringLiteral("="), expr(*when, scope)) : condition(*when, scope);
        whens.emplace_back(test, expr(*then, scope));
    }
    std::optional<CompiledExpr> otherwise;
    if (c.elseResult)
        otherwise = expr(*c.elseResult, scope);
    return caseOf(whens, otherwise ? &*otherwise : nullptr);
}

CompiledExpr Compiler::subquery(const ast::QueryExpr& q, const Scope& scope) {
    const CompiledQuery sub = query(q, &scope);
    if (sub.columns.size() != 1)
        throw SqlError(
            116, 16,
            QStringLiteral("Only one expression can be specified in the select list when the subquery is "
                           "not introduced with EXISTS."));
    // tsql_one raises 512 on a second row; LIMIT 2 stops the scan there.
    return {QStringLiteral("(SELECT tsql_one(%1) FROM (%2 LIMIT 2) AS \"__sq\")")
                .arg(quoteName(sub.columns[0].sqlName),
                     sub.hasOrderBy ? QStringLiteral("SELECT * FROM (%1)").arg(sub.sql) : sub.sql),
            sub.columns[0].type};
}

CompiledExpr Compiler::function(const ast::FunctionExpr& f, const Scope& scope) {
    if (f.over)
        return window(f, scope);
    static const char* const aggregates[] = {"count",      "count_big",    "sum",     "avg", "min",
                                             "max",        "stdev",        "stdevp",  "var", "varp",
                                             "string_agg", "checksum_agg", "grouping"};
    for (const char* a : aggregates)
        if (f.name == QLatin1String(a))
            return aggregate(f, scope);
    bool handled = false;
    CompiledExpr s = special(f, scope, &handled);
    if (handled)
        return s;
    return builtin(f, scope);
}

CompiledExpr Compiler::special(const ast::FunctionExpr& f, const Scope& scope, bool* handled) {
    *handled = true;
    const QString& n = f.name;
    auto need = [&](int count) {
        if (int(f.args.size()) != count)
            throw functionArgumentCount(n, count);
    };
    if (n == u"isnull") {
        need(2);
        const CompiledExpr a = expr(*f.args[0], scope), b = expr(*f.args[1], scope);
        const TypeSpec type = a.type.isNull() ? b.type : a.type; // ISNULL takes the first argument's type
        return {QStringLiteral("coalesce(%1, %2)").arg(a.sql, convert(b, type)), type};
    }
    if (n == u"coalesce") {
        if (f.args.size() < 2)
            throw SqlError(189, 15, QStringLiteral("The coalesce function requires 2 to n arguments."));
        std::vector<CompiledExpr> args;
        for (const auto& a : f.args)
            args.push_back(expr(*a, scope));
        std::vector<std::pair<QString, CompiledExpr>> whens;
        for (std::size_t i = 0; i + 1 < args.size(); ++i)
            whens.emplace_back(QStringLiteral("%1 IS NOT NULL").arg(args[i].sql), args[i]);
        return caseOf(whens, &args.back());
    }
    if (n == u"nullif") {
        need(2);
        const CompiledExpr a = expr(*f.args[0], scope), b = expr(*f.args[1], scope);
        return {QStringLiteral("CASE WHEN %1 THEN NULL ELSE %2 END")
                    .arg(compare(a, QStringLiteral("="), b), a.sql),
                a.type};
    }
    if (n == u"choose")
        return choose(f, scope);
    if (n == u"iif") {
        need(3);
        std::vector<std::pair<QString, CompiledExpr>> whens;
        whens.emplace_back(condition(*f.args[0], scope), expr(*f.args[1], scope));
        const CompiledExpr otherwise = expr(*f.args[2], scope);
        return caseOf(whens, &otherwise);
    }
    const TypeSpec numeric38(TypeId::Decimal, 0, 38, 0);
    if (n == u"scope_identity") {
        need(0);
        const auto v = FCtx.scopeIdentity();
        return {v ? QString::number(*v) : QStringLiteral("NULL"), numeric38};
    }
    if (n.startsWith(u"error_")) {
        need(0);
        const CaughtError* e = FCtx.caughtError();
        auto num = [&](int v) {
            return CompiledExpr{e ? QString::number(v) : QStringLiteral("NULL"), TypeSpec(TypeId::Int)};
        };
        if (n == u"error_number")
            return num(e ? e->number : 0);
        if (n == u"error_severity")
            return num(e ? e->severity : 0);
        if (n == u"error_state")
            return num(e ? e->state : 0);
        if (n == u"error_line")
            return num(e ? e->line : 0);
        if (n == u"error_message")
            return {e ? addParameter(SqlValue::ofString(e->message)) : QStringLiteral("NULL"),
                    TypeSpec(TypeId::NVarChar, 4000)};
        if (n == u"error_procedure")
            return {e && !e->procedure.isEmpty() ? addParameter(SqlValue::ofString(e->procedure))
                                                 : QStringLiteral("NULL"),
                    TypeSpec(TypeId::NVarChar, 128)};
    }
    if (n == u"xact_state") {
        need(0);
        const SessionState& st = FCtx.session().state();
        return {QString::number(st.tranCount == 0      ? 0
                                : st.transactionDoomed ? -1
                                                       : 1),
                TypeSpec(TypeId::SmallInt)};
    }
    if (n == u"rowcount_big") {
        need(0);
        return {QString::number(FCtx.session().state().rowCount), TypeSpec(TypeId::BigInt)};
    }
    *handled = false;
    return {};
}

CompiledExpr Compiler::builtin(const ast::FunctionExpr& f, const Scope& scope) {
    if (!f.schema.isEmpty())
        throw SqlError(
            4121, 16,
            QStringLiteral("Cannot find either column \"%1\" or the user-defined function or aggregate "
                           "\"%1.%2\", or the name is ambiguous.")
                .arg(f.schema, f.name));
    const BuiltinFunction* b = findBuiltin(f.name);
    if (!b)
        throw SqlError(195, 15,
                       QStringLiteral("'%1' is not a recognized built-in function name.").arg(f.name));
    const int count = int(f.args.size());
    if ((count < b->minArgs || count > b->maxArgs) && (f.name == u"concat" || f.name == u"concat_ws"))
        throw SqlError(189, 15,
                       QStringLiteral("The %1 function requires %2 to %3 arguments.")
                           .arg(f.name)
                           .arg(b->minArgs)
                           .arg(b->maxArgs));
    if (count < b->minArgs || (b->maxArgs >= 0 && count > b->maxArgs))
        throw SqlError(174, 15,
                       QStringLiteral("The %1 function requires %2 argument(s).")
                           .arg(f.name)
                           .arg(b->minArgs == b->maxArgs || b->maxArgs < 0
                                    ? QString::number(b->minArgs)
                                    : QStringLiteral("%1 to %2").arg(b->minArgs).arg(b->maxArgs)));
    QStringList args;
    std::vector<TypeSpec> types;
    for (const auto& a : f.args) {
        const CompiledExpr v = expr(*a, scope);
        args << v.sql << quoteString(typeText(v.type));
        types.push_back(v.type);
    }
    return {QStringLiteral("tsql_%1(%2)").arg(f.name, args.join(QStringLiteral(", "))), b->resultType(types)};
}

CompiledExpr Compiler::aggregate(const ast::FunctionExpr& f, const Scope& scope, const QString& over) {
    const QString& n = f.name;
    // A window aggregate: the OVER clause follows the call itself.
    const QString o = over.isEmpty() ? QString() : u' ' + over;
    if (n == u"count" || n == u"count_big") {
        const TypeSpec type(n == u"count" ? TypeId::Int : TypeId::BigInt);
        if (f.star)
            return {QStringLiteral("count(*)") + o, type};
        if (f.args.size() != 1)
            throw functionArgumentCount(n, 1);
        CompiledExpr v = expr(*f.args[0], scope);
        v.sql = QStringLiteral("tsql_nullcheck(%1)").arg(v.sql); // 8153 for a NULL left out
        const QString collate = v.type.isString() && f.distinct ? QStringLiteral(" COLLATE TSQL") : QString();
        return {QStringLiteral("count(%1%2%3)").arg(f.distinct ? u"DISTINCT " : u"", v.sql, collate) + o,
                type};
    }
    if (f.args.size() != 1 && n != u"string_agg")
        throw functionArgumentCount(n, 1);
    CompiledExpr v = expr(*f.args[0], scope);
    if (n != u"string_agg")
        v.sql = QStringLiteral("tsql_nullcheck(%1)").arg(v.sql); // 8153 for a NULL left out
    const QString distinct = f.distinct ? QStringLiteral("DISTINCT ") : QString();
    const QString collate = v.type.isString() ? QStringLiteral(" COLLATE TSQL") : QString();
    if ((n == u"min" || n == u"max") && wideExact(v.type))
        return {QStringLiteral("tsql_from_key(%1(%2tsql_sort_key(%3))%4, %5)")
                    .arg(n, distinct, v.sql, o, quoteString(typeText(v.type))),
                v.type};
    if (n == u"min" || n == u"max")
        return {QStringLiteral("%1(%2%3%4)").arg(n, distinct, v.sql, collate) + o, v.type};
    if (n == u"sum" || n == u"avg") {
        if (v.type.isString() || v.type.isDateTime() || v.type.isBinary())
            throw SqlError(
                8117, 16,
                QStringLiteral("Operand data type %1 is invalid for %2 operator.").arg(v.type.toString(), n));
        TypeSpec type = v.type;
        if (v.type.id == TypeId::TinyInt || v.type.id == TypeId::SmallInt || v.type.id == TypeId::Bit)
            type = TypeSpec(TypeId::Int);
        else if (v.type.id == TypeId::Decimal)
            type = TypeSpec(TypeId::Decimal, 0, 38, n == u"avg" ? qMax(6, v.type.scale) : v.type.scale);
        else if (v.type.id == TypeId::SmallMoney)
            type = TypeSpec(TypeId::Money);
        else if (v.type.id == TypeId::Real)
            type = TypeSpec(TypeId::Float);
        if (v.type.id == TypeId::Bit)
            throw SqlError(8117, 16,
                           QStringLiteral("Operand data type bit is invalid for %1 operator.").arg(n));
        if (type.id == TypeId::Decimal || type.id == TypeId::Money)
            return {QStringLiteral("%1(%2%3)").arg(exactAggregateName(n, type), distinct, v.sql) + o, type};
        if (n == u"sum")
            return {QStringLiteral("sum(%1%2)").arg(distinct, v.sql) + o, type};
        if (type.isInteger()) // integer AVG truncates as integer division does
            return {QStringLiteral("CAST(avg(%1%2)%3 AS INTEGER)").arg(distinct, v.sql, o), type};
        return {QStringLiteral("avg(%1%2)").arg(distinct, v.sql) + o, type};
    }
    if (n == u"string_agg") {
        if (f.args.size() != 2)
            throw functionArgumentCount(n, 2);
        const CompiledExpr sep = expr(*f.args[1], scope);
        const TypeSpec type(v.type.isUnicode() ? TypeId::NVarChar : TypeId::VarChar,
                            v.type.length == TypeSpec::Max ? TypeSpec::Max
                                                           : (v.type.isUnicode() ? 4000 : 8000));
        if (!f.withinGroup.empty()) {
            if (!over.isEmpty())
                throw err::notSupported(QStringLiteral("STRING_AGG ... WITHIN GROUP with OVER"));
            return orderedStringAgg(f, v, type, scope);
        }
        return {QStringLiteral("group_concat(%1, %2)").arg(convert(v, type), sep.sql) + o, type};
    }
    throw err::notSupported(QStringLiteral("the aggregate %1").arg(n.toUpper()));
}

QString Compiler::overClause(const ast::OverClause& over, const Scope& scope) {
    QStringList parts;
    if (!over.partitionBy.empty()) {
        QStringList p;
        for (const auto& e : over.partitionBy) {
            const CompiledExpr v = expr(*e, scope);
            p << (v.type.isString() ? v.sql + QStringLiteral(" COLLATE TSQL") : v.sql);
        }
        parts << QStringLiteral("PARTITION BY ") + p.join(QStringLiteral(", "));
    }
    if (!over.orderBy.empty()) {
        QStringList o;
        for (const auto& item : over.orderBy) {
            o << sortable(expr(*item.expr, scope)) +
                     (item.descending ? QStringLiteral(" DESC") : QStringLiteral(" ASC"));
        }
        parts << QStringLiteral("ORDER BY ") + o.join(QStringLiteral(", "));
    }
    if (over.frame)
        parts << frameText(*over.frame, !over.orderBy.empty());
    return QStringLiteral("OVER (%1)").arg(parts.join(u' '));
}

CompiledExpr Compiler::window(const ast::FunctionExpr& f, const Scope& scope) {
    const QString& n = f.name;
    const bool ranking = n == u"row_number" || n == u"rank" || n == u"dense_rank" || n == u"ntile" ||
                         n == u"lag" || n == u"lead";
    if (ranking && f.over->frame)
        throw SqlError(10752, 15,
                       QStringLiteral("The function '%1' may not have a window frame.").arg(n.toUpper()));
    const QString over = overClause(*f.over, scope);
    if (n == u"row_number" || n == u"rank" || n == u"dense_rank" || n == u"ntile") {
        if (f.over->orderBy.empty())
            throw SqlError(
                4112, 16,
                QStringLiteral("The function '%1' must have an OVER clause with ORDER BY.").arg(n.toUpper()));
        QString arg;
        if (n == u"ntile") {
            if (f.args.size() != 1)
                throw functionArgumentCount(n, 1);
            arg = expr(*f.args[0], scope).sql;
        }
        return {QStringLiteral("%1(%2) %3").arg(n, arg, over), TypeSpec(TypeId::BigInt)};
    }
    if (n == u"lag" || n == u"lead" || n == u"first_value" || n == u"last_value") {
        if (f.args.empty())
            throw functionArgumentCount(n, 1);
        const CompiledExpr v = expr(*f.args[0], scope);
        QStringList args{v.sql};
        for (std::size_t i = 1; i < f.args.size(); ++i) {
            const CompiledExpr a = expr(*f.args[i], scope);
            args << (i == 2 ? convert(a, v.type) : a.sql);
        }
        return {QStringLiteral("%1(%2) %3").arg(n, args.join(QStringLiteral(", ")), over), v.type};
    }
    if (f.distinct)
        throw SqlError(10759, 16, QStringLiteral("Use of DISTINCT is not allowed with the OVER clause."));
    return aggregate(f, scope, over);
}

} // namespace sqlstandin
