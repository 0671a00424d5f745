#include "engine/ExpressionText.h"

#include "Decimal.h"
#include "SqlError.h"
#include "engine/Compiler.h"
#include "engine/Parser.h"

namespace sqlstandin::exprtext {

namespace {

using ast::BinaryOp;
using ast::ExprKind;

int precedence(BinaryOp op) {
    switch (op) {
    case BinaryOp::Multiply:
    case BinaryOp::Divide:
    case BinaryOp::Modulo:
        return 6;
    case BinaryOp::Add:
    case BinaryOp::Subtract:
    case BinaryOp::BitAnd:
    case BinaryOp::BitOr:
    case BinaryOp::BitXor:
        return 5;
    case BinaryOp::And:
        return 2;
    case BinaryOp::Or:
        return 1;
    default:
        return 4; // comparisons
    }
}

const char* opText(BinaryOp op) {
    static const char* const ops[] = {"+",  "-", "*", "/",  "%",  "&",  "|",  "^",     "=",
                                      "<>", "<", ">", "<=", ">=", "!<", "!>", " AND ", " OR "};
    return ops[int(op)];
}

QString literalText(const ast::LiteralExpr& l) {
    switch (l.literal) {
    case ast::LiteralExpr::Kind::Null:
        return QStringLiteral("NULL");
    case ast::LiteralExpr::Kind::String:
        return (l.national ? QStringLiteral("N") : QString()) + quoteString(l.text);
    case ast::LiteralExpr::Kind::Binary:
        return QStringLiteral("0x") + l.text;
    default:
        return u'(' + l.text + u')';
    }
}

QString tsql(const ast::Expr& e);

QString child(const ast::Expr& e, int parentPrecedence) {
    const QString t = tsql(e);
    if (e.kind == ExprKind::Binary && precedence(e.as<ast::BinaryExpr>().op) < parentPrecedence)
        return u'(' + t + u')';
    return t;
}

QString tsql(const ast::Expr& e) {
    switch (e.kind) {
    case ExprKind::Literal:
        return literalText(e.as<ast::LiteralExpr>());
    case ExprKind::Column:
        return u'[' + e.as<ast::ColumnExpr>().column() + u']';
    case ExprKind::Unary: {
        const auto& u = e.as<ast::UnaryExpr>();
        if (u.op == ast::UnaryOp::Minus && u.operand->kind == ExprKind::Literal)
            return QStringLiteral("(-") + u.operand->as<ast::LiteralExpr>().text + u')';
        static const char* const ops[] = {"-", "+", "~", "NOT "};
        return QLatin1String(ops[int(u.op)]) + child(*u.operand, 7);
    }
    case ExprKind::Binary: {
        const auto& b = e.as<ast::BinaryExpr>();
        const int p = precedence(b.op);
        return child(*b.left, p) + QLatin1String(opText(b.op)) + child(*b.right, p + 1);
    }
    case ExprKind::Function: {
        const auto& f = e.as<ast::FunctionExpr>();
        if (f.name == u"current_timestamp")
            return QStringLiteral("getdate()");
        QStringList args;
        for (const auto& a : f.args)
            args << tsql(*a);
        return f.name + u'(' + args.join(u',') + u')';
    }
    case ExprKind::IsNull: {
        const auto& n = e.as<ast::IsNullExpr>();
        return tsql(*n.operand) + (n.negated ? QStringLiteral(" IS NOT NULL") : QStringLiteral(" IS NULL"));
    }
    case ExprKind::In: {
        const auto& in = e.as<ast::InExpr>();
        QStringList parts;
        for (const auto& v : in.list)
            parts << tsql(*in.operand) + (in.negated ? QStringLiteral("<>") : QStringLiteral("=")) + tsql(*v);
        return parts.join(in.negated ? QStringLiteral(" AND ") : QStringLiteral(" OR "));
    }
    case ExprKind::Between: {
        const auto& b = e.as<ast::BetweenExpr>();
        const QString x = tsql(*b.operand);
        return b.negated ? x + u'<' + tsql(*b.low) + QStringLiteral(" OR ") + x + u'>' + tsql(*b.high)
                         : x + QStringLiteral(">=") + tsql(*b.low) + QStringLiteral(" AND ") + x +
                               QStringLiteral("<=") + tsql(*b.high);
    }
    case ExprKind::Like: {
        const auto& l = e.as<ast::LikeExpr>();
        return tsql(*l.operand) + (l.negated ? QStringLiteral(" not like ") : QStringLiteral(" like ")) +
               tsql(*l.pattern);
    }
    case ExprKind::Cast: {
        const auto& c = e.as<ast::CastExpr>();
        return QStringLiteral("CONVERT([%1],%2)").arg(c.type.display(), tsql(*c.operand));
    }
    default:
        return QStringLiteral("?");
    }
}

// A literal as the value layer holds it.
std::optional<SqlValue> literalValue(const ast::Expr& e) {
    if (e.kind == ExprKind::Unary && e.as<ast::UnaryExpr>().op == ast::UnaryOp::Minus) {
        const auto v = literalValue(*e.as<ast::UnaryExpr>().operand);
        return v ? std::optional(negate(*v)) : std::nullopt;
    }
    if (e.kind != ExprKind::Literal)
        return std::nullopt;
    const auto& l = e.as<ast::LiteralExpr>();
    using K = ast::LiteralExpr::Kind;
    switch (l.literal) {
    case K::Null:
        return SqlValue();
    case K::Integer: {
        bool ok = false;
        const qint64 v = l.text.toLongLong(&ok);
        if (ok)
            return SqlValue::ofInt(v, v >= INT32_MIN && v <= INT32_MAX ? TypeId::Int : TypeId::BigInt);
        return SqlValue::ofFloat(l.text.toDouble());
    }
    case K::Decimal: {
        const int scale = int(l.text.size() - l.text.indexOf(u'.') - 1);
        const int precision = std::max(int(l.text.size()) - 1, scale + 1);
        const TypeSpec type(TypeId::Decimal, 0, std::min(38, precision), scale);
        const auto exact = Decimal::parse(l.text);
        return exact ? SqlValue(type, QVariant(exact->toString())) : SqlValue(type, l.text.toDouble());
    }
    case K::Float:
        return SqlValue::ofFloat(l.text.toDouble());
    case K::Money: {
        const QString digits = QString(l.text).remove(u'$');
        const auto exact = Decimal::parse(digits);
        return exact ? SqlValue(TypeSpec(TypeId::Money), QVariant(exact->rescaled(4).toString()))
                     : SqlValue(TypeSpec(TypeId::Money), digits.toDouble());
    }
    case K::String:
        return SqlValue::ofString(l.text, l.national);
    case K::Binary:
        return SqlValue(TypeSpec(TypeId::VarBinary, int(l.text.size() / 2)),
                        QByteArray::fromHex(l.text.toLatin1()));
    }
    return std::nullopt;
}

QString storageLiteral(const SqlValue& v) {
    const QVariant s = toStorage(v);
    if (s.isNull())
        return QStringLiteral("NULL");
    switch (s.typeId()) {
    case QMetaType::LongLong:
    case QMetaType::Int:
    case QMetaType::Bool:
        return QString::number(s.toLongLong());
    case QMetaType::Double:
        return QString::number(s.toDouble(), 'g', 17);
    case QMetaType::QByteArray:
        return QStringLiteral("X'") + QString::fromLatin1(s.toByteArray().toHex()) + u'\'';
    default:
        return quoteString(s.toString());
    }
}

class Translator {
public:
    Translator(const ColumnTypes& columns, const QString& what) : FColumns(columns), FWhat(what) {}

