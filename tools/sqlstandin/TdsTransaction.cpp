#include "TdsTransaction.h"

#include "TdsLogin.h"
#include "TdsWire.h"

namespace sqlstandin {

namespace {

QString bVarchar(ByteReader& r) {
    const std::uint8_t chars = r.u8();
    return r.ucs2(chars);
}

} // namespace

TransactionRequest parseTransactionRequest(QByteArrayView data, std::uint32_t tdsVersion) {
    ByteReader r(data);
    if (tdsVersion >= tdsver::V7_2) {
        const std::uint32_t headers = r.u32();
        if (headers < 4 || headers > std::uint32_t(data.size()))
            throw ProtocolError("transaction manager headers longer than the message");
        r.seek(headers);
    }
    TransactionRequest t;
    t.requestType = r.u16();
    switch (t.requestType) {
    case 5: // TM_BEGIN_XACT: isolation level, name
        t.kind = TransactionRequest::Kind::Begin;
        r.u8();
        t.name = bVarchar(r);
        break;
    case 7: // TM_COMMIT_XACT and TM_ROLLBACK_XACT: name, then perhaps a new transaction
    case 8:
        t.kind = t.requestType == 7 ? TransactionRequest::Kind::Commit : TransactionRequest::Kind::Rollback;
        t.name = bVarchar(r);
        if (r.remaining() > 0 && r.u8() != 0) {
            t.beginAfter = true;
            if (r.remaining() > 0)
                r.u8(); // isolation level
            if (r.remaining() > 0)
                bVarchar(r);
        }
        break;
    case 9: // TM_SAVE_XACT
        t.kind = TransactionRequest::Kind::Save;
        t.name = bVarchar(r);
        break;
    default:
        t.kind = TransactionRequest::Kind::Unsupported;
    }
    return t;
}

QString transactionRequestSql(const TransactionRequest& r) {
    QString escaped = r.name;
    const QString name = r.name.isEmpty()
                             ? QString()
                             : QStringLiteral(" [%1]").arg(escaped.replace(u']', QStringLiteral("]]")));
    switch (r.kind) {
    case TransactionRequest::Kind::Begin:
        return QStringLiteral("BEGIN TRANSACTION") + name;
    case TransactionRequest::Kind::Commit:
        return QStringLiteral("COMMIT TRANSACTION") +
               (r.beginAfter ? QStringLiteral(" BEGIN TRANSACTION") : QString());
    case TransactionRequest::Kind::Rollback:
        return QStringLiteral("ROLLBACK TRANSACTION") + name +
               (r.beginAfter ? QStringLiteral(" BEGIN TRANSACTION") : QString());
    case TransactionRequest::Kind::Save:
        return QStringLiteral("SAVE TRANSACTION") + name;
    case TransactionRequest::Kind::Unsupported:
        break;
    }
    return {};
}

} // namespace sqlstandin
