#include "tsql/Ast.h"

namespace tsql::ast {

QString ObjectName::display() const {
    QStringList p;
    const QString all[] = {server, database, schema, object};
    for (int i = 4 - parts; i < 4; ++i)
        p << all[i];
    return p.join(u'.');
}

QString TypeName::display() const {
    return args.isEmpty() ? name : QStringLiteral("%1(%2)").arg(name, args.join(u','));
}

QString statementName(const Stmt& s) {
    switch (s.kind) {
    case StmtKind::Select:
        return QStringLiteral("SELECT");
    case StmtKind::Insert:
        return QStringLiteral("INSERT");
    case StmtKind::Update:
        return QStringLiteral("UPDATE");
    case StmtKind::Delete:
        return QStringLiteral("DELETE");
    case StmtKind::Merge:
        return QStringLiteral("MERGE");
    case StmtKind::CreateTable:
        return QStringLiteral("CREATE TABLE");
    case StmtKind::AlterTable:
        return QStringLiteral("ALTER TABLE");
    case StmtKind::CreateIndex:
        return QStringLiteral("CREATE INDEX");
    case StmtKind::CreateView:
        return QStringLiteral("CREATE VIEW");
    case StmtKind::CreateProcedure:
        return QStringLiteral("CREATE PROCEDURE");
    case StmtKind::CreateTrigger:
        return QStringLiteral("CREATE TRIGGER");
    case StmtKind::Truncate:
        return QStringLiteral("TRUNCATE TABLE");
    case StmtKind::Raw:
        return s.as<RawStmt>().keyword.toUpper();
    default:
        return s.text.section(u' ', 0, 0).toUpper();
    }
}

char arithmeticOperator(BinaryOp op) {
    switch (op) {
    case BinaryOp::Add:
        return '+';
    case BinaryOp::Subtract:
        return '-';
    case BinaryOp::Multiply:
        return '*';
    case BinaryOp::Divide:
        return '/';
    case BinaryOp::Modulo:
        return '%';
    case BinaryOp::BitAnd:
        return '&';
    case BinaryOp::BitOr:
        return '|';
    case BinaryOp::BitXor:
        return '^';
    default:
        return 0;
    }
}

} // namespace tsql::ast