    SqliteExpr run(const ast::Expr& e) {
        if (const auto v = literalValue(e))
            return {storageLiteral(*v), v->type()};
        switch (e.kind) {
        case ExprKind::Column: {
            const QString name = e.as<ast::ColumnExpr>().column();
            const auto type = FColumns ? FColumns(name) : std::nullopt;
            if (!type)
                throw err::invalidColumn(name);
            return {quoteName(name), *type};
        }
        case ExprKind::Unary: {
            const auto& u = e.as<ast::UnaryExpr>();
            const SqliteExpr x = run(*u.operand);
            if (u.op == ast::UnaryOp::Not)
                return {QStringLiteral("(NOT ") + x.text + u')', TypeSpec(TypeId::Bit)};
            if (!x.type.isNumeric() || u.op == ast::UnaryOp::BitNot)
                break;
            return {u.op == ast::UnaryOp::Minus ? QStringLiteral("(-") + x.text + u')' : x.text, x.type};
        }
        case ExprKind::Binary:
            return binary(e.as<ast::BinaryExpr>());
        case ExprKind::IsNull: {
            const auto& n = e.as<ast::IsNullExpr>();
            return {u'(' + run(*n.operand).text +
                        (n.negated ? QStringLiteral(" IS NOT NULL)") : QStringLiteral(" IS NULL)")),
                    TypeSpec(TypeId::Bit)};
        }
        case ExprKind::In: {
            const auto& in = e.as<ast::InExpr>();
            if (in.query)
                break;
            const SqliteExpr x = run(*in.operand);
            QStringList items;
            for (const auto& v : in.list)
                items << comparable(x.type, *v);
            return {u'(' + x.text + (in.negated ? QStringLiteral(" NOT IN (") : QStringLiteral(" IN (")) +
                        items.join(u',') + QStringLiteral("))"),
                    TypeSpec(TypeId::Bit)};
        }
        case ExprKind::Between: {
            const auto& b = e.as<ast::BetweenExpr>();
            const SqliteExpr x = run(*b.operand);
            if (wideExact(x.type))
                break;
            return {
                u'(' + x.text + (b.negated ? QStringLiteral(" NOT BETWEEN ") : QStringLiteral(" BETWEEN ")) +
                    comparable(x.type, *b.low) + QStringLiteral(" AND ") + comparable(x.type, *b.high) + u')',
                TypeSpec(TypeId::Bit)};
        }
        case ExprKind::Like: {
            const auto& l = e.as<ast::LikeExpr>();
            const SqliteExpr x = run(*l.operand);
            if (l.escape || l.pattern->kind != ExprKind::Literal || !x.type.isString() ||
                l.pattern->as<ast::LiteralExpr>().text.contains(u'['))
                break;
            return {u'(' + x.text + (l.negated ? QStringLiteral(" NOT LIKE ") : QStringLiteral(" LIKE ")) +
                        quoteString(l.pattern->as<ast::LiteralExpr>().text) + u')',
                    TypeSpec(TypeId::Bit)};
        }
        case ExprKind::Function:
            return function(e.as<ast::FunctionExpr>());
        default:
            break;
        }
        throw err::notSupported(QStringLiteral("the expression %1 in %2").arg(tsql(e), FWhat));
    }

private:
    // A value compared with an expression of type `t`: literals take t's storage form (dates).
    QString comparable(const TypeSpec& t, const ast::Expr& e) {
        if (const auto v = literalValue(e); v && !v->isNull() && !t.isNull())
            return storageLiteral(convertValue(*v, t));
        const SqliteExpr x = run(e);
        if (x.type.isString() != t.isString() && !x.type.isNull())
            throw err::notSupported(QStringLiteral("comparisons of different types in %1").arg(FWhat));
        return x.text;
    }

