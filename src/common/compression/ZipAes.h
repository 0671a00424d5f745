#pragma once
// WinZip's AES-256 encryption of a ZIP entry (the AE-2 form that 7-Zip and libarchive read): a
// random salt, keys derived from the password with PBKDF2-HMAC-SHA1, the deflated bytes encrypted
// with AES-256 in WinZip's counter mode and authenticated with HMAC-SHA1. The entry's data is the
// preamble (salt and password verifier), the ciphertext and the authentication code, in that order.
#include <QByteArray>
#include <QtGlobal>
#include <memory>

class TZipAesEncryptor {
public:
    // Bytes the encryption adds to an entry's compressed size: salt, verifier, authentication code.
    static constexpr quint64 kOverhead = 16 + 2 + 10;

    // APassword is the password's UTF-8 bytes. Raises orvo::Exception when no random salt or keys
    // can be had; the message never holds the password.
    explicit TZipAesEncryptor(const QByteArray& APassword);
    ~TZipAesEncryptor();
    TZipAesEncryptor(const TZipAesEncryptor&) = delete;
    TZipAesEncryptor& operator=(const TZipAesEncryptor&) = delete;

    // Written before the first ciphertext byte.
    QByteArray Preamble() const;
    // Encrypts the next ALength bytes of the stream; the result stays valid until the next call.
    const char* Encrypt(const char* AData, qint64 ALength);
    // The authentication code over all ciphertext, written after it. Call once, last.
    QByteArray Finish();

private:
    struct State;
    std::unique_ptr<State> FState;
};
