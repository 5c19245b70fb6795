/*
 * Splits the address a player gives for a relay into a TLS flag, host, port and path. The scheme
 * is cut off first, then the fragment, then the path, which leaves the host and an optional port.
 */
#include "link/relay_url.h"

namespace korvo {

bool ParseRelayUrl(const std::string& text, RelayUrl& out) {
    out = RelayUrl{};
    std::string rest;
    for (const auto& [scheme, tls] : {std::pair{"wss://", true}, {"ws://", false}, {"https://", true}, {"http://", false}}) {
        const std::string s = scheme;
        // The text must be longer than its scheme, so a bare scheme leaves rest empty and is
        // refused below.
        if (text.size() > s.size() && text.compare(0, s.size(), s) == 0) {
            out.tls = tls;
            rest = text.substr(s.size());
            break;
        }
    }
    if (rest.empty() || text.size() > 200) return false;
    for (char c : rest)
        if (c <= 32 || c >= 127) return false;
    // The page's address may carry a game's code after '#': not the relay's.
    rest = rest.substr(0, rest.find('#'));
    const size_t slash = rest.find('/');
    std::string authority = rest.substr(0, slash);
    out.path = slash == std::string::npos ? "" : rest.substr(slash);
    // A bare host and a host with a lone slash both get /relay, while host/x keeps /x.
    if (out.path.empty() || out.path == "/") out.path = "/relay";
    if (authority.find('@') != std::string::npos) return false;
    std::string portText;
    if (!authority.empty() && authority[0] == '[') {
        const size_t close = authority.find(']');
        if (close == std::string::npos) return false;
        out.host = authority.substr(1, close - 1);
        if (close + 1 < authority.size()) {
            if (authority[close + 1] != ':') return false;
            portText = authority.substr(close + 2);
            if (portText.empty()) return false;
        }
    } else {
        const size_t colon = authority.find(':');
        out.host = authority.substr(0, colon);
        if (colon != std::string::npos) {
            portText = authority.substr(colon + 1);
            if (portText.empty()) return false;
        }
    }
    if (out.host.empty()) return false;
    unsigned port = out.tls ? 443 : 80;
    if (!portText.empty()) {
        port = 0;
        for (char c : portText) {
            // Testing the range before each digit keeps the number from overflowing: 700000 stands
            // at 70000 after five digits and is refused at the sixth.
            if (c < '0' || c > '9' || port > 65535) return false;
            port = port * 10 + unsigned(c - '0');
        }
        if (port < 1 || port > 65535) return false;
    }
    out.port = uint16_t(port);
    return true;
}

}  // namespace korvo
