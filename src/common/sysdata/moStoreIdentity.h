#pragma once
// Who the database belongs to: the business name and branch of the product's global settings and
// the enciphered store number. Archive names and result e-mails carry it.
#include <QString>

class TmoOrvoDBManager;

struct TStoreIdentity {
    QString BusinessName;
    QString BusinessBranch;
    int StoreId = -1; // -1 without a readable store number
};

// Reads the identity through the manager; failures of the database raise to the caller.
TStoreIdentity ReadStoreIdentity(TmoOrvoDBManager* ADBManager);
