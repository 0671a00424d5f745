#pragma once
// A statement failure carrying the message SQL Server would send: number, severity, state, text.
#include "TdsTokens.h"

#include <stdexcept>

namespace sqlstandin {

class SqlError : public std::runtime_error {
public:
    explicit SqlError(ServerMessage m) : std::runtime_error(m.text.toStdString()), FMessage(std::move(m)) {}
    SqlError(int number, int severity, const QString& text, int state = 1)
        : SqlError(ServerMessage{number, state, severity, text, QString(), 1}) {}
    const ServerMessage& message() const { return FMessage; }
    ServerMessage& message() { return FMessage; }

private:
    ServerMessage FMessage;
};

// The common errors, worded as SQL Server words them.
namespace err {
SqlError invalidObject(const QString& name);          // 208
SqlError invalidColumn(const QString& name);          // 207
SqlError syntaxNear(const QString& near);             // 102
SqlError databaseDoesNotExist(const QString& name);   // 911
SqlError mustDeclareVariable(const QString& name);    // 137
SqlError notSupported(const QString& what);           // 40000-range stand-in note
SqlError noSuchDatabaseSupplied(const QString& name); // 15010 (system procedures)
} // namespace err

} // namespace sqlstandin
