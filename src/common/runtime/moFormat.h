#pragma once
// The printf-like format routine of the suite's message texts: "%s", "%d", "%u", "%x", "%f", "%e",
// "%g", "%n", "%m", "%p" and "%%", with optional "index:", "-", width and ".precision" (either may
// be "*"), filled in order. A placeholder without a fitting argument is left as written, so a
// mistaken format never loses the rest of a log line. Decimal separators follow the user's regional
// settings, except in the invariant form that statement text uses ("." and no grouping).
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <concepts>
#include <string>

namespace orvo {

enum class NumberForm { Regional, Invariant };

QString FormatList(const QString& format, const QVariantList& args,
                   NumberForm numbers = NumberForm::Regional);

// Whether the value is an integer of any width (not a Boolean, a character or a number in text).
bool IsIntegerValue(const QVariant& AValue);

// FormatList for text that must be exact (statements): a placeholder without a value of its kind
// raises orvo::Exception instead of staying as written. Integer placeholders ("%d", "%u", "%x",
// "%p" and "*") take integers, the number ones ("%f", "%e", "%g", "%n", "%m") integers or floating
// point, "%s" any value; a null value, a Boolean for a number, an unknown letter, a missing value
// and a format ending inside a placeholder all raise.
QString FormatListStrict(const QString& format, const QVariantList& args, NumberForm numbers);

inline QVariant FormatArg(const QString& v) {
    return v;
}
inline QVariant FormatArg(QStringView v) {
    return v.toString();
}
inline QVariant FormatArg(const char* v) {
    return QString::fromUtf8(v);
}
inline QVariant FormatArg(const std::string& v) {
    return QString::fromStdString(v);
}
inline QVariant FormatArg(const QVariant& v) {
    return v;
}
template <std::integral T>
QVariant FormatArg(T v) {
    if constexpr (std::is_signed_v<T>)
        return QVariant(static_cast<qlonglong>(v));
    else
        return QVariant(static_cast<qulonglong>(v));
}
template <std::floating_point T>
QVariant FormatArg(T v) {
    return QVariant(static_cast<double>(v));
}

template <typename... Args>
QString Format(const QString& format, const Args&... args) {
    return FormatList(format, QVariantList{FormatArg(args)...});
}

} // namespace orvo
