// How a link game is asked for before the program starts (the command line's
// --host / --join, the page's address): what the first game opens. Plain
// data, so that the hosts, which never reach the game, can fill it in.
#pragma once
#include <cstdint>
#include <string>

namespace korvo {

struct LinkStart {
    enum Mode : uint8_t { None, Host, Join } mode = None;
    uint16_t port = 0;     // 0: the default
    std::string address;   // Join: HOST[:PORT] as typed
    std::string code;      // Join
    std::string relay;     // through this relay (--relay URL), when not empty
    // Through the relay: a host open to anyone (--open); a joiner paired
    // with anyone (--join-anyone, no code).
    bool anyone = false;
};

// Splits "HOST", "HOST:PORT", "[V6]", "[V6]:PORT" or a bare IPv6 address;
// false when the port is not a number in 1..65535 or the host is empty.
bool ParseLinkAddress(const std::string& text, std::string& host, uint16_t& port);
// What is wrong with an address as a person typed it, in a few words ("the
// port after ':' is ..."); empty when ParseLinkAddress takes it.
std::string LinkAddressProblem(const std::string& address);

}  // namespace korvo
