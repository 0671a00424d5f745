#pragma once
// The tools authorization code of the day, shared by the host and every plug-in. The code is a
// keyed hash (HMAC-SHA256) of the local calendar date under a secret key from the settings, so it
// cannot be guessed from the date; support staff work it out with tooldeck-authcode. It is never
// stored, shown or logged.
#include <QDate>
#include <QString>
#include <cstdint>
#include <optional>

namespace orvo::auth {

// The setting that holds the secret key.
inline constexpr const char* AuthorizationKeySetting = "ToolDeck/AuthorizationKey";

// The code for a given day under the configured key; nothing, with a message naming the setting,
// when the key is missing or empty. Never 0: 0 is what the host passes for "no authorization".
std::optional<std::uint16_t> CodeForDate(const QDate& ADate, QString* AErrorMessage = nullptr);

// The code of a day under an explicit key (for the calculator and tests).
std::uint16_t CodeForDateWithKey(const QDate& ADate, const QByteArray& AKey);

} // namespace orvo::auth

// The code of today's local date (orvo::clock), or nothing when the key is missing.
std::optional<std::uint16_t> GetCode(QString* AErrorMessage = nullptr);

// True when the code equals today's code, compared as 16-bit values; false without a key.
bool Authenticate(std::uint16_t ACode);
