/*
 * Reads a registry export into a map from normalised key path to its values, each keyed by
 * lowercase value name. parse decodes the bytes by their byte-order mark or by the code page, and
 * joins continued lines. It then checks the header to choose how string bytes decode, and applies
 * sections and values in file order, so later entries overwrite or delete earlier ones. Lines it
 * cannot read are counted and skipped. readString loads the file named by filePath on each call.
 */
#include "platform/Registry.h"

#include "platform/CodePage.h"

#include <QFile>
#include <QStringDecoder>

namespace orvo::registry {
namespace {

enum class Form { Version5, Regedit4 };

// Splits the decoded text into logical lines: CR LF or LF ends a line, and a line that ends in a
// backslash outside quotes (the hex forms) continues on the next one.
QStringList logicalLines(const QString& text) {
    QStringList raw = text.split(QLatin1Char('\n'));
    QStringList out;
    QString pending;
    bool continuing = false;
    for (QString line : raw) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        if (continuing)
            line = line.trimmed();
        pending += line;
        const QString t = pending.trimmed();
        // A trailing backslash continues the line only in a value line that holds "=hex", and
        // never in a section header.
        continuing = t.endsWith(QLatin1Char('\\')) && !t.startsWith(QLatin1Char('[')) &&
                     t.contains(QLatin1String("=hex"));
        if (continuing) {
            pending = t.left(t.size() - 1);
            continue;
        }
        out << pending;
        pending.clear();
    }
    // A file that ends in a continued line still keeps that last, unfinished line.
    if (!pending.isEmpty())
        out << pending;
    return out;
}

// Reads a quoted string starting at pos (which holds the opening quote). Returns the position after
// the closing quote, or -1 when the quote is not closed.
qsizetype readQuoted(const QString& line, qsizetype pos, QString* out) {
    out->clear();
    for (qsizetype i = pos + 1; i < line.size(); ++i) {
        const QChar c = line[i];
        if (c == QLatin1Char('\\') && i + 1 < line.size() &&
            (line[i + 1] == QLatin1Char('\\') || line[i + 1] == QLatin1Char('"'))) {
            // The export escapes only the backslash and the quote; any other backslash is literal.
            out->append(line[++i]);
        } else if (c == QLatin1Char('"')) {
            return i + 1;
        } else {
            out->append(c);
        }
    }
    return -1;
}

bool restIsBlank(const QString& line, qsizetype pos) {
    const QString rest = line.mid(pos).trimmed();
    // Text after a closing quote is allowed only when it is blank or a ';' comment.
    return rest.isEmpty() || rest.startsWith(QLatin1Char(';'));
}

bool parseHexBytes(const QString& text, QByteArray* out) {
    out->clear();
    const QString t = text.trimmed();
    // Empty hex data is valid and gives no bytes. An empty item, as in "01,,02", fails to parse
    // and refuses the whole value.
    if (t.isEmpty())
        return true;
    for (const QString& part : t.split(QLatin1Char(','))) {
        bool ok = false;
        const uint b = part.trimmed().toUInt(&ok, 16);
        if (!ok || b > 0xFF)
            return false;
        out->append(static_cast<char>(b));
    }
    return true;
}

QString decodeStringBytes(const QByteArray& bytes, Form form) {
    QString s;
    // Version 5 files hold strings as UTF-16 code units, with an odd last byte dropped; REGEDIT4
    // files hold them in the code page.
    if (form == Form::Version5) {
        s = QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData()), bytes.size() / 2);
    } else {
        s = codepage::decode(bytes);
    }
    return s;
}

QString stripTerminator(QString s) {
    // Removes every trailing NUL, so both the terminator and any padding go.
    while (s.endsWith(QChar(0)))
        s.chop(1);
    return s;
}

