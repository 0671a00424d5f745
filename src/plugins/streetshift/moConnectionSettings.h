#pragma once
// What the connection dialog edits in an OLE DB connection string: server, security, login and
// database. Everything else the string holds (provider, time-outs, unknown keywords) is kept as
// written, in its place, so that a string pasted from a Windows installation comes back the same.
#include "database/ConnectionString.h"

#include <QString>
#include <optional>

class TConnectionSettings {
public:
    // Reads the string; nothing, with a message, when it is not an OLE DB connection string.
    static std::optional<TConnectionSettings> FromString(const QString& AConnectionString, QString* AError);

    QString Server() const;
    void SetServer(const QString& AValue);
    bool IntegratedSecurity() const;
    // Integrated security drops the login; a SQL login drops the integrated setting.
    void SetIntegratedSecurity(bool AValue);
    QString UserName() const;
    void SetUserName(const QString& AValue);
    QString Password() const;
    void SetPassword(const QString& AValue);
    QString Database() const;
    void SetDatabase(const QString& AValue);

    QString ToString() const;
    // The same string naming another database (for listing the server's databases from master).
    QString WithDatabase(const QString& ADatabase) const;

private:
    std::optional<QString> value(std::initializer_list<const char*> AKeys) const;
    // Replaces the value of the last of the keys present (keeping its spelling), else appends
    // the first key; an empty value with ARemoveWhenEmpty removes every one of the keys.
    void setValue(std::initializer_list<const char*> AKeys, const QString& AValue, bool ARemoveWhenEmpty);
    void remove(std::initializer_list<const char*> AKeys);

    QList<orvo::db::TOleDbPart> FParts;
};
