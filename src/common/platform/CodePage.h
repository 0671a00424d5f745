#pragma once
// The 8-bit code page that stands in for the Windows ANSI code page: files shared with the Windows
// product, XOR ciphers and 8-bit logs use it. Setting "Platform/CodePage", default windows-1252.
#include <QByteArray>
#include <QString>

namespace orvo::codepage {

// The configured code page's name (as ICU knows it).
QString name();

// UTF-16 to 8-bit bytes; a character the code page cannot hold becomes "?".
QByteArray encode(QStringView text);
// 8-bit bytes to UTF-16; every byte decodes (undefined ones to their control character).
QString decode(QByteArrayView bytes);

// Conversions with an explicit code page (for documents that declare their own encoding).
// Returns false when the name is unknown.
bool encodeWith(const QString& codePage, QStringView text, QByteArray* out);
bool decodeWith(const QString& codePage, QByteArrayView bytes, QString* out);

} // namespace orvo::codepage
