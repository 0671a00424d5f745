#pragma once
// The product stores an OLE DB connection string ("Provider=SQLOLEDB;Data Source=...;..."). The
// ODBC layer needs an ODBC one for the configured driver (setting "Odbc/Driver", default
// FreeTDS). The translation keeps what the server needs and never lets a value add attributes:
// values that hold ';', '{', '}' or '=' are braced, with '}' doubled.
#include <QString>
#include <optional>

namespace orvo::db {

struct TOdbcConnectionString {
    QString Text;                      // for SQLDriverConnect
    QString Masked;                    // the same with the password replaced, for logs
    std::optional<int> ConnectTimeout; // "Connect Timeout" of the original, in seconds
};

// Translates an OLE DB connection string. Returns nothing, with a message in `error`, when the
// string cannot be understood (empty, a part without '=', an unterminated quote, a bad port).
std::optional<TOdbcConnectionString> translateConnectionString(const QString& oledb, QString* error);

// One ODBC attribute value, braced when it must be; nothing when the driver cannot take it (a
// value that needs braces and holds '}': the driver has no escape for it).
std::optional<QString> odbcValue(const QString& value);

// The OLE DB string with its password value replaced by "***" (for log lines).
QString maskConnectionString(const QString& oledb);

} // namespace orvo::db
