// The relay's lines: the short text messages a player's program and
// korvo-server exchange before a room has its two (docs/link-protocol.md,
// "Through a relay"). Written and read here only, by the server and by both
// clients (the desktop's and the page's), so the three cannot drift apart.
#pragma once
#include <string>
#include <string_view>

#include "link/transport.h"

namespace korvo::link::relay {

// No line is longer; a longer one is not the relay's.
constexpr size_t kMaxLine = 64;

// Client to relay.
struct Ask {
    enum Kind {
        Host,      // HOST: open a room                           -> ROOM
        HostOpen,  // HOST OPEN: a room anyone may be paired with -> ROOM, WAITING
        Rehost,    // REHOST <code> <key>: the host's place again -> PAIRED or PARTNER-LEFT
        Join,      // JOIN <code>                                 -> PAIRED, NOROOM or FULL
        Anyone,    // ANYONE: the longest-waiting open room       -> MATCH then PAIRED, or
                   //   (none waits) a room of one's own, open    -> ROOM, WAITING
    };
    Kind kind = Host;
    std::string code, key;
};
std::string Write(const Ask& ask);
// False: not one of the lines above (an unknown word, a word too many).
bool Read(std::string_view line, Ask& ask);

// Relay to client.
struct Word {
    enum Kind {
        Room,         // ROOM <code> <key>: the room is yours; its code is the join code
        Match,        // MATCH <code>: you are paired with the open room <code>, as its joiner
        Paired,       // PAIRED: the partner is there; binary frames pass from now on
        PartnerLeft,  // PARTNER-LEFT: the partner's connection is gone (or not back yet)
        NoRoom,       // NOROOM: no room has that code (or that key)
        Full,         // FULL: the room has its two
        Limit,        // LIMIT: refused for the relay's limits; the connection ends
        Waiting,      // WAITING <n>: n other open rooms wait for a partner
    };
    Kind kind = Paired;
    std::string code, key;
    unsigned count = 0;
};
std::string Write(const Word& word);
bool Read(std::string_view line, Word& word);

// One client's side of the lines, whichever socket carries them.
class Client {
public:
    enum class Mode { Host, HostOpen, Rehost, Join, Anyone };
    Client(Mode mode, std::string code, std::string key);

    // The line the client sends once connected.
    std::string FirstLine() const;

    // What the transport makes of a line from the relay: an event for the
    // session (None: nothing), and whether the transport's part is over
    // (the event then says why).
    struct Step {
        LinkEvent::Kind event = LinkEvent::None;
        std::string data, text;
        bool over = false;
    };
    // `relayName` is the relay's host name, as the player is shown it.
    Step Hear(std::string_view line, const std::string& relayName);

    Mode GetMode() const { return mode_; }
    bool Announced() const { return announced_; }
    bool Paired() const { return paired_; }
    // The room's code, once known (the one joined, or the one opened).
    const std::string& Code() const { return code_; }

private:
    Mode mode_;
    std::string code_, key_;
    bool announced_ = false, matched_ = false, paired_ = false;
};

}  // namespace korvo::link::relay
