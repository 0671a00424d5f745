#include "database/OdbcCore.h"

#include <QRegularExpression>
#include <QStringList>
#include <array>
#include <mutex>

namespace orvo::db {

EProviderError::EProviderError(TProviderErrors errors)
    : Exception(primaryMessage(errors, &FPrimary)), FErrors(std::move(errors)) {
    if (FErrors.isEmpty()) {
        FErrors.append({Message(), 0, QStringLiteral("HY000")});
        FPrimary = 0;
    }
}

EProviderError::EProviderError(const QString& message, const QString& sqlState, int nativeError)
    : EProviderError(TProviderErrors{{message, nativeError, sqlState}}) {}

QString EProviderError::primaryMessage(const TProviderErrors& errors, int* index) {
    // The server's own error messages, all of them: a refused login reports both why ("Cannot open
    // database ...") and that it failed, and the driver sorts them by severity.
    *index = -1;
    QStringList texts;
    for (int i = 0; i < errors.size(); ++i) {
        if (errors[i].IsInformation())
            continue;
        if (*index < 0)
            *index = i;
        if (errors[i].NativeError != 0 && !texts.contains(errors[i].Description))
            texts << errors[i].Description;
    }
    if (*index < 0)
        *index = 0;
    if (!texts.isEmpty())
        return texts.join(u' ');
    return errors.isEmpty() ? QStringLiteral("Unspecified error") : errors.at(*index).Description;
}

OdbcHandle& OdbcHandle::operator=(OdbcHandle&& other) noexcept {
    if (this != &other) {
        reset();
        FType = other.FType;
        FHandle = other.FHandle;
        other.FHandle = SQL_NULL_HANDLE;
    }
    return *this;
}

void OdbcHandle::reset() noexcept {
    if (FHandle != SQL_NULL_HANDLE) {
        if (FType == SQL_HANDLE_DBC)
            SQLDisconnect(FHandle); // harmless when not connected
        SQLFreeHandle(FType, FHandle);
        FHandle = SQL_NULL_HANDLE;
    }
}

SQLHENV environment() {
    static SQLHENV env = [] {
        SQLHENV h = SQL_NULL_HENV;
        if (!succeeded(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &h)))
            return SQLHENV(SQL_NULL_HENV);
        SQLSetEnvAttr(h, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
        return h;
    }();
    if (env == SQL_NULL_HENV)
        throw EProviderError(
            QStringLiteral("The ODBC environment could not be created (is unixODBC installed?)"),
            QStringLiteral("HY001"));
    return env;
}

OdbcHandle allocateHandle(SQLSMALLINT type, SQLHANDLE parent) {
    SQLHANDLE h = SQL_NULL_HANDLE;
    const SQLRETURN rc = SQLAllocHandle(type, parent, &h);
    if (!succeeded(rc)) {
        TProviderErrors errors;
        collectDiagnostics(type == SQL_HANDLE_STMT ? SQL_HANDLE_DBC : SQL_HANDLE_ENV, parent, errors);
        if (errors.isEmpty())
            errors.append({QStringLiteral("Could not allocate an ODBC handle"), 0, QStringLiteral("HY001")});
        throw EProviderError(errors);
    }
    return OdbcHandle(type, h);
}

void collectDiagnostics(SQLSMALLINT type, SQLHANDLE handle, TProviderErrors& out) {
    if (handle == SQL_NULL_HANDLE)
        return;
    // Only the driver stack's own tags ("[unixODBC][FreeTDS][SQL Server]"): a server message may
    // itself begin with a bracketed name, such as a table's "[dbo].[Suburb]".
    static const QRegularExpression prefix(
        QStringLiteral("^(\\[(unixODBC|FreeTDS|SQL Server|Microsoft|Driver Manager|ODBC[^\\]]*)\\])+"));
    std::array<SQLWCHAR, 6> state{};
    std::array<SQLWCHAR, 2048> text{};
    for (SQLSMALLINT record = 1;; ++record) {
        SQLINTEGER native = 0;
        SQLSMALLINT length = 0;
        const SQLRETURN rc = SQLGetDiagRecW(type, handle, record, state.data(), &native, text.data(),
                                            static_cast<SQLSMALLINT>(text.size()), &length);
        if (!succeeded(rc))
            break;
        const qsizetype shown = std::min<qsizetype>(length, static_cast<qsizetype>(text.size()) - 1);
        QString description = fromWide(text.data(), shown);
        description.remove(prefix);
        out.append({description, static_cast<int>(native), fromWide(state.data(), 5)});
    }
}

} // namespace orvo::db
