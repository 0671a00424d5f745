#pragma once
// The security statements the parser hands over as tokens (CREATE/ALTER/DROP LOGIN and USER, ALTER
// ROLE, GRANT/DENY/REVOKE, EXECUTE AS, REVERT).
#include "Session.h"

namespace sqlstandin::security {

// Runs the statement of that raw keyword; false when the keyword is not a security statement.
bool runSecurityStatement(Session& session, const QString& keyword, const Statement& statement);

} // namespace sqlstandin::security
