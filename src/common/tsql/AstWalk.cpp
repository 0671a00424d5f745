#include "tsql/AstWalk.h"

namespace tsql::ast {

void forEachChild(const Expr& e, const std::function<void(const Expr*)>& onExpr,
                  const std::function<void(const QueryExpr*)>& onQuery) {
    auto child = [&](const ExprPtr& c) {
        if (c)
            onExpr(c.get());
    };
    auto query = [&](const std::unique_ptr<QueryExpr>& q) {
        if (q)
            onQuery(q.get());
    };
    switch (e.kind) {
    case ExprKind::Unary:
        child(e.as<UnaryExpr>().operand);
        return;
    case ExprKind::Binary:
        child(e.as<BinaryExpr>().left);
        child(e.as<BinaryExpr>().right);
        return;
    case ExprKind::Function: {
        const auto& f = e.as<FunctionExpr>();
        for (const ExprPtr& a : f.args)
            child(a);
        if (f.over) {
            for (const ExprPtr& p : f.over->partitionBy)
                child(p);
            for (const OrderItem& o : f.over->orderBy)
                child(o.expr);
        }
        for (const OrderItem& o : f.withinGroup)
            child(o.expr);
        return;
    }
    case ExprKind::Cast:
        child(e.as<CastExpr>().operand);
        child(e.as<CastExpr>().style);
        return;
    case ExprKind::Case: {
        const auto& c = e.as<CaseExpr>();
        child(c.input);
        for (const auto& [when, then] : c.whens) {
            child(when);
            child(then);
        }
        child(c.elseResult);
        return;
    }
    case ExprKind::Subquery:
        query(e.as<SubqueryExpr>().query);
        return;
    case ExprKind::Exists:
        query(e.as<ExistsExpr>().query);
        return;
    case ExprKind::In: {
        const auto& i = e.as<InExpr>();
        child(i.operand);
        for (const ExprPtr& x : i.list)
            child(x);
        query(i.query);
        return;
    }
    case ExprKind::Between:
        child(e.as<BetweenExpr>().operand);
        child(e.as<BetweenExpr>().low);
        child(e.as<BetweenExpr>().high);
        return;
    case ExprKind::Like:
        child(e.as<LikeExpr>().operand);
        child(e.as<LikeExpr>().pattern);
        child(e.as<LikeExpr>().escape);
        return;
    case ExprKind::IsNull:
        child(e.as<IsNullExpr>().operand);
        return;
    case ExprKind::Column:
    case ExprKind::Literal:
    case ExprKind::Variable:
    case ExprKind::GlobalVariable:
    case ExprKind::Default:
        return;
    }
}

} // namespace tsql::ast
