#include "ScriptCheck.h"

#include <QRegularExpression>

std::optional<QString> ScriptRefusal(const QString& AScript) {
    const QString text = AScript.toUpper();
    for (const char* word : {"INSERT", "UPDATE", "DELETE"})
        if (text.contains(QLatin1String(word)))
            return QStringLiteral("Your script may not contains any insert, update or delete commands");
    // Every script runs in a transaction that is rolled back afterwards; these would end it for real.
    static const QRegularExpression transactionEnd(QStringLiteral("\\b(COMMIT|IMPLICIT_TRANSACTIONS)\\b"));
    if (text.contains(transactionEnd))
        return QStringLiteral("Your script may not commit a transaction or switch implicit transactions off");
    return std::nullopt;
}
