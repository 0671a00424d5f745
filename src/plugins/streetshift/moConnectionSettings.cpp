#include "moConnectionSettings.h"

namespace {
constexpr std::initializer_list<const char*> ServerKeys = {"Data Source", "Server", "Address", "Addr",
                                                           "Network Address"};
constexpr std::initializer_list<const char*> SecurityKeys = {"Integrated Security", "Trusted_Connection"};
constexpr std::initializer_list<const char*> UserKeys = {"User ID", "UID", "User"};
constexpr std::initializer_list<const char*> PasswordKeys = {"Password", "PWD"};
constexpr std::initializer_list<const char*> DatabaseKeys = {"Initial Catalog", "Database"};

bool isKey(const QString& AKey, std::initializer_list<const char*> AKeys) {
    for (const char* key : AKeys)
        if (AKey.compare(QLatin1String(key), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}
} // namespace

std::optional<TConnectionSettings> TConnectionSettings::FromString(const QString& AConnectionString,
                                                                   QString* AError) {
    TConnectionSettings settings;
    if (AConnectionString.trimmed().isEmpty()) {
        settings.FParts.append({QStringLiteral("Provider"), QStringLiteral("SQLOLEDB.1"), QString()});
        return settings;
    }
    auto parts = orvo::db::parseOleDbParts(AConnectionString, AError);
    if (!parts)
        return std::nullopt;
    settings.FParts = std::move(*parts);
    return settings;
}

std::optional<QString> TConnectionSettings::value(std::initializer_list<const char*> AKeys) const {
    // The last occurrence wins, as with OLE DB.
    for (qsizetype i = FParts.size() - 1; i >= 0; --i)
        if (isKey(FParts[i].Key, AKeys))
            return FParts[i].Value;
    return std::nullopt;
}

void TConnectionSettings::remove(std::initializer_list<const char*> AKeys) {
    FParts.removeIf([&](const orvo::db::TOleDbPart& part) { return isKey(part.Key, AKeys); });
}

void TConnectionSettings::setValue(std::initializer_list<const char*> AKeys, const QString& AValue,
                                   bool ARemoveWhenEmpty) {
    if (AValue.isEmpty() && ARemoveWhenEmpty) {
        remove(AKeys);
        return;
    }
    for (qsizetype i = FParts.size() - 1; i >= 0; --i)
        if (isKey(FParts[i].Key, AKeys)) {
            if (FParts[i].Value != AValue)
                FParts[i] = {FParts[i].Key, AValue, QString()};
            return;
        }
    FParts.append({QLatin1String(*AKeys.begin()), AValue, QString()});
}

QString TConnectionSettings::Server() const {
    return value(ServerKeys).value_or(QString());
}
void TConnectionSettings::SetServer(const QString& AValue) {
    setValue(ServerKeys, AValue.trimmed(), true);
}

bool TConnectionSettings::IntegratedSecurity() const {
    const QString v = value(SecurityKeys).value_or(QString()).trimmed().toLower();
    return v == u"sspi" || v == u"true" || v == u"yes";
}
void TConnectionSettings::SetIntegratedSecurity(bool AValue) {
    if (AValue == IntegratedSecurity())
        return;
    if (AValue) {
        remove(UserKeys);
        remove(PasswordKeys);
        setValue(SecurityKeys, QStringLiteral("SSPI"), false);
    } else {
        remove(SecurityKeys);
    }
}

QString TConnectionSettings::UserName() const {
    return value(UserKeys).value_or(QString());
}
void TConnectionSettings::SetUserName(const QString& AValue) {
    setValue(UserKeys, AValue, true);
}

QString TConnectionSettings::Password() const {
    return value(PasswordKeys).value_or(QString());
}
void TConnectionSettings::SetPassword(const QString& AValue) {
    // An empty password is still a password when a login is given.
    if (AValue.isEmpty() && !value(PasswordKeys))
        return;
    setValue(PasswordKeys, AValue, false);
}

QString TConnectionSettings::Database() const {
    return value(DatabaseKeys).value_or(QString());
}
void TConnectionSettings::SetDatabase(const QString& AValue) {
    setValue(DatabaseKeys, AValue.trimmed(), true);
}

QString TConnectionSettings::ToString() const {
    return orvo::db::composeOleDbParts(FParts);
}

QString TConnectionSettings::WithDatabase(const QString& ADatabase) const {
    TConnectionSettings copy = *this;
    copy.SetDatabase(ADatabase);
    return copy.ToString();
}
