// Link play's hash and secure random numbers from Windows' own BCrypt.
#include "hosts/win32/link_crypto.h"

#include <windows.h>
#include <bcrypt.h>

namespace korvo::win32 {

namespace {

class Bcrypt : public LinkCrypto {
public:
    LinkDigest Sha256(std::string_view data) override {
        LinkDigest out{};
        BCRYPT_ALG_HANDLE alg = nullptr;
        BCRYPT_HASH_HANDLE hash = nullptr;
        // Without a provider or a hash object the digest stays all zeros.
        if (BCryptOpenAlgorithmProvider(&alg, BCRYPT_SHA256_ALGORITHM, nullptr, 0) != 0) return out;
        if (BCryptCreateHash(alg, &hash, nullptr, 0, nullptr, 0, 0) == 0) {
            BCryptHashData(hash, reinterpret_cast<PUCHAR>(const_cast<char*>(data.data())), ULONG(data.size()), 0);
            BCryptFinishHash(hash, out.data(), ULONG(out.size()), 0);
            // The hash object goes before the provider it was made from.
            BCryptDestroyHash(hash);
        }
        BCryptCloseAlgorithmProvider(alg, 0);
        return out;
    }
    bool RandomBytes(uint8_t* out, size_t n) override {
        // With a null algorithm handle, the flag is what selects the system's generator; a status
        // of zero means success.
        return BCryptGenRandom(nullptr, out, ULONG(n), BCRYPT_USE_SYSTEM_PREFERRED_RNG) == 0;
    }
};

}  // namespace

LinkCrypto* BcryptLinkCrypto() {
    // Made on the first call and kept until the program ends; it has no fields, so all callers can
    // share it.
    static Bcrypt bcrypt;
    return &bcrypt;
}

}  // namespace korvo::win32
