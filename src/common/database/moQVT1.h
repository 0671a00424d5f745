#pragma once
// Reading the product's enciphered settings table [QVTSettings] (read only). The cipher key must
// be the product's; it is the setting "Orvo/QVTCipherKey".
#include <QString>

class TmoOrvoDBManager;

// The deciphered value of an item, or empty (missing table or row, failing query, no manager).
QString moQVT1_GetEncrypted(TmoOrvoDBManager* ADBManager, const QString& AItem);
// The store number, or -1 when the value is empty or not a whole number.
int moQVT1_GetStoreID(TmoOrvoDBManager* ADBManager);
// Deciphers (or enciphers: the operation is its own inverse) a stored value.
QString moQVT1_Decrypt(const QString& AValue);
// The key text.
QString moQVT1_GetCipherKey();