    SqliteExpr binary(const ast::BinaryExpr& b) {
        const BinaryOp op = b.op;
        if (op == BinaryOp::And || op == BinaryOp::Or)
            return {u'(' + run(*b.left).text + QLatin1String(opText(op)) + run(*b.right).text + u')',
                    TypeSpec(TypeId::Bit)};
        if (precedence(op) == 4) {
            const SqliteExpr l = run(*b.left);
            const QString r = comparable(l.type, *b.right);
            const QString sqliteOp = op == BinaryOp::NotLess      ? QStringLiteral(">=")
                                     : op == BinaryOp::NotGreater ? QStringLiteral("<=")
                                                                  : QLatin1String(opText(op));
            if (wideExact(l.type)) // reals and marked text in one order
                return {QStringLiteral("(tsql_sort_key(%1)%2tsql_sort_key(%3))").arg(l.text, sqliteOp, r),
                        TypeSpec(TypeId::Bit)};
            return {u'(' + l.text + sqliteOp + r + u')', TypeSpec(TypeId::Bit)};
        }
        const SqliteExpr l = run(*b.left);
        const SqliteExpr r = run(*b.right);
        if (op == BinaryOp::Add && l.type.isString() && r.type.isString())
            return {u'(' + l.text + QStringLiteral(" || ") + r.text + u')',
                    binaryResultType('+', l.type, r.type)};
        const bool numbers =
            (l.type.isNumeric() || l.type.isNull()) && (r.type.isNumeric() || r.type.isNull());
        const bool arithmetic = op == BinaryOp::Add || op == BinaryOp::Subtract || op == BinaryOp::Multiply;
        const bool safeDivision = (op == BinaryOp::Divide || op == BinaryOp::Modulo) &&
                                  literalValue(*b.right) && !literalValue(*b.right)->isNull() &&
                                  literalValue(*b.right)->toDouble() != 0;
        if (!numbers || !(arithmetic || safeDivision))
            throw err::notSupported(QStringLiteral("the operator %1 on these operands in %2")
                                        .arg(QLatin1String(opText(op)), FWhat));
        const char symbol = QLatin1String(opText(op)).at(0).toLatin1();
        return {u'(' + l.text + QLatin1String(opText(op)) + r.text + u')',
                binaryResultType(symbol, l.type, r.type)};
    }

