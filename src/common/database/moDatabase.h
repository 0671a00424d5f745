#pragma once
// Free routines of the database layer: connection objects, the connection-string test, the
// connection-error decision, and the helpers that put values into statement text safely.
#include "database/Connection.h"
#include "platform/Decimal.h"

#include <QString>
#include <QStringList>
#include <QVariantList>
#include <exception>
#include <memory>

// A currency value in an AValues list (its text is the currency form, not the float form). Held
// as money holds it, in ten-thousandths, so every money value is exact.
struct TmoCurrency {
    TmoCurrency() = default;
    TmoCurrency(double AValue); // rounded to four decimals
    static TmoCurrency FromUnits(qint64 AUnits);
    orvo::Decimal Value() const { return orvo::Decimal::fromUnits(Units, 4); }
    qint64 Units = 0;
};
Q_DECLARE_METATYPE(TmoCurrency)

// Creates a connection object without owner, prompt off, with the string set; not opened.
void SetupConnection(std::unique_ptr<orvo::db::TConnection>& AConnection, const QString& AConnectionString);

// Opens the string on a throw-away connection bounded by 2-second time-outs.
bool CheckConnectionString(const QString& AConnectionString, QString& AError);

// Server message texts of connection failures, and shorter fragments of the same.
extern const QStringList moConnectionErrorTexts;
extern const QStringList moConnectionErrorShortTexts;

// Whether a failure means the link to the server is broken or cannot be made: SQLSTATE class 08,
// a time-out, the server's login and open-database numbers, or one of the texts above in the
// description of the provider's last message.
bool moIsConnectionError(const std::exception& AException, const QString& ALastDescription);

// Value text for statements. Inside single quotes: every ' doubled. As an identifier: every ]
// doubled. The Quoted forms add the quotes or brackets themselves.
QString moSQLText(const QString& AValue);
QString moSQLIdent(const QString& AValue);
QString moQuotedSQLText(const QString& AValue);
QString moQuotedSQLIdent(const QString& AValue);

// Fills a format with values like the log formats do, but raises an error when the placeholders
// and the values do not match (a statement must never run half-filled).
QString moFormatSQL(const QString& AFormat, const QVariantList& AValues);

// The text of one AValues entry for a procedure call, or nothing for a kind that is skipped.
std::optional<QString> moProcedureArgument(const QVariant& AValue);
// "EXEC name arg1,arg2" (a blank after the name even without arguments).
QString moStoredProcedureText(const QString& AProcedureName, const QVariantList& AValues);
