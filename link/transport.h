// The pipe between two Korvos: whole messages both ways, run off the game's
// thread. The protocol above it (link/) is plain code on the game's thread;
// a transport only carries its messages (a WebSocket's binary frames on the
// desktop and in the page, an in-process pipe in the headless host).
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace korvo {

struct LinkEvent {
    enum Kind : uint8_t {
        None,
        Listening,  // a host's port is open: Text is "address port" as shown to the player
        Connected,  // a partner is there (host: accepted; joiner: connected)
        Message,    // one whole message from the partner in Data
        Closed,     // the partner or the network ended the connection
        Failed,     // could not listen or connect: Text says why, in plain words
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
    // Ends the connection with the present partner only; a host that still
    // listens takes the next one (after a wrong join code, or to let the
    // same partner back in). Nothing follows it for that connection.
    virtual void Hangup() {}
    // Ends the connection and the transport's thread; no event follows.
    virtual void Close() = 0;
};

// Called from the transport's own thread whenever an event is queued, so
// that a host asleep in Idle wakes and lets the game poll. Must not block.
using LinkWake = std::function<void()>;

// The port a host listens on when the player names none.
constexpr uint16_t kLinkPort = 47291;
// The largest message either side sends or takes; a bigger one ends the
// connection.
constexpr size_t kLinkMaxMessage = 512;

// Where to link: a host listens on Port (0: any free one, for tests); a
// joiner connects to Address as the player typed it: a name, an IPv4
// address or an IPv6 one, with an optional port ("[::1]:47291").
struct LinkPlace {
    enum Role : uint8_t { Host, Join } role = Host;
    std::string Address;
    uint16_t Port = kLinkPort;
};

// The edition's transport, set by its host at start (the desktop hosts: a
// WebSocket; the headless host: an in-process pipe). The factory calls the
// host's own wake-up. Without one (nullptr back) there is no link play.
using LinkTransportFactory = std::function<std::unique_ptr<LinkTransport>(const LinkPlace&)>;
void SetLinkTransportFactory(LinkTransportFactory factory);
std::unique_ptr<LinkTransport> OpenLinkTransport(const LinkPlace& place);

}  // namespace korvo
