#include "sysdata/moDatabaseManagerRTTI.h"

void TmoRTTIDatabaseManager::PopulateFromSQLQuery(TmoDBManager* ADBManager, const QString& ASQLQuery,
                                                  TCollectionBase* ACollection,
                                                  const TmoRTTIDatasetAfterItemAdded& AOnAfterItemAdded) {
    if (!ADBManager || !ACollection)
        return;
    TmoDBManager::TQueryPtr set;
    if (ADBManager->OpenQuery(ASQLQuery, set, true))
        TmoRTTIDataset::CollectionPopulate(ACollection, set.get(), AOnAfterItemAdded);
}
