// The desktop editions' link: a WebSocket (binary frames, one partner) on a
// thread of its own, so that the game's thread never waits on the network.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "link/door.h"
#include "link/transport.h"

namespace korvo::net {

// The largest message either side takes; a larger frame ends the connection.
constexpr size_t kMaxFrame = 512;

// The window's and the Windows edition's network for link play. A host
// listens on IPv4 and IPv6 and takes one partner at a time, its callers held
// at a door (link/door.h) kept for as long as the network, across listening
// anew; every event, and every WakeAfter, calls wake from the link's thread.
class WebSocketNetwork final : public LinkNetwork {
public:
    explicit WebSocketNetwork(LinkWake wake) : wake_(std::move(wake)) {}
    std::unique_ptr<LinkTransport> Listen(uint16_t port) override;
    std::unique_ptr<LinkTransport> Connect(const std::string& host, uint16_t port) override;

private:
    LinkWake wake_;
    std::shared_ptr<link::Door> door_ = std::make_shared<link::Door>();
};

// This machine's address as a partner elsewhere would type it: the first
// IPv4 address of an interface that is up and not the loopback, else an
// IPv6 one that is not link-local, else "localhost".
std::string ThisMachineAddress();

}  // namespace korvo::net
