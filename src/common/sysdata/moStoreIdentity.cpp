#include "sysdata/moStoreIdentity.h"

#include "database/moOrvoDBManager.h"
#include "database/moQVT1.h"
#include "sysdata/moOrvoSettings.h"

TStoreIdentity ReadStoreIdentity(TmoOrvoDBManager* ADBManager) {
    TmoGlobalSettings settings;
    settings.SetDBManager(ADBManager);
    settings.Initialise();
    settings.Populate(QStringLiteral("GLOBAL"));
    return {settings.BusinessName()->AsString(), settings.BusinessBranch()->AsString(),
            moQVT1_GetStoreID(ADBManager)};
}
