// Expressions added to the everyday set: CHOOSE, window frames and STRING_AGG ... WITHIN GROUP.
#include "SqlError.h"
#include "engine/Compiler.h"

namespace sqlstandin {

namespace {

QString boundText(const ast::FrameBound& b) {
    switch (b.kind) {
    case ast::FrameBound::Kind::UnboundedPreceding:
        return QStringLiteral("UNBOUNDED PRECEDING");
    case ast::FrameBound::Kind::Preceding:
        return QStringLiteral("%1 PRECEDING").arg(b.offset);
    case ast::FrameBound::Kind::CurrentRow:
        return QStringLiteral("CURRENT ROW");
    case ast::FrameBound::Kind::Following:
        return QStringLiteral("%1 FOLLOWING").arg(b.offset);
    case ast::FrameBound::Kind::UnboundedFollowing:
        return QStringLiteral("UNBOUNDED FOLLOWING");
    }
    return QString();
}

bool hasOffset(const ast::FrameBound& b) {
    return b.kind == ast::FrameBound::Kind::Preceding || b.kind == ast::FrameBound::Kind::Following;
}

// Where a bound lies relative to the current row, for the order of start and end.
qint64 position(const ast::FrameBound& b) {
    switch (b.kind) {
    case ast::FrameBound::Kind::UnboundedPreceding:
        return std::numeric_limits<qint64>::min();
    case ast::FrameBound::Kind::Preceding:
        return -b.offset;
    case ast::FrameBound::Kind::CurrentRow:
        return 0;
    case ast::FrameBound::Kind::Following:
        return b.offset;
    case ast::FrameBound::Kind::UnboundedFollowing:
        return std::numeric_limits<qint64>::max();
    }
    return 0;
}

} // namespace

QString frameText(const ast::WindowFrame& frame, bool ordered) {
    if (!ordered)
        throw err::notSupported(QStringLiteral("a window frame without ORDER BY"));
    if (frame.range && (hasOffset(frame.start) || hasOffset(frame.end)))
        throw SqlError(4194, 16,
                       QStringLiteral("RANGE is only supported with UNBOUNDED and CURRENT ROW window frame "
                                      "delimiters."));
    if (frame.start.kind == ast::FrameBound::Kind::UnboundedFollowing ||
        frame.end.kind == ast::FrameBound::Kind::UnboundedPreceding ||
        position(frame.start) > position(frame.end))
        throw err::notSupported(QStringLiteral("a window frame that ends before it starts"));
    return QStringLiteral("%1 BETWEEN %2 AND %3")
        .arg(frame.range ? u"RANGE" : u"ROWS", boundText(frame.start), boundText(frame.end));
}

CompiledExpr Compiler::choose(const ast::FunctionExpr& f, const Scope& scope) {
    if (f.args.size() < 2)
        throw SqlError(189, 15, QStringLiteral("The choose function requires 2 to 254 arguments."));
    const CompiledExpr index = expr(*f.args[0], scope);
    const QString number = convert(index, TypeSpec(TypeId::Int));
    std::vector<std::pair<QString, CompiledExpr>> whens;
    for (std::size_t i = 1; i < f.args.size(); ++i)
        whens.emplace_back(QStringLiteral("%1 = %2").arg(number).arg(i), expr(*f.args[i], scope));
    return caseOf(whens, nullptr);
}

CompiledExpr Compiler::orderedStringAgg(const ast::FunctionExpr& f, const CompiledExpr& value,
                                        const TypeSpec& type, const Scope& scope) {
    const CompiledExpr separator = expr(*f.args[1], scope);
    QStringList args{convert(value, type), separator.sql};
    for (const ast::OrderItem& item : f.withinGroup) {
        const CompiledExpr key = expr(*item.expr, scope);
        args << (wideExact(key.type) ? sortable(key) : key.sql)
             << (item.descending ? QStringLiteral("1") : QStringLiteral("0"));
    }
    return {QStringLiteral("tsql_string_agg_ordered(%1)").arg(args.join(QStringLiteral(", "))), type};
}

} // namespace sqlstandin
