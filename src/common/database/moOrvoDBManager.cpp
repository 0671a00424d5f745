#include "database/moOrvoDBManager.h"

#include "database/moOrvoRegistry.h"

// Assigned to the field, not through the setter: nothing is connected yet.
TmoOrvoDBManager::TmoOrvoDBManager() {
    FConnectionString = OrvoReg_MSDEConnectionString();
}
