#pragma once
// Settings of the build: service addresses, accounts, keys, the ODBC driver name, the code page
// and the Linux stand-ins for the Windows default folders. One INI file, read once:
// $ORVO_TOOLS_CONFIG, or /etc/orvo/tools.ini. Keys are "Group/Name" as QSettings spells them.
// A missing or unreadable file leaves every setting at its default; the reason is logged once.
#include <QString>
#include <QVariant>
#include <optional>

namespace orvo::settings {

QString filePath();

// The value of a key, or the default when the key is absent.
QString value(const QString& key, const QString& defaultValue = {});
int intValue(const QString& key, int defaultValue);
bool boolValue(const QString& key, bool defaultValue);

// The value, or nothing; for settings without a sensible default (accounts, keys, addresses).
std::optional<QString> find(const QString& key);

// A setting that must be present: the value, or nothing with a message that names the key and
// the file, for the caller to show at the point of use.
std::optional<QString> required(const QString& key, QString* errorMessage);

// A setting whose value cannot be used: false, with a message naming the key, its value, the file
// and what was expected.
bool invalid(const QString& key, const QString& text, const QString& expected, QString* errorMessage);

// True for keys whose values are secrets (passwords, keys, tokens, webhooks): such values are
// never written to a log, a window or a report. Use display() when a setting must be shown.
bool isSecret(const QString& key);
QString display(const QString& key);

// Why the file could not be read, or empty.
QString loadError();

// Reads the file again (tests change ORVO_TOOLS_CONFIG between cases).
void reload();

// Test hook: a value that takes precedence over the file until reload() or clearOverrides().
void setOverride(const QString& key, const QString& value);
void clearOverrides();

} // namespace orvo::settings
