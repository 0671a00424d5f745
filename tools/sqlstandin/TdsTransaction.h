#pragma once
// Transaction manager requests (TDS message type 14): how a client begins, commits and rolls back
// a transaction without SQL text, as the ODBC driver does when the application turns autocommit
// off and ends its transactions.
#include <QByteArray>
#include <QString>
#include <cstdint>

namespace sqlstandin {

struct TransactionRequest {
    enum class Kind { Begin, Commit, Rollback, Save, Unsupported };
    Kind kind = Kind::Unsupported;
    int requestType = 0; // as sent (5 begin, 7 commit, 8 rollback, 9 save; 0, 1, 6: distributed)
    QString name;
    bool beginAfter = false; // COMMIT/ROLLBACK that starts a new transaction at once
};

// Throws ProtocolError for a malformed request.
TransactionRequest parseTransactionRequest(QByteArrayView data, std::uint32_t tdsVersion);

// The SQL text that does what the request asks.
QString transactionRequestSql(const TransactionRequest& r);

} // namespace sqlstandin
