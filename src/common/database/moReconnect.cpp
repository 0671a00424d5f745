#include "moReconnect.h"

#include "Connection.h"

bool moSessionLost(const TmoDBManager& AManager) {
    return AManager.Connection() && AManager.Connection()->LinkLost();
}

bool moReconnectIfLost(TmoDBManager& AManager) {
    // A reconnection that failed earlier (the server was still down) leaves the session closed.
    const orvo::db::TConnection* connection = AManager.Connection();
    if (connection && connection->Connected() && !connection->LinkLost())
        return true;
    return AManager.Connect(true);
}
