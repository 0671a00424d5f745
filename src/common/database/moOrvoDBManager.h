#pragma once
// A database manager on the product's own connection string from the registry.
#include "database/moDatabaseManager.h"

class TmoOrvoDBManager : public TmoDBManager {
public:
    TmoOrvoDBManager();
};
