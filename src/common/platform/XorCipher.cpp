#include "platform/XorCipher.h"

#include "platform/CodePage.h"

namespace orvo::cipher {

QByteArray xorBytes(QByteArrayView data, QByteArrayView key) {
    QByteArray out(data.data(), data.size());
    if (key.isEmpty())
        return out;
    const qsizetype k = key.size();
    for (qsizetype i = 0; i < out.size(); ++i)
        out[i] = static_cast<char>(out[i] ^ key[i % k]);
    return out;
}

QString xorText(const QString& text, const QString& key) {
    return codepage::decode(xorBytes(codepage::encode(text), codepage::encode(key)));
}

} // namespace orvo::cipher
