#pragma once
// Runs RPC requests: sp_executesql, the prepare/execute family the ODBC driver uses for
// prepared statements, and other procedures by name.
#include "Session.h"
#include "TdsOutput.h"
#include "TdsRpc.h"

#include <map>

namespace sqlstandin {

class RpcRunner {
public:
    explicit RpcRunner(Session& session) : FSession(session) {}
    void run(const std::vector<RpcCall>& calls, TdsOutput& out);

private:
    struct Prepared {
        QString text;
        QStringList names; // declared parameter names in order
    };
    bool runCall(const RpcCall& call, TdsOutput& out, std::vector<ReturnValue>& returns);
    bool execute(const QString& text, const QStringList& names, const std::vector<RpcParam>& values,
                 std::size_t first, TdsOutput& out);
    Session& FSession;
    std::map<int, Prepared> FPrepared;
    int FNextHandle = 1;
};

// "@P1 int, @P2 nvarchar(10)" -> "@P1", "@P2"
QStringList declaredParameterNames(const QString& declarations);

} // namespace sqlstandin
