#pragma once
// Who a session's statements run as. The server's own login (--user) is a system administrator and
// passes every check; a login made with CREATE LOGIN reaches a database through the user mapped to
// its security id there, and EXECUTE AS USER runs as another user of the current database.
#include <QByteArray>
#include <QString>
#include <vector>

namespace sqlstandin::security {

struct Impersonation {
    QString database; // where EXECUTE AS ran: the user belongs to that database only
    QString user;
    bool noRevert = false; // WITH NO REVERT: REVERT cannot end it
};

struct Context {
    bool sysadmin = true; // the login (not an impersonated user) is a system administrator
    QString login;
    QByteArray sid;                            // the login's security id (empty for the server's own login)
    std::vector<Impersonation> impersonations; // EXECUTE AS USER, innermost last
    int statementLine = 1;  // of the statement being checked (for the message sent before its error)
    int ownershipChain = 0; // >0 while the body of a procedure, trigger or view runs (dbo owns them all)

    bool unrestricted() const { return sysadmin && impersonations.empty(); }
};

// While it lives, objects are reached through an ownership chain (a procedure, trigger or view body:
// no checks on the objects they use) or, with `chained` false, not (dynamic SQL breaks the chain).
class ChainGuard {
public:
    ChainGuard(Context& c, bool chained) : FContext(c), FSaved(c.ownershipChain) {
        c.ownershipChain = chained ? FSaved + 1 : 0;
    }
    ~ChainGuard() { FContext.ownershipChain = FSaved; }
    ChainGuard(const ChainGuard&) = delete;
    ChainGuard& operator=(const ChainGuard&) = delete;

private:
    Context& FContext;
    int FSaved;
};

} // namespace sqlstandin::security
