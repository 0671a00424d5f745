#pragma once
// The lowest layer over unixODBC: RAII handles and the provider's diagnostic records. Every call
// that can produce diagnostics is followed by collectDiagnostics(), so informational messages
// (PRINT, DBCC, RESTORE progress) are kept as well as errors.
#include "platform/Exception.h"

#include <QList>
#include <QString>

#include <sql.h>
#include <sqlext.h>

namespace orvo::db {

// One entry of the provider error collection.
struct TProviderError {
    QString Description;
    int NativeError = 0;
    QString SQLState;
    // True for messages the server sends as information (PRINT, progress, SQLSTATE class 01).
    bool IsInformation() const { return SQLState.startsWith(QLatin1String("01")); }
};
using TProviderErrors = QList<TProviderError>;

// A failure reported by the provider (the ODBC driver or the server through it). Carries every
// diagnostic record of the failing call; the message is the text of the server's error messages
// (or of the driver's first error when the server said nothing).
class EProviderError : public Exception {
public:
    explicit EProviderError(TProviderErrors errors);
    EProviderError(const QString& message, const QString& sqlState, int nativeError = 0);
    const TProviderErrors& Errors() const noexcept { return FErrors; }
    // The first error record that is not information (or the first record).
    const TProviderError& Primary() const noexcept { return FErrors.at(FPrimary); }
    // True when the driver found the link to the server gone after the failure (its messages may
    // not say so: a server that went away can show as "Unknown error").
    bool LinkLost() const noexcept { return FLinkLost; }
    void SetLinkLost(bool value) noexcept { FLinkLost = value; }

private:
    static QString primaryMessage(const TProviderErrors& errors, int* index);
    TProviderErrors FErrors;
    int FPrimary = 0;
    bool FLinkLost = false;
};

// An owned ODBC handle of one type, freed by the destructor.
class OdbcHandle {
public:
    OdbcHandle() = default;
    OdbcHandle(SQLSMALLINT type, SQLHANDLE handle) : FType(type), FHandle(handle) {}
    ~OdbcHandle() { reset(); }
    OdbcHandle(OdbcHandle&& other) noexcept : FType(other.FType), FHandle(other.FHandle) {
        other.FHandle = SQL_NULL_HANDLE;
    }
    OdbcHandle& operator=(OdbcHandle&& other) noexcept;
    OdbcHandle(const OdbcHandle&) = delete;
    OdbcHandle& operator=(const OdbcHandle&) = delete;

    SQLHANDLE get() const noexcept { return FHandle; }
    SQLSMALLINT type() const noexcept { return FType; }
    explicit operator bool() const noexcept { return FHandle != SQL_NULL_HANDLE; }
    void reset() noexcept;

private:
    SQLSMALLINT FType = 0;
    SQLHANDLE FHandle = SQL_NULL_HANDLE;
};

// The process's ODBC environment (ODBC 3 behaviour), created on first use.
SQLHENV environment();

// Allocates a child handle (connection of the environment, statement of a connection).
OdbcHandle allocateHandle(SQLSMALLINT type, SQLHANDLE parent);

// Appends every diagnostic record of the handle to `out`, in record order. The vendor prefixes
// ("[FreeTDS][SQL Server]") are removed from the descriptions, as the server wrote them.
void collectDiagnostics(SQLSMALLINT type, SQLHANDLE handle, TProviderErrors& out);

inline bool succeeded(SQLRETURN rc) {
    return rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO;
}

// QString <-> SQLWCHAR (UTF-16 on unixODBC).
inline const SQLWCHAR* wide(const QString& text) {
    return reinterpret_cast<const SQLWCHAR*>(text.utf16());
}
inline QString fromWide(const SQLWCHAR* text, qsizetype length) {
    return QString::fromUtf16(reinterpret_cast<const char16_t*>(text), length);
}

} // namespace orvo::db
