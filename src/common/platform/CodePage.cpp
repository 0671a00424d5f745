#include "platform/CodePage.h"

#include "platform/Settings.h"

#include <memory>
#include <unicode/ucnv.h>
#include <unicode/ucnv_err.h>

namespace orvo::codepage {
namespace {

struct ConverterCloser {
    void operator()(UConverter* c) const { ucnv_close(c); }
};
using Converter = std::unique_ptr<UConverter, ConverterCloser>;

Converter open(const QString& codePage) {
    UErrorCode status = U_ZERO_ERROR;
    Converter conv(ucnv_open(codePage.toLatin1().constData(), &status));
    if (U_FAILURE(status))
        return nullptr;
    status = U_ZERO_ERROR;
    ucnv_setSubstChars(conv.get(), "?", 1, &status);
    // Bytes without a mapping decode to the code point of the same number, as Windows does for
    // the five holes of windows-1252, so that no byte is ever lost.
    return conv;
}

// One converter per thread for the configured code page; ICU converters are not thread-safe.
UConverter* configured() {
    thread_local QString cachedName;
    thread_local Converter cached;
    const QString wanted = name();
    if (!cached || cachedName != wanted) {
        cached = open(wanted);
        if (!cached)
            cached = open(QStringLiteral("windows-1252"));
        cachedName = wanted;
    }
    return cached.get();
}

QByteArray encodeOn(UConverter* conv, QStringView text) {
    if (text.isEmpty())
        return {};
    ucnv_reset(conv);
    QByteArray out;
    out.resize(UCNV_GET_MAX_BYTES_FOR_STRING(text.size(), ucnv_getMaxCharSize(conv)));
    UErrorCode status = U_ZERO_ERROR;
    const int32_t n = ucnv_fromUChars(conv, out.data(), static_cast<int32_t>(out.size()),
                                      reinterpret_cast<const UChar*>(text.utf16()),
                                      static_cast<int32_t>(text.size()), &status);
    out.resize(U_FAILURE(status) ? 0 : n);
    return out;
}

QString decodeOn(UConverter* conv, QByteArrayView bytes) {
    if (bytes.isEmpty())
        return {};
    ucnv_reset(conv);
    QString out;
    out.resize(bytes.size() * 2 + 1);
    UErrorCode status = U_ZERO_ERROR;
    const int32_t n =
        ucnv_toUChars(conv, reinterpret_cast<UChar*>(out.data()), static_cast<int32_t>(out.size()),
                      bytes.data(), static_cast<int32_t>(bytes.size()), &status);
    if (U_FAILURE(status))
        return {};
    out.resize(n);
    // ICU substitutes U+001A for a byte without a mapping; Windows gives the byte's own value.
    // In a single-byte code page the positions line up, so the byte can be put back.
    if (out.size() == bytes.size() && out.contains(QChar(0x1A))) {
        for (qsizetype i = 0; i < out.size(); ++i)
            if (out[i] == QChar(0x1A))
                out[i] = QChar(static_cast<unsigned char>(bytes[i]));
    }
    return out;
}

} // namespace

QString name() {
    return settings::value(QStringLiteral("Platform/CodePage"), QStringLiteral("windows-1252"));
}

QByteArray encode(QStringView text) {
    return encodeOn(configured(), text);
}

QString decode(QByteArrayView bytes) {
    return decodeOn(configured(), bytes);
}

bool encodeWith(const QString& codePage, QStringView text, QByteArray* out) {
    Converter conv = open(codePage);
    if (!conv)
        return false;
    *out = encodeOn(conv.get(), text);
    return true;
}

bool decodeWith(const QString& codePage, QByteArrayView bytes, QString* out) {
    Converter conv = open(codePage);
    if (!conv)
        return false;
    *out = decodeOn(conv.get(), bytes);
    return true;
}

} // namespace orvo::codepage
