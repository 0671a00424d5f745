#include "platform/Settings.h"

#include "platform/DebugOutput.h"

#include <QFileInfo>
#include <QHash>
#include <QSettings>
#include <mutex>

namespace orvo::settings {
namespace {

struct State {
    bool loaded = false;
    QHash<QString, QString> values;    // lower-cased key -> value
    QHash<QString, QString> overrides; // lower-cased key -> value
    QString error;
};

std::mutex gMutex;
State gState;

void loadLocked() {
    if (gState.loaded)
        return;
    gState.loaded = true;
    gState.values.clear();
    gState.error.clear();
    const QString path = filePath();
    const QFileInfo info(path);
    if (!info.exists()) {
        gState.error = QStringLiteral("settings file %1 does not exist; defaults are used").arg(path);
    } else if (!info.isFile() || !info.isReadable()) {
        gState.error = QStringLiteral("settings file %1 cannot be read; defaults are used").arg(path);
    } else {
        QSettings ini(path, QSettings::IniFormat);
        if (ini.status() != QSettings::NoError) {
            gState.error =
                QStringLiteral("settings file %1 is not a valid INI file; defaults are used").arg(path);
        } else {
            const QStringList keys = ini.allKeys();
            for (const QString& key : keys) {
                const QVariant v = ini.value(key);
                // A value with commas comes back as a list; keep the text as written.
                const QString text = v.typeId() == QMetaType::QStringList
                                         ? v.toStringList().join(QLatin1Char(','))
                                         : v.toString();
                gState.values.insert(key.toLower(), text);
            }
        }
    }
    if (!gState.error.isEmpty() && info.exists())
        debugoutput::write(QStringLiteral("Settings: ") + gState.error);
}

std::optional<QString> lookup(const QString& key) {
    std::lock_guard lock(gMutex);
    loadLocked();
    const QString k = key.toLower();
    if (auto it = gState.overrides.constFind(k); it != gState.overrides.constEnd())
        return *it;
    if (auto it = gState.values.constFind(k); it != gState.values.constEnd())
        return *it;
    return std::nullopt;
}

} // namespace

QString filePath() {
    const QByteArray env = qgetenv("ORVO_TOOLS_CONFIG");
    return env.isEmpty() ? QStringLiteral("/etc/orvo/tools.ini") : QString::fromLocal8Bit(env);
}

QString value(const QString& key, const QString& defaultValue) {
    return lookup(key).value_or(defaultValue);
}

int intValue(const QString& key, int defaultValue) {
    const auto v = lookup(key);
    if (!v)
        return defaultValue;
    bool ok = false;
    const int n = v->trimmed().toInt(&ok);
    return ok ? n : defaultValue;
}

bool boolValue(const QString& key, bool defaultValue) {
    const auto v = lookup(key);
    if (!v)
        return defaultValue;
    const QString t = v->trimmed().toLower();
    if (t == u"1" || t == u"true" || t == u"yes" || t == u"on")
        return true;
    if (t == u"0" || t == u"false" || t == u"no" || t == u"off")
        return false;
    return defaultValue;
}

std::optional<QString> find(const QString& key) {
    return lookup(key);
}

std::optional<QString> required(const QString& key, QString* errorMessage) {
    auto v = lookup(key);
    if (v && !v->isEmpty())
        return v;
    if (errorMessage)
        *errorMessage = QStringLiteral("The setting %1 is missing from %2.").arg(key, filePath());
    return std::nullopt;
}

bool invalid(const QString& key, const QString& text, const QString& expected, QString* errorMessage) {
    if (errorMessage)
        *errorMessage = QStringLiteral("The setting %1 is \"%2\" in %3; expected %4")
                            .arg(key, text, filePath(), expected);
    return false;
}

bool isSecret(const QString& key) {
    static const char* const kMarks[] = {"password", "passwd",  "secret", "apikey",    "api_key",
                                         "token",    "webhook", "key",    "passphrase"};
    const QString name = key.section(QLatin1Char('/'), -1).toLower();
    for (const char* mark : kMarks)
        if (name.contains(QLatin1String(mark)))
            return true;
    return false;
}

QString display(const QString& key) {
    if (isSecret(key))
        return lookup(key) ? QStringLiteral("(set)") : QStringLiteral("(not set)");
    return value(key);
}

QString loadError() {
    std::lock_guard lock(gMutex);
    loadLocked();
    return gState.error;
}

void reload() {
    std::lock_guard lock(gMutex);
    gState.loaded = false;
    gState.overrides.clear();
}

void setOverride(const QString& key, const QString& v) {
    std::lock_guard lock(gMutex);
    gState.overrides.insert(key.toLower(), v);
}

void clearOverrides() {
    std::lock_guard lock(gMutex);
    gState.overrides.clear();
}

} // namespace orvo::settings
