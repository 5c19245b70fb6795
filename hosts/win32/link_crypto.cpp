#include "hosts/win32/link_crypto.h"

#include <windows.h>
#include <bcrypt.h>

namespace korvo::win32 {

namespace {

class SystemCrypto : public LinkCrypto {
public:
    SystemCrypto() {
        if (BCryptOpenAlgorithmProvider(&sha_, BCRYPT_SHA256_ALGORITHM, nullptr, 0) != 0) sha_ = nullptr;
    }
    bool Ready() const { return sha_ != nullptr; }

    LinkDigest Sha256(std::string_view data) override {
        LinkDigest out{};
        BCRYPT_HASH_HANDLE h = nullptr;
        if (BCryptCreateHash(sha_, &h, nullptr, 0, nullptr, 0, 0) != 0) return out;
        BCryptHashData(h, reinterpret_cast<PUCHAR>(const_cast<char*>(data.data())), ULONG(data.size()), 0);
        BCryptFinishHash(h, out.data(), ULONG(out.size()), 0);
        BCryptDestroyHash(h);
        return out;
    }
    bool RandomBytes(uint8_t* out, size_t n) override {
        return BCryptGenRandom(nullptr, out, ULONG(n), BCRYPT_USE_SYSTEM_PREFERRED_RNG) == 0;
    }

private:
    BCRYPT_ALG_HANDLE sha_ = nullptr;
};

}  // namespace

LinkCrypto* SystemLinkCrypto() {
    static SystemCrypto crypto;
    return crypto.Ready() ? &crypto : nullptr;
}

}  // namespace korvo::win32
