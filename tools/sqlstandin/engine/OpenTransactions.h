#pragma once
// The sessions' open transactions as other sessions see them (DBCC OPENTRAN): when each began,
// its name and a log sequence number of its own. Transactions registers a transaction when
// @@TRANCOUNT goes from 0 to 1 and forgets it when the transaction ends.
#include <QDateTime>
#include <QString>
#include <optional>

namespace sqlstandin::opentran {

struct OpenTransaction {
    int spid = 0;
    QString name; // "user_transaction", "implicit_transaction" or the BEGIN TRAN name
    QDateTime started;
    qint64 sequence = 0; // numbers the server's transactions in the order they began
};

void begun(int spid, const QString& name);
void ended(int spid);
std::optional<OpenTransaction> of(int spid);

// "(sequence:offset:1)", the form of a log sequence number.
QString lsnText(const OpenTransaction& t);
// "Dec 17 2026  2:16:07:123PM" (CONVERT style 109).
QString startText(const QDateTime& t);

} // namespace sqlstandin::opentran
