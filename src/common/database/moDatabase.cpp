#include "database/moDatabase.h"

#include "platform/CodePage.h"
#include "platform/Regional.h"
#include "runtime/moFormat.h"

#include <QLocale>

void SetupConnection(std::unique_ptr<orvo::db::TConnection>& AConnection, const QString& AConnectionString) {
    AConnection = std::make_unique<orvo::db::TConnection>(); // prompting is impossible by design
    AConnection->SetConnectionString(AConnectionString);
}

bool CheckConnectionString(const QString& AConnectionString, QString& AError) {
    std::unique_ptr<orvo::db::TConnection> connection;
    try {
        SetupConnection(connection, AConnectionString);
        connection->SetConnectionTimeout(2);
        connection->SetCommandTimeout(2);
        connection->Open();
        return true;
    } catch (const std::exception& e) {
        AError = orvo::exceptionMessage(e);
        return false;
    }
}

const QStringList moConnectionErrorTexts = {
    QStringLiteral("Connection failure"),
    QStringLiteral("SQL Server does not exist or access denied"),
    QStringLiteral("Cannot open database requested by the login"),
    QStringLiteral("Query timeout expired"),
};

const QStringList moConnectionErrorShortTexts = {
    QStringLiteral("Error:"),
    QStringLiteral("Login failed"),
    QStringLiteral("Cannot open database"),
};

bool moIsConnectionError(const std::exception& AException, const QString& ALastDescription) {
    const auto* provider = dynamic_cast<const orvo::db::EProviderError*>(&AException);
    if (!provider)
        return false;
    if (provider->LinkLost())
        return true;
    // Login failed, cannot open the database, the network library's "does not exist or access
    // denied" family, and the client's own link and time-out numbers.
    static const QList<int> numbers = {4060,  18456, 18452, 17,    53,    233,
                                       10053, 10054, 10060, 10061, 20009, 20017};
    for (const orvo::db::TProviderError& e : provider->Errors()) {
        if (e.SQLState.startsWith(QLatin1String("08")) || e.SQLState.startsWith(QLatin1String("HYT")))
            return true;
        if (numbers.contains(e.NativeError))
            return true;
    }
    // "Error:" alone would make every failure a connection error, so only the specific texts count.
    const QString texts[] = {ALastDescription, provider->Message()};
    for (const QString& text : texts) {
        for (const QString& known : moConnectionErrorTexts)
            if (text.contains(known, Qt::CaseInsensitive))
                return true;
        for (const QString& known : moConnectionErrorShortTexts.mid(1))
            if (text.contains(known, Qt::CaseInsensitive))
                return true;
    }
    return false;
}

TmoCurrency::TmoCurrency(double AValue) {
    const auto value = orvo::Decimal::fromDouble(AValue, 4);
    const auto units = value ? value->units(4) : std::nullopt;
    if (!units)
        throw orvo::Exception(QStringLiteral("'%1' is not a valid currency value").arg(AValue));
    Units = *units;
}

TmoCurrency TmoCurrency::FromUnits(qint64 AUnits) {
    TmoCurrency c;
    c.Units = AUnits;
    return c;
}

QString moSQLText(const QString& AValue) {
    return QString(AValue).replace(u'\'', QStringLiteral("''"));
}
QString moSQLIdent(const QString& AValue) {
    return QString(AValue).replace(u']', QStringLiteral("]]"));
}
QString moQuotedSQLText(const QString& AValue) {
    return u'\'' + moSQLText(AValue) + u'\'';
}
QString moQuotedSQLIdent(const QString& AValue) {
    return u'[' + moSQLIdent(AValue) + u']';
}

QString moFormatSQL(const QString& AFormat, const QVariantList& AValues) {
    QVariantList values;
    for (const QVariant& v : AValues)
        values << (v.metaType() == QMetaType::fromType<TmoCurrency>()
                       ? v.value<TmoCurrency>().Value().toVariant()
                       : v);
    return orvo::FormatListStrict(AFormat, values, orvo::NumberForm::Invariant);
}

std::optional<QString> moProcedureArgument(const QVariant& AValue) {
    if (orvo::IsIntegerValue(AValue))
        return AValue.toString();
    switch (AValue.typeId()) {
    case QMetaType::Bool:
        return AValue.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    case QMetaType::Double:
    case QMetaType::Float: {
        // The product's general number form, but always with "." (a "," would split the argument).
        QString s = orvo::regional::floatToStr(AValue.toDouble());
        return s.replace(orvo::regional::decimalSeparator(), u'.');
    }
    case QMetaType::QString:
        return moQuotedSQLText(AValue.toString());
    case QMetaType::QByteArray:
        return moQuotedSQLText(orvo::codepage::decode(AValue.toByteArray()));
    default:
        break;
    }
    // Currency and exact decimals: all their digits, "." whatever the region, no grouping.
    if (AValue.metaType() == QMetaType::fromType<TmoCurrency>())
        return AValue.value<TmoCurrency>().Value().text();
    if (AValue.metaType() == QMetaType::fromType<orvo::Decimal>())
        return AValue.value<orvo::Decimal>().text();
    return std::nullopt; // characters, pointers, objects, variants, interfaces
}

QString moStoredProcedureText(const QString& AProcedureName, const QVariantList& AValues) {
    QStringList args;
    for (const QVariant& v : AValues)
        if (const auto text = moProcedureArgument(v))
            args << *text;
    return orvo::Format(QStringLiteral("EXEC %s %s"), AProcedureName, args.join(u','));
}
