// A relay's address as a player gives it: ws:// or wss://, or the page's own
// address (http:// or https://, whose relay is at /relay on the same site).
#pragma once
#include <cstdint>
#include <string>

namespace korvo {

struct RelayUrl {
    bool tls = false;
    std::string host;  // a name or an address (IPv6 without brackets)
    uint16_t port = 0;
    std::string path;  // "/relay" unless the address names another
};

// False for anything else: another scheme, no host, a bad port, spaces or
// control characters.
bool ParseRelayUrl(const std::string& text, RelayUrl& out);

}  // namespace korvo
