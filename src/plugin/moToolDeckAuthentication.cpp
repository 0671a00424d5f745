#include "plugin/moToolDeckAuthentication.h"

#include "platform/Clock.h"
#include "platform/Settings.h"

#include <QCryptographicHash>
#include <QMessageAuthenticationCode>

namespace orvo::auth {

std::uint16_t CodeForDateWithKey(const QDate& ADate, const QByteArray& AKey) {
    const QByteArray day = ADate.toString(Qt::ISODate).toLatin1();
    const QByteArray mac = QMessageAuthenticationCode::hash(day, AKey, QCryptographicHash::Sha256);
    const auto* bytes = reinterpret_cast<const unsigned char*>(mac.constData());
    const std::uint32_t word = (std::uint32_t(bytes[0]) << 24) | (std::uint32_t(bytes[1]) << 16) |
                               (std::uint32_t(bytes[2]) << 8) | std::uint32_t(bytes[3]);
    // 1..65535: a zero code would match the host's "no authorization" argument.
    return static_cast<std::uint16_t>(word % 65535u + 1u);
}

std::optional<std::uint16_t> CodeForDate(const QDate& ADate, QString* AErrorMessage) {
    const std::optional<QString> key =
        settings::required(QString::fromLatin1(AuthorizationKeySetting), AErrorMessage);
    if (!key)
        return std::nullopt;
    return CodeForDateWithKey(ADate, key->toUtf8());
}

} // namespace orvo::auth

std::optional<std::uint16_t> GetCode(QString* AErrorMessage) {
    return orvo::auth::CodeForDate(orvo::clock::now().date(), AErrorMessage);
}

bool Authenticate(std::uint16_t ACode) {
    const std::optional<std::uint16_t> code = GetCode();
    return code && *code == ACode;
}