// Parses the right-hand side of name=value; false when it cannot be understood.
bool parseData(const QString& data, Form form, RegValue* v, bool* remove) {
    *remove = false;
    const QString d = data.trimmed();
    // A lone '-' deletes the value instead of setting it.
    if (d == u"-") {
        *remove = true;
        return true;
    }
    if (d.startsWith(QLatin1Char('"'))) {
        QString text;
        const qsizetype end = readQuoted(d, 0, &text);
        if (end < 0 || !restIsBlank(d, end))
            return false;
        v->kind = RegValue::String;
        v->text = text;
        return true;
    }
    const QString lower = d.toLower();
    if (lower.startsWith(u"dword:")) {
        bool ok = false;
        const QString hex = d.mid(6).trimmed();
        const uint n = hex.toUInt(&ok, 16);
        // At most eight hex digits are allowed, and the value is kept as decimal text, so
        // dword:0000000a gives "10".
        if (!ok || hex.size() > 8)
            return false;
        v->kind = RegValue::DWord;
        v->text = QString::number(n);
        return true;
    }
    int type = -1;
    qsizetype colon = -1;
    // Plain hex: is type 3, and hex(n): gives the type in hex, so hex(b): is type 11. colon is the
    // index of the ':' before the bytes.
    if (lower.startsWith(u"hex:")) {
        type = 3;
        colon = 3;
    } else if (lower.startsWith(u"hex(")) {
        const qsizetype close = lower.indexOf(QLatin1Char(')'));
        if (close < 0 || close + 1 >= lower.size() || lower[close + 1] != QLatin1Char(':'))
            return false;
        bool ok = false;
        type = lower.mid(4, close - 4).toInt(&ok, 16);
        if (!ok)
            return false;
        colon = close + 1;
    } else {
        return false;
    }
    QByteArray bytes;
    if (!parseHexBytes(d.mid(colon + 1), &bytes))
        return false;
    // Every hex form keeps its raw bytes, whatever its type.
    v->bytes = bytes;
    switch (type) {
    case 1:
    case 2:
        v->kind = type == 1 ? RegValue::String : RegValue::ExpandString;
        v->text = stripTerminator(decodeStringBytes(bytes, form));
        return true;
    case 7: {
        v->kind = RegValue::MultiString;
        // The text is split at NULs and the trailing empty parts are dropped, so "a" NUL "b" NUL
        // NUL gives "a", a newline and "b".
        QStringList parts = decodeStringBytes(bytes, form).split(QChar(0));
        while (!parts.isEmpty() && parts.last().isEmpty())
            parts.removeLast();
        v->text = parts.join(QLatin1Char('\n'));
        return true;
    }
    case 4:
    case 11: {
        const int width = type == 4 ? 4 : 8;
        if (bytes.size() != width)
            return false;
        quint64 n = 0;
        // The bytes are little-endian, so hex(4):0a,00,00,00 gives 10; any other byte count
        // refuses the value.
        for (int i = width - 1; i >= 0; --i)
            n = (n << 8) | static_cast<unsigned char>(bytes[i]);
        v->kind = type == 4 ? RegValue::DWord : RegValue::QWord;
        v->text = QString::number(n);
        return true;
    }
    default:
        // Any other type, including 3, keeps only its bytes as Binary.
        v->kind = RegValue::Binary;
        return true;
    }
}

} // namespace

QString filePath() {
    const QByteArray env = qgetenv("ORVO_REGISTRY_FILE");
    // An empty ORVO_REGISTRY_FILE counts as unset.
    return env.isEmpty() ? QStringLiteral("/etc/orvo/orvo.reg") : QString::fromLocal8Bit(env);
}

QString normalizeKey(const QString& keyPath) {
    QString k = keyPath.trimmed();
    while (k.endsWith(QLatin1Char('\\')))
        k.chop(1);
    while (k.startsWith(QLatin1Char('\\')))
        k.remove(0, 1);
    static const std::pair<const char*, const char*> kRoots[] = {{"hklm", "hkey_local_machine"},
                                                                 {"hkcu", "hkey_current_user"},
                                                                 {"hkcr", "hkey_classes_root"},
                                                                 {"hku", "hkey_users"},
                                                                 {"hkcc", "hkey_current_config"}};
    k = k.toLower();
    const QString root = k.section(QLatin1Char('\\'), 0, 0);
    for (const auto& [abbrev, full] : kRoots)
        if (root == QLatin1String(abbrev))
            k = QLatin1String(full) + k.mid(root.size());
    return k;
}

