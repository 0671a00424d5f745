#pragma once
// Repeating-key XOR over bytes: byte i of the data is combined with byte (i mod key length) of the
// key. Enciphering and deciphering are the same operation; an empty key leaves the data unchanged.
#include <QByteArray>
#include <QString>

namespace orvo::cipher {

QByteArray xorBytes(QByteArrayView data, QByteArrayView key);

// Text through the 8-bit code page: both converted to bytes, combined, and read back as text.
QString xorText(const QString& text, const QString& key);

} // namespace orvo::cipher
