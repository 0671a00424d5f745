#pragma once
// Read-only registry over a file in the Windows ".reg" export format, both the UTF-16LE form with
// byte-order mark ("Windows Registry Editor Version 5.00") and the 8-bit "REGEDIT4" form.
// The file is $ORVO_REGISTRY_FILE or /etc/orvo/orvo.reg and is read on every call, as the
// registry would be. Key paths and value names match without regard to case.
#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>
#include <optional>

namespace orvo::registry {

QString filePath();

// One value as the file gives it.
struct RegValue {
    enum Kind { String, ExpandString, MultiString, DWord, QWord, Binary };
    Kind kind = String;
    QString text;     // String, ExpandString; MultiString joined by "\n"; DWord/QWord in decimal
    QByteArray bytes; // Binary (and the raw bytes of hex forms)
};

class RegFile {
public:
    // Parses the file's bytes. Lines that cannot be understood are skipped and counted, as the
    // registry editor would skip them on import.
    static RegFile parse(const QByteArray& data);
    static RegFile load(const QString& path, QString* error = nullptr);

    std::optional<RegValue> value(const QString& keyPath, const QString& valueName) const;
    bool hasKey(const QString& keyPath) const;
    int skippedLines() const { return FSkipped; }
    bool isValid() const { return FValid; }

private:
    QHash<QString, QHash<QString, RegValue>> FKeys; // normalized key -> lower-cased name -> value
    int FSkipped = 0;
    bool FValid = false;
};

// A string value (REG_SZ or REG_EXPAND_SZ) of the registry file; a missing file, key or value,
// or a value of another type, gives empty text. Failures are swallowed.
QString readString(const QString& keyPath, const QString& valueName);

// "HKLM\Software\X", "HKEY_LOCAL_MACHINE\Software\X\" -> "hkey_local_machine\software\x"
QString normalizeKey(const QString& keyPath);

} // namespace orvo::registry