RegFile RegFile::parse(const QByteArray& data) {
    RegFile file;
    QString text;
    // A UTF-16LE or UTF-8 byte-order mark selects that encoding and is dropped; otherwise the
    // bytes decode in the configured code page.
    if (data.startsWith("\xFF\xFE")) {
        QStringDecoder utf16(QStringDecoder::Utf16LE);
        text = utf16(QByteArrayView(data).sliced(2));
    } else if (data.startsWith("\xEF\xBB\xBF")) {
        text = QString::fromUtf8(QByteArrayView(data).sliced(3));
    } else {
        text = codepage::decode(data);
    }
    const QStringList lines = logicalLines(text);
    qsizetype first = 0;
    while (first < lines.size() && lines[first].trimmed().isEmpty())
        ++first;
    if (first >= lines.size())
        return file;
    // The first non-blank line must be one of the two headers; otherwise the result is an empty
    // file with FValid still false.
    const QString header = lines[first].trimmed();
    Form form;
    if (header == u"Windows Registry Editor Version 5.00")
        form = Form::Version5;
    else if (header == u"REGEDIT4")
        form = Form::Regedit4;
    else
        return file; // not a registry file: nothing in it is trusted
    file.FValid = true;

    QHash<QString, RegValue>* current = nullptr;
    for (qsizetype i = first + 1; i < lines.size(); ++i) {
        const QString line = lines[i].trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char(';')))
            continue;
        if (line.startsWith(QLatin1Char('['))) {
            // Any section header ends the current section first, so after a malformed or deletion
            // header the following values count as skipped until a valid header.
            current = nullptr;
            if (!line.endsWith(QLatin1Char(']'))) {
                ++file.FSkipped;
                continue;
            }
            QString key = line.mid(1, line.size() - 2);
            if (key.startsWith(QLatin1Char('-'))) { // deletion entry: remove the key and its subkeys
                const QString gone = normalizeKey(key.mid(1));
                // Matching on the key itself, or on the key plus a backslash, removes subkeys but
                // not siblings that share a prefix: deleting a\b leaves a\bc. Only keys read
                // earlier in this file are removed.
                for (auto it = file.FKeys.begin(); it != file.FKeys.end();)
                    it = (it.key() == gone || it.key().startsWith(gone + QLatin1Char('\\')))
                             ? file.FKeys.erase(it)
                             : std::next(it);
                continue;
            }
            // A repeated header reopens the same key, so its values merge.
            current = &file.FKeys[normalizeKey(key)];
            continue;
        }
        if (!current) {
            ++file.FSkipped;
            continue;
        }
        QString name;
        qsizetype eq = -1;
        if (line.startsWith(QLatin1Char('@'))) {
            // @ is the default value, whose name stays empty.
            eq = 1;
        } else if (line.startsWith(QLatin1Char('"'))) {
            eq = readQuoted(line, 0, &name);
        }
        // Blanks between the name and '=' are allowed.
        while (eq >= 0 && eq < line.size() && line[eq].isSpace())
            ++eq;
        if (eq < 0 || eq >= line.size() || line[eq] != QLatin1Char('=')) {
            ++file.FSkipped;
            continue;
        }
        RegValue v;
        bool remove = false;
        if (!parseData(line.mid(eq + 1), form, &v, &remove)) {
            ++file.FSkipped;
            continue;
        }
        // Names are stored in lowercase, and a later value with the same name replaces the earlier
        // one.
        if (remove)
            current->remove(name.toLower());
        else
            current->insert(name.toLower(), v);
    }
    return file;
}

RegFile RegFile::load(const QString& path, QString* error) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("cannot open %1: %2").arg(path, f.errorString());
        return {};
    }
    // A registry export is small; a huge file is not one and is not read whole.
    constexpr qint64 kLimit = 64 * 1024 * 1024;
    if (f.size() > kLimit) {
        if (error)
            *error = QStringLiteral("%1 is too large to be a registry file").arg(path);
        return {};
    }
    // An empty file or one without a header is still returned, with error set when the caller
    // asked for it.
    RegFile file = parse(f.readAll());
    if (error && !file.isValid())
        *error = QStringLiteral("%1 is not a registry file").arg(path);
    return file;
}

std::optional<RegValue> RegFile::value(const QString& keyPath, const QString& valueName) const {
    // Both the key path and the value name match case-insensitively, through normalizeKey and
    // lowercasing.
    const auto key = FKeys.constFind(normalizeKey(keyPath));
    if (key == FKeys.constEnd())
        return std::nullopt;
    const auto v = key->constFind(valueName.toLower());
    if (v == key->constEnd())
        return std::nullopt;
    return *v;
}

bool RegFile::hasKey(const QString& keyPath) const {
    return FKeys.contains(normalizeKey(keyPath));
}

QString readString(const QString& keyPath, const QString& valueName) {
    // The file is read again on every call. A missing file, key or value, or a value of another
    // kind, gives an empty string.
    const RegFile file = RegFile::load(filePath());
    const auto v = file.value(keyPath, valueName);
    if (!v || (v->kind != RegValue::String && v->kind != RegValue::ExpandString))
        return {};
    return v->text;
}

} // namespace orvo::registry
