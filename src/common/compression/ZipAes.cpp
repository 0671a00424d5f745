#include "compression/ZipAes.h"

#include "platform/Exception.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/params.h>
#include <openssl/rand.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

namespace {

constexpr int kSaltLength = 16;    // for AES-256
constexpr int kKeyLength = 32;     // AES-256 and the HMAC key alike
constexpr int kVerifierLength = 2; // lets a reader refuse a wrong password early
constexpr int kIterations = 1000;  // WinZip's fixed PBKDF2 count
constexpr int kMacLength = 10;     // HMAC-SHA1, truncated
constexpr size_t kBlock = 16;
constexpr size_t kBatchBlocks = 4096; // counter blocks encrypted per call: 64 KiB of keystream

[[noreturn]] void fail(const char* AStep) {
    throw orvo::Exception(QStringLiteral("Cannot encrypt the archive: %1 failed").arg(QLatin1String(AStep)));
}

} // namespace

struct TZipAesEncryptor::State {
    std::array<unsigned char, kSaltLength> Salt{};
    std::array<unsigned char, kVerifierLength> Verifier{};
    EVP_CIPHER_CTX* Cipher = nullptr;
    EVP_MAC* Mac = nullptr;
    EVP_MAC_CTX* MacContext = nullptr;
    // WinZip's counter: a 128-bit little-endian number, 1 for the first block.
    std::array<unsigned char, kBlock> Counter{1};
    std::vector<unsigned char> Counters;  // a batch of counter blocks
    std::vector<unsigned char> Keystream; // their encryption
    size_t KeystreamUsed = 0;             // bytes of Keystream already spent
    size_t KeystreamSize = 0;
    std::vector<char> Output;

    ~State() {
        EVP_CIPHER_CTX_free(Cipher);
        EVP_MAC_CTX_free(MacContext);
        EVP_MAC_free(Mac);
        OPENSSL_cleanse(Keystream.data(), Keystream.size());
    }

    void NextCounter() {
        for (unsigned char& byte : Counter)
            if (++byte != 0)
                break;
    }

    void Refill() {
        Counters.resize(kBatchBlocks * kBlock);
        Keystream.resize(kBatchBlocks * kBlock);
        for (size_t i = 0; i < kBatchBlocks; ++i) {
            std::memcpy(Counters.data() + i * kBlock, Counter.data(), kBlock);
            NextCounter();
        }
        int length = 0;
        if (EVP_EncryptUpdate(Cipher, Keystream.data(), &length, Counters.data(),
                              static_cast<int>(Counters.size())) != 1 ||
            static_cast<size_t>(length) != Counters.size())
            fail("AES");
        KeystreamSize = Keystream.size();
        KeystreamUsed = 0;
    }
};

TZipAesEncryptor::TZipAesEncryptor(const QByteArray& APassword) : FState(std::make_unique<State>()) {
    State& s = *FState;
    if (RAND_bytes(s.Salt.data(), kSaltLength) != 1)
        fail("the random salt");
    std::array<unsigned char, 2 * kKeyLength + kVerifierLength> derived{};
    if (PKCS5_PBKDF2_HMAC(APassword.constData(), static_cast<int>(APassword.size()), s.Salt.data(),
                          kSaltLength, kIterations, EVP_sha1(), static_cast<int>(derived.size()),
                          derived.data()) != 1)
        fail("the key derivation");
    const unsigned char* aesKey = derived.data();
    const unsigned char* macKey = derived.data() + kKeyLength;
    std::memcpy(s.Verifier.data(), derived.data() + 2 * kKeyLength, kVerifierLength);

    // Counter mode over single blocks: OpenSSL's own counter mode counts big-endian, WinZip's
    // little-endian, so the keystream is made from ECB over our counter blocks.
    s.Cipher = EVP_CIPHER_CTX_new();
    const bool cipherOk = s.Cipher &&
                          EVP_EncryptInit_ex(s.Cipher, EVP_aes_256_ecb(), nullptr, aesKey, nullptr) == 1 &&
                          EVP_CIPHER_CTX_set_padding(s.Cipher, 0) == 1;
    s.Mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
    s.MacContext = s.Mac ? EVP_MAC_CTX_new(s.Mac) : nullptr;
    char digest[] = "SHA1";
    const OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                                 OSSL_PARAM_construct_end()};
    const bool macOk = s.MacContext && EVP_MAC_init(s.MacContext, macKey, kKeyLength, params) == 1;
    OPENSSL_cleanse(derived.data(), derived.size());
    if (!cipherOk)
        fail("AES");
    if (!macOk)
        fail("HMAC-SHA1");
}

TZipAesEncryptor::~TZipAesEncryptor() = default;

QByteArray TZipAesEncryptor::Preamble() const {
    QByteArray preamble(reinterpret_cast<const char*>(FState->Salt.data()), kSaltLength);
    preamble.append(reinterpret_cast<const char*>(FState->Verifier.data()), kVerifierLength);
    return preamble;
}

const char* TZipAesEncryptor::Encrypt(const char* AData, qint64 ALength) {
    State& s = *FState;
    const size_t length = static_cast<size_t>(ALength);
    if (s.Output.size() < length)
        s.Output.resize(length);
    for (size_t done = 0; done < length;) {
        if (s.KeystreamUsed == s.KeystreamSize)
            s.Refill();
        const size_t n = std::min(length - done, s.KeystreamSize - s.KeystreamUsed);
        const unsigned char* key = s.Keystream.data() + s.KeystreamUsed;
        for (size_t i = 0; i < n; ++i)
            s.Output[done + i] = static_cast<char>(AData[done + i] ^ static_cast<char>(key[i]));
        s.KeystreamUsed += n;
        done += n;
    }
    if (length > 0 &&
        EVP_MAC_update(s.MacContext, reinterpret_cast<const unsigned char*>(s.Output.data()), length) != 1)
        fail("HMAC-SHA1");
    return s.Output.data();
}

QByteArray TZipAesEncryptor::Finish() {
    unsigned char mac[EVP_MAX_MD_SIZE];
    size_t length = 0;
    if (EVP_MAC_final(FState->MacContext, mac, &length, sizeof mac) != 1 || length < kMacLength)
        fail("HMAC-SHA1");
    return QByteArray(reinterpret_cast<const char*>(mac), kMacLength);
}
