#pragma once
// A manager whose session the server ended (it restarted, say) keeps failing until it connects
// again: the tools that hold a manager across clicks open a new session before their next use.
#include "moDatabaseManager.h"

// Whether the driver found the manager's session gone.
bool moSessionLost(const TmoDBManager& AManager);
// Opens a new session when the old one is gone (lost, or closed by a reconnection that failed);
// answers false when that failed (the reason is the manager's ConnectionError()).
bool moReconnectIfLost(TmoDBManager& AManager);
