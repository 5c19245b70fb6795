// Games on this network by DNS-SD, through the desktop's own Avahi daemon:
// a host's game announced (_korvo._tcp, its TXT the protocol version, the
// board size and the host's name, never the code), and the games announced
// by others found. libavahi-client is loaded when first wanted: without it,
// or without its daemon, the game builds, starts and plays as before, and
// the list says why it is empty.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "link/transport.h"

namespace korvo::net {

class LocalGames {
public:
    explicit LocalGames(LinkWake wake);
    ~LocalGames();
    LocalGames(const LocalGames&) = delete;
    LocalGames& operator=(const LocalGames&) = delete;

    bool Announce(const std::string& name, uint8_t size, uint16_t port);
    void Unannounce();
    bool Found(std::vector<LocalGame>& games, std::string& why);

    struct State;

private:
    std::unique_ptr<State> s_;
};

// korvo --list: looks for `seconds`, then the games found, one a line
// ("1 Bob, size 10, 198.51.100.1 port 28110"), or why it cannot look. The
// exit code: 0 when it could look (none found included), 1 when not.
int ListLocalGames(LinkNetwork& network, double seconds, std::string& out);

}  // namespace korvo::net
