// The pipe between two Korvos: whole messages both ways, run off the game's
// thread. The protocol above it (link/) is plain code on the game's thread;
// a transport only carries its messages (a WebSocket's binary frames on the
// desktop and in the page, an in-process pipe in the headless host).
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace korvo {

struct LinkEvent {
    enum Kind : uint8_t {
        None,
        Listening,  // a host's port is open: Text is "address port" as shown to the player;
                    // through a relay Text is the relay's name and Data "CODE KEY", the
                    // room's code (the join code) and the key that takes it again
        Connected,  // a partner is there (host: accepted; joiner: connected)
        Message,    // one whole message from the partner in Data
        Closed,     // the partner or the network ended the connection
        Failed,     // could not listen or connect: Text says why, in plain words
        Gone,       // a relay no longer holds the game's room: it cannot come back
        Matched,    // a relay paired us, who asked for anyone, with the open room Data (its
                    // code): we are its joiner, and Connected follows
        Waiting,    // while a game open to anyone waits: Data other open games wait too
    };
    Kind kind = None;
    std::string Data;
    std::string Text;
};

class LinkTransport {
public:
    virtual ~LinkTransport() = default;
    // Queues one message to the partner. Never blocks; dropped when not connected.
    virtual void Send(const std::string& message) = 0;
    // The next event, when one waits. Never blocks.
    virtual bool Poll(LinkEvent& event) = 0;
    // Stops listening for further partners (a host, once one is in).
    virtual void StopListening() = 0;
    // Ends the connection and the transport's thread; no event follows.
    // What Send queued before is still sent if that takes no more than a
    // moment (a refusal or a goodbye must reach the partner).
    virtual void Close() = 0;
    // Calls the transport's wake once, `ms` from now, from its own thread
    // (the link's next heartbeat or timeout), so that a host asleep in Idle
    // lets the game poll then. A later call replaces the earlier one; 0
    // takes it back.
    virtual void WakeAfter(unsigned ms) = 0;

    // A host's caller is turned away (a wrong code, another version): it is
    // closed once what was sent to it has gone, `guess` counted against its
    // address, and the transport hands over the next caller. False: this
    // transport holds one connection only, and the session listens anew.
    virtual bool TurnAway(bool guess) {
        (void)guess;
        return false;
    }

    // Keeps a link in play alive while the game sleeps. From the first call
    // the transport itself sends `beat` whenever it has sent nothing for
    // `everyMs`; takes in a message of beat's kind and length (the
    // partner's heartbeat) with no event and no wake, keeping the last one
    // for Heard; and wakes the game only when nothing at all has come for
    // more than `silenceMs`. A later call changes the beat alone (the
    // number it acknowledges). False: this transport keeps no time, the
    // game sends its own heartbeats and reads every message.
    virtual bool KeepAlive(const std::string& beat, unsigned everyMs, unsigned silenceMs) {
        (void)beat, (void)everyMs, (void)silenceMs;
        return false;
    }
    // Once keeping alive: how long ago (ms) the partner's last message of
    // any kind came (the first call to KeepAlive counts as one), and the
    // last beat taken in since the last call (empty: none).
    virtual void Heard(uint64_t& agoMs, std::string& beat) {
        agoMs = 0;
        beat.clear();
    }
};

// Called from the transport's own thread whenever an event is queued, so
// that a host asleep in Idle wakes and lets the game poll. Must not block.
using LinkWake = std::function<void()>;

// The port a host listens on when the player names none.
constexpr uint16_t kLinkDefaultPort = 28110;

// A game announced on this network (DNS-SD): who hosts it, where.
struct LocalGame {
    std::string name;     // the host's player
    std::string address;  // numeric
    uint16_t port = 0;
    uint8_t size = 0;     // board size
    uint8_t version = 0;  // the highest protocol version the host speaks
};

// What a host program offers the game for link play: a way to listen and a
// way to connect. The transports it makes wake that host (LinkWake). Set
// before the game starts; none set (a build without networking): F9 says
// link play is not available.
class LinkNetwork {
public:
    virtual ~LinkNetwork() = default;
    // Listens on `port` on all of this machine's addresses. Events: Listening
    // (Text "address port", the address the partner should type), then
    // Connected when a partner comes (one at a time; while one is in,
    // further ones wait or are turned away by the transport; Text may name
    // its address), Message, Closed; or Failed. After Closed the transport
    // listens on, until StopListening.
    virtual std::unique_ptr<LinkTransport> Listen(uint16_t port) = 0;
    // Connects to `host` (a name, or an IPv4 or IPv6 address without
    // brackets) on `port`. Events: Connected, Message, Closed; or Failed.
    virtual std::unique_ptr<LinkTransport> Connect(const std::string& host, uint16_t port) = 0;

    // Through a relay (korvo-server at `url`, ws:// or wss://), for players
    // who cannot reach each other: a host opens a room, whose code is the
    // join code (Listening), or with the room's code and key takes it again
    // after a lost link; a joiner joins the room with the code. Connected
    // once both are in the room; Closed when the partner's side dropped;
    // Gone when the relay no longer knows the room. Null: no relay here.
    virtual std::unique_ptr<LinkTransport> HostRelay(const std::string& url, const std::string& room,
                                                     const std::string& key) {
        (void)url, (void)room, (void)key;
        return nullptr;
    }
    virtual std::unique_ptr<LinkTransport> JoinRelay(const std::string& url, const std::string& code) {
        (void)url, (void)code;
        return nullptr;
    }
    // Games open to anyone at the relay: `hostOnly` opens one (Listening,
    // then Waiting now and then, Connected when someone is paired with it);
    // otherwise the longest-waiting open game is joined (Matched, Connected)
    // or, none waiting, one is opened as with hostOnly.
    virtual std::unique_ptr<LinkTransport> OpenRelay(const std::string& url, bool hostOnly) {
        (void)url, (void)hostOnly;
        return nullptr;
    }
    // The relay to offer when the player has set none (the browser's: its
    // own site's); empty: none.
    virtual std::string DefaultRelay() const { return {}; }
    // Only through a relay (a browser can neither listen nor open a socket).
    virtual bool RelayOnly() const { return false; }
    // Games on this network: a host's announced (until Unannounce), and the
    // games others announce, looked for from the first call on (the host
    // is woken as the list changes). False, with `why` in the player's
    // words, where this edition or this machine cannot look.
    virtual bool Announce(const std::string& name, uint8_t size, uint16_t port) {
        (void)name, (void)size, (void)port;
        return false;
    }
    virtual void Unannounce() {}
    // An empty `why`: this edition does not look at all, and says nothing.
    virtual bool LocalGames(std::vector<LocalGame>& games, std::string& why) {
        games.clear();
        why.clear();
        return false;
    }
};

void SetLinkNetwork(LinkNetwork* network);
LinkNetwork* CurrentLinkNetwork();

// A host whose link play lives apart (the page's second module, the
// window's shared library) sets a loader instead: the first time the game
// asks for the network or the crypto, it is called to take that code in
// and set both (SetLinkNetwork, SetLinkCrypto). False: it could not (no
// network to fetch it, a file missing); it is tried again when next asked.
using LinkLoader = bool (*)();
void SetLinkLoader(LinkLoader load);
// The last load failed (F9 says so instead of "not available").
bool LinkLoadFailed();

}  // namespace korvo
