#include "engine/KillStatement.h"

#include "Session.h"
#include "SqlError.h"

namespace sqlstandin {

void killSession(Session& session, const std::vector<SqlToken>& tokens) {
    const bool plainId = tokens.size() >= 2 && tokens[1].kind == SqlToken::Number &&
                         (tokens.size() == 2 || tokens[2].kind == SqlToken::End);
    bool isNumber = false;
    const qint64 spid = plainId ? tokens[1].text.toLongLong(&isNumber) : 0;
    if (!isNumber)
        throw err::notSupported(QStringLiteral("this form of KILL"));
    if (spid == session.spid())
        throw SqlError(6104, 16, QStringLiteral("Cannot use KILL to kill your own process."));
    if (spid >= 1 && spid <= 50)
        throw SqlError(6107, 14, QStringLiteral("Only user processes can be killed."));
    if (spid < 1 || spid > 32767 || !session.catalog().endSession(int(spid)))
        throw SqlError(6106, 16, QStringLiteral("Process ID %1 is not an active process ID.").arg(spid));
}

} // namespace sqlstandin
