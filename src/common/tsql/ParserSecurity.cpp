// Security statements: logins, database users, role membership, GRANT/DENY/REVOKE, EXECUTE AS and
// REVERT. Their grammar is checked here; each travels as its tokens (a raw statement) to the
// server's security module.
#include "tsql/ParserCore.h"

namespace tsql::parser {

bool Parser::peekSecurityStatement() const {
    const SqlToken& t = peek();
    if (t.is("grant") || t.is("deny") || t.is("revoke") || t.is("revert"))
        return true;
    if (t.is("create") || t.is("drop"))
        return peekWord("login", 1) || peekWord("user", 1) || peekWord("role", 1);
    if (t.is("alter"))
        return peekWord("login", 1) || peekWord("user", 1) || peekWord("role", 1);
    if (t.is("exec") || t.is("execute"))
        return peekWord("as", 1);
    return false;
}

// A principal: a name, or the word PUBLIC (a reserved word naming the role every user is in).
void Parser::principalName() {
    if (peekWord("public"))
        take();
    else
        identifier();
}

// WITH name = value [, ...] (MUST_CHANGE after a password stands alone).
void Parser::securityOptions() {
    do {
        if (peek().kind != SqlToken::Word)
            fail();
        take();
        if (acceptOp("="))
            adminValue();
        if (accept("hashed") || accept("must_change"))
            accept("must_change");
    } while (acceptOp(","));
}

// SELECT, INSERT (col, ...), VIEW DEFINITION, CREATE TABLE, ALL PRIVILEGES... up to ON, TO or FROM.
void Parser::permissionList() {
    do {
        if (peek().kind != SqlToken::Word || peekWord("on") || peekWord("to") || peekWord("from"))
            fail();
        while (peek().kind == SqlToken::Word && !peekWord("on") && !peekWord("to") && !peekWord("from"))
            take();
        if (peekOp("("))
            parenthesisedNames();
    } while (acceptOp(","));
}

// ON [class ::] name
void Parser::securable() {
    if (peek().kind == SqlToken::Word && (peekOp("::", 1) || (peekOp(":", 1) && peekOp(":", 2)))) {
        take();
        if (!acceptOp("::")) {
            expectOp(":");
            expectOp(":");
        }
    }
    objectName();
}

StmtPtr Parser::securityStatement() {
    const std::size_t first = FPos;
    const SqlToken& t = take();
    if (t.is("revert")) {
        if (accept("with")) {
            expect("cookie");
            expectOp("=");
            adminValue();
        }
        return raw("revert", first);
    }
    if (t.is("exec") || t.is("execute")) {
        expect("as");
        if (accept("user") || accept("login")) {
            expectOp("=");
            adminValue();
        } else if (!accept("caller") && !accept("self") && !accept("owner")) {
            fail();
        }
        if (accept("with")) {
            if (accept("no")) {
                expect("revert");
            } else {
                expect("cookie");
                expect("into");
                adminValue();
            }
        }
        return raw("execute as", first);
    }
    if (t.is("grant") || t.is("deny") || t.is("revoke")) {
        const bool revoke = t.is("revoke");
        if (revoke && peekWord("grant") && peekWord("option", 1)) {
            take();
            take();
            expect("for");
        }
        permissionList();
        if (accept("on"))
            securable();
        if (revoke ? !(accept("to") || accept("from")) : !accept("to"))
            fail();
        do
            principalName();
        while (acceptOp(","));
        if (accept("with")) {
            expect("grant");
            expect("option");
        }
        accept("cascade");
        if (accept("as"))
            principalName();
        return raw(revoke ? "revoke" : (t.is("grant") ? "grant" : "deny"), first);
    }
    const bool create = t.is("create");
    const bool alter = t.is("alter");
    const SqlToken& what = take(); // LOGIN, USER or ROLE
    if (what.is("role")) {
        identifier();
        if (!alter) {
            if (create && accept("authorization"))
                principalName();
            return raw(create ? "create role" : "drop role", first);
        }
        if (accept("add") || accept("drop")) {
            expect("member");
            principalName();
        } else {
            expect("with");
            securityOptions();
        }
        return raw("alter role", first);
    }
    if (what.is("login")) {
        identifier();
        if (create) {
            if (accept("from")) {
                if (!accept("windows") && !accept("certificate") && !accept("asymmetric") &&
                    !accept("external"))
                    fail();
                while (!atEnd() && !peekOp(";") && !peekWord("go"))
                    take();
                return raw("create login", first);
            }
            expect("with");
            securityOptions();
            return raw("create login", first);
        }
        if (alter) {
            if (!accept("enable") && !accept("disable")) {
                expect("with");
                securityOptions();
            }
            return raw("alter login", first);
        }
        return raw("drop login", first);
    }
    // USER
    if (!create && !alter) {
        if (peekWord("if") && peekWord("exists", 1)) {
            take();
            take();
        }
        identifier();
        return raw("drop user", first);
    }
    identifier();
    if (create) {
        if (accept("for") || accept("from")) {
            expect("login");
            identifier();
        } else if (accept("without")) {
            expect("login");
        }
    }
    if (accept("with"))
        securityOptions();
    else if (alter)
        fail();
    return raw(create ? "create user" : "alter user", first);
}

} // namespace tsql::parser
