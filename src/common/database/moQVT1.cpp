#include "database/moQVT1.h"

#include "database/moOrvoDBManager.h"
#include "platform/Settings.h"
#include "platform/XorCipher.h"
#include "runtime/moLogging.h"

QString moQVT1_GetCipherKey() {
    QString why;
    if (const auto key = orvo::settings::required(QStringLiteral("Orvo/QVTCipherKey"), &why))
        return *key;
    GlobalDebugOutput(QStringLiteral("[moQVT1_GetCipherKey] Error: %s"), why);
    return {};
}

QString moQVT1_Decrypt(const QString& AValue) {
    return orvo::cipher::xorText(AValue, moQVT1_GetCipherKey());
}

QString moQVT1_GetEncrypted(TmoOrvoDBManager* ADBManager, const QString& AItem) {
    QString result;
    try {
        if (!ADBManager)
            throw orvo::Exception(QStringLiteral("No database manager"));
        const QVariant value =
            ADBManager->GetValue(QStringLiteral("SELECT [Value] FROM [QVTSettings] WHERE [Item] = '%s' "),
                                 {moSQLText(AItem)}, QStringLiteral("Value"));
        if (!value.isNull())
            result = moQVT1_Decrypt(value.toString());
    } catch (const std::exception& e) {
        GlobalDebugOutput(QStringLiteral("[moQVT1_GetEncrypted] Error: %s"), orvo::exceptionMessage(e));
    }
    return result;
}

int moQVT1_GetStoreID(TmoOrvoDBManager* ADBManager) {
    const QString text = moQVT1_GetEncrypted(ADBManager, QStringLiteral("StoreID"));
    bool ok = false;
    const int id = text.trimmed().toInt(&ok);
    return ok && !text.isEmpty() ? id : -1;
}
