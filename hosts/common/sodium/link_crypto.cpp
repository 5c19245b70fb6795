/*
 * Backs the LinkCrypto interface with libsodium's SHA-256 and random generator, through one shared
 * object.
 */
#include "hosts/common/sodium/link_crypto.h"

#include <sodium.h>

namespace korvo::common {

namespace {

class Sodium : public LinkCrypto {
public:
    LinkDigest Sha256(std::string_view data) override {
        LinkDigest out{};
        crypto_hash_sha256(out.data(), reinterpret_cast<const unsigned char*>(data.data()), data.size());
        return out;
    }
    bool RandomBytes(uint8_t* out, size_t n) override {
        randombytes_buf(out, n);
        return true;
    }
};

}  // namespace

LinkCrypto* SodiumLinkCrypto() {
    static Sodium sodium;
    // Runs once, on the first call; a negative result means failure, while 1 only means it was
    // already initialised.
    static const bool ready = sodium_init() >= 0;
    return ready ? &sodium : nullptr;
}

}  // namespace korvo::common
