// What link play needs of cryptography, from a well-kept library the host
// links (the game itself uses nothing beyond the standard library).
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace korvo {

using LinkDigest = std::array<uint8_t, 32>;

class LinkCrypto {
public:
    virtual ~LinkCrypto() = default;
    virtual LinkDigest Sha256(std::string_view data) = 0;
    // Bytes from the system's secure random source; false when it has none.
    virtual bool RandomBytes(uint8_t* out, size_t n) = 0;
};

// Set by the host before the game starts; none set: no link play.
void SetLinkCrypto(LinkCrypto* crypto);
LinkCrypto* CurrentLinkCrypto();

}  // namespace korvo
