#include "StatementCursor.h"

namespace sqlstandin {

const SqlToken& StatementCursor::peek(std::size_t ahead) const {
    static const SqlToken end;
    return FPos + ahead < FS.size() ? FS.at(FPos + ahead) : end;
}

bool StatementCursor::accept(const char* wordOrOp) {
    if (is(wordOrOp) || isOp(wordOrOp)) {
        ++FPos;
        return true;
    }
    return false;
}

void StatementCursor::expect(const char* wordOrOp) {
    if (!accept(wordOrOp))
        throw syntaxError();
}

SqlError StatementCursor::syntaxError() const {
    if (atEnd())
        return SqlError(102, 15,
                        QStringLiteral("Incorrect syntax near '%1'.")
                            .arg(FS.size() ? FS.at(FS.size() - 1).text : QString()));
    return err::syntaxNear(peek().text);
}

QString StatementCursor::name() {
    const SqlToken& t = peek();
    if (t.isName()) {
        ++FPos;
        return t.text;
    }
    if (t.kind == SqlToken::String || t.kind == SqlToken::Variable)
        return value().toString();
    throw syntaxError();
}

QVariant StatementCursor::value() {
    const SqlToken& t = peek();
    bool negative = false;
    if (t.isOp("-") && peek(1).kind == SqlToken::Number) {
        negative = true;
        ++FPos;
    }
    const SqlToken& v = peek();
    switch (v.kind) {
    case SqlToken::String:
        ++FPos;
        return v.text;
    case SqlToken::Number: {
        ++FPos;
        if (v.text.contains(u'.'))
            return (negative ? -1 : 1) * v.text.toDouble();
        return QVariant((negative ? -1 : 1) * v.text.toLongLong());
    }
    case SqlToken::Variable:
        ++FPos;
        if (!FSession.hasVariable(v.text))
            throw err::mustDeclareVariable(v.text);
        return FSession.variable(v.text);
    case SqlToken::Word:
        if (v.is("null")) {
            ++FPos;
            return QVariant();
        }
        [[fallthrough]];
    default:
        throw syntaxError();
    }
}

} // namespace sqlstandin