    SqliteExpr function(const ast::FunctionExpr& f) {
        const QString& n = f.name;
        if ((n == u"getdate" || n == u"current_timestamp" || n == u"sysdatetime") && f.args.empty())
            return {QStringLiteral("strftime('%Y-%m-%d %H:%M:%f', 'now', 'localtime')"),
                    TypeSpec(TypeId::DateTime)};
        if ((n == u"getutcdate" || n == u"sysutcdatetime") && f.args.empty())
            return {QStringLiteral("strftime('%Y-%m-%d %H:%M:%f', 'now')"), TypeSpec(TypeId::DateTime)};
        if (n == u"newid" && f.args.empty())
            return {QStringLiteral("upper(hex(randomblob(4)) || '-' || hex(randomblob(2)) || '-4' || "
                                   "substr(hex(randomblob(2)), 2) || '-' || hex(randomblob(2)) || '-' || "
                                   "hex(randomblob(6)))"),
                    TypeSpec(TypeId::UniqueIdentifier)};
        if ((n == u"upper" || n == u"lower" || n == u"abs") && f.args.size() == 1) {
            const SqliteExpr x = run(*f.args[0]);
            if (x.type.isString() == (n == u"abs"))
                throw err::notSupported(QStringLiteral("%1 of this type in %2").arg(n.toUpper(), FWhat));
            return {n + u'(' + x.text + u')', x.type};
        }
        if (n == u"isnull" && f.args.size() == 2) {
            const SqliteExpr x = run(*f.args[0]);
            return {QStringLiteral("ifnull(%1, %2)").arg(x.text, comparable(x.type, *f.args[1])), x.type};
        }
        throw err::notSupported(QStringLiteral("the function %1 in %2").arg(n.toUpper(), FWhat));
    }

    const ColumnTypes& FColumns;
    QString FWhat;
};

} // namespace

QString definition(const ast::Expr& e) {
    return u'(' + tsql(e) + u')';
}

SqliteExpr toSqlite(const ast::Expr& e, const ColumnTypes& columns, const QString& what) {
    return Translator(columns, what).run(e);
}

QString defaultSqlite(const ast::Expr& e, const TypeSpec& column) {
    if (const auto v = literalValue(e))
        return v->isNull() ? QStringLiteral("NULL") : u'(' + storageLiteral(convertValue(*v, column)) + u')';
    const ColumnTypes none;
    return u'(' + toSqlite(e, none, QStringLiteral("a DEFAULT")).text + u')';
}

} // namespace sqlstandin::exprtext
