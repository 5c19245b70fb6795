// The relay's rooms: who is paired with whom, and the limits that keep one
// address or one flood from hurting the other players. No sockets here: the
// server feeds it what its connections say and carries out what it answers,
// so the rules can be tried on a clock of the test's own.
//
// A room pairs two connections, the one who opened it and the one who
// joined with its code, or who asked for anyone while it was open to
// anyone. Until the pair is complete only the relay's own short text lines
// pass (link/relay_lines.h, docs/link-protocol.md); once it is, every
// binary message of one side goes to the other unchanged and unread. The
// relay keeps no game state: the link protocol's checks run at the two
// ends, so the relay cannot help anyone cheat. It knows no player's name,
// only connections and their addresses.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <unordered_map>

namespace korvo::server {

using ConnId = uint64_t;

struct RelayLimits {
    size_t MaxFrameBytes = 512;        // a link message is a few hundred bytes at most
    double FramesPerSecond = 40;       // sustained, per connection
    double FrameBurst = 80;            // what may come at once
    unsigned RoomsPerAddress = 8;      // open rooms hosted from one address
    size_t MaxRooms = 200000;          // open rooms in all
    size_t MaxConnections = 400000;    // connections in all
    unsigned ConnectionsPerAddress = 64;
    unsigned WrongCodesPerAddress = 10;  // within WrongCodeWindowSeconds
    double WrongCodeWindowSeconds = 600;
    double IdleRoomSeconds = 900;      // no frame and no pairing for this long: closed
    double HalfRoomSeconds = 120;      // one side alone after a drop, this long at most
    // A guest silent this long (the link sends a heartbeat every 5 s) is one
    // whose network dropped without a word: a JOIN with the code takes its place.
    double SilentGuestSeconds = 15;
    // Games open to anyone: waiting, per address and in all.
    unsigned OpenPerAddress = 2;
    size_t MaxOpen = 5000;
    // Asks for anyone from one address within AnyoneWindowSeconds: more
    // would let one address take every game opened, one after the other.
    unsigned AnyonePerAddress = 10;
    double AnyoneWindowSeconds = 60;
};

// What the relay asks the server to do.
struct RelayActions {
    std::function<void(ConnId, const std::string&)> SendText;
    std::function<void(ConnId, const std::string&)> SendBinary;
    std::function<void(ConnId)> Close;
};

struct RelayMetrics {
    uint64_t Rooms = 0, PairedRooms = 0, Connections = 0;
    uint64_t OpenGames = 0;    // open to anyone, waiting
    uint64_t AnyonePairs = 0;  // pairs made for one who asked for anyone
    uint64_t FramesForwarded = 0, BytesForwarded = 0;
    // Refusals by reason: "rate", "size", "code", "limit", "order", "idle",
    // "open" (too many games open to anyone).
    std::map<std::string, uint64_t> Refusals;
};

class Relay {
public:
    // `random` fills its buffer from the system's secure source.
    Relay(RelayLimits limits, RelayActions actions, std::function<void(void*, size_t)> random);

    // A new connection from `address` (an IP address as text). False: refused
    // (limits); the server closes it without a word.
    bool Open(ConnId c, const std::string& address, double now);
    void Text(ConnId c, const std::string& line, double now);
    void Binary(ConnId c, const std::string& data, double now);
    // The connection is gone (closed by either side).
    void Gone(ConnId c, double now);
    // Closes idle rooms; the server calls it now and then.
    void Tick(double now);
    // A frame too large for MaxFrameBytes was refused by the transport.
    void Oversized(ConnId c);

    const RelayMetrics& Metrics() const { return metrics_; }
    const RelayLimits& Limits() const { return limits_; }

private:
    struct Conn {
        std::string address;
        std::string room;  // empty: not in a room
        bool host = false;
        double tokens = 0, tokenTime = 0;
        double lastHeard = 0;  // its last frame, or its opening
    };
    struct Room {
        std::string key;
        std::string hostAddress;
        ConnId host = 0, guest = 0;  // 0: nobody
        double lastActivity = 0;
        double aloneSince = -1;  // one side (or both) gone: since when
        bool paired = false;     // the two have been together
        uint64_t openSeq = 0;    // open to anyone: its place in the queue (0: not open)
        unsigned toldWaiting = ~0u;  // the count of other open games it was last told
    };
    struct Address {
        unsigned connections = 0, rooms = 0, openRooms = 0;
        unsigned wrongCodes = 0;
        double wrongSince = 0;
        unsigned anyone = 0;
        double anyoneSince = -1e9;
    };

    void Refuse(ConnId c, const std::string& reason, bool sayLimit);
    void Pair(Room& room, double now);
    void OpenRoom(ConnId c, Conn& conn, double now, bool open);
    void Unopen(Room& room);
    void TellWaiting();
    void Leave(ConnId c, Conn& conn, double now);
    void CloseRoom(const std::string& code);
    std::string NewCode();
    std::string RandomText(const char* alphabet, int n);
    bool WrongCode(Conn& conn, double now);
    // An address that guessed too many codes may present none for a while.
    bool Blocked(const Conn& conn, double now) const;

    RelayLimits limits_;
    RelayActions act_;
    std::function<void(void*, size_t)> random_;
    std::unordered_map<ConnId, Conn> conns_;
    std::unordered_map<std::string, Room> rooms_;
    std::unordered_map<std::string, Address> addresses_;
    // Games open to anyone, the longest-waiting first: seq -> code.
    std::map<uint64_t, std::string> open_;
    uint64_t openNext_ = 1;
    bool waitingChanged_ = false;  // open games came or went since the last tick
    RelayMetrics metrics_;
};

}  // namespace korvo::server
