#pragma once
// Walks the tokens of one administrative statement (BACKUP, RESTORE, DBCC, ALTER DATABASE...).
#include "Session.h"
#include "SqlError.h"

namespace sqlstandin {

class StatementCursor {
public:
    StatementCursor(Session& session, const Statement& s) : FSession(session), FS(s) {}
    bool atEnd() const { return FPos >= FS.size(); }
    const SqlToken& peek(std::size_t ahead = 0) const;
    bool is(const char* word, std::size_t ahead = 0) const { return peek(ahead).is(word); }
    bool isOp(const char* op, std::size_t ahead = 0) const { return peek(ahead).isOp(op); }
    // Consumes the word or operator when it is next.
    bool accept(const char* wordOrOp);
    void expect(const char* wordOrOp);
    // A name ([x], x) or a string literal or variable holding one.
    QString name();
    // A string, number or variable (what follows DISK =, MOVE ... TO, a procedure argument).
    QVariant value();
    void skip() { ++FPos; }
    std::size_t pos() const { return FPos; }
    SqlError syntaxError() const;

private:
    Session& FSession;
    const Statement& FS;
    std::size_t FPos = 0;
};

} // namespace sqlstandin
