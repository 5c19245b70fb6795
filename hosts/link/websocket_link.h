// The desktop editions' link: a WebSocket (binary frames, one partner) on a
// thread of its own, so that the game's thread never waits on the network.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "link/transport.h"

namespace korvo::net {

// Listens (LinkPlace::Host: IPv4 and IPv6, one partner at a time) or
// connects (LinkPlace::Join). What happens arrives as events, each one
// followed by a call of wake from the link's thread.
std::unique_ptr<LinkTransport> OpenWebSocketLink(const LinkPlace& place, LinkWake wake);

// Makes the game's links WebSockets (SetLinkTransportFactory), each event
// followed by wake.
void UseWebSocketLinks(LinkWake wake);

// Splits what a player typed: "name", "name:port", "1.2.3.4:port", "::1",
// "[::1]:port". The port stays as given when none is typed. False when it
// is no address at all.
bool SplitLinkAddress(const std::string& text, std::string& host, uint16_t& port);

// This machine's address as a partner elsewhere would type it: the first
// IPv4 address of an interface that is up and not the loopback, else an
// IPv6 one that is not link-local, else "localhost".
std::string ThisMachineAddress();

}  // namespace korvo::net
