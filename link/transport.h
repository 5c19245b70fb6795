// The pipe between two Korvos: whole messages both ways, run off the game's
// thread. The protocol above it (link/) is plain code on the game's thread;
// a transport only carries its messages (a WebSocket's binary frames on the
// desktop and in the page, an in-process pipe in the headless host).
#pragma once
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
    // Ends the connection and the transport's thread; no event follows.
    virtual void Close() = 0;
};

// Called from the transport's own thread whenever an event is queued, so
// that a host asleep in Idle wakes and lets the game poll. Must not block.
using LinkWake = std::function<void()>;

}  // namespace korvo
