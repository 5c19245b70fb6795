// The desktop editions' link through a relay (korvo-server): one WebSocket
// to the relay, its few text lines (link/relay_lines.h) to open, take again
// or join a room or to be paired with anyone, and then the link's messages
// as binary frames, on a thread of its own.
#pragma once
#include <memory>
#include <string>

#include "hosts/link/local_games.h"
#include "hosts/link/websocket_link.h"

namespace korvo::net {

// The window's and the Windows edition's network: directly to the partner
// (WebSocketNetwork) or through a relay. wss:// needs a build with TLS
// (KORVO_LINK_TLS: OpenSSL on Linux); without it a wss:// relay fails with
// a plain message and ws:// works.
class DesktopNetwork final : public LinkNetwork {
public:
    explicit DesktopNetwork(LinkWake wake) : direct_(wake), wake_(std::move(wake)) {}
    std::unique_ptr<LinkTransport> Listen(uint16_t port) override { return direct_.Listen(port); }
    std::unique_ptr<LinkTransport> Connect(const std::string& host, uint16_t port) override {
        return direct_.Connect(host, port);
    }
    std::unique_ptr<LinkTransport> HostRelay(const std::string& url, const std::string& room,
                                             const std::string& key) override;
    std::unique_ptr<LinkTransport> JoinRelay(const std::string& url, const std::string& code) override;
    std::unique_ptr<LinkTransport> OpenRelay(const std::string& url, bool hostOnly) override;
    bool Announce(const std::string& name, uint8_t size, uint16_t port) override {
        return local_.Announce(name, size, port);
    }
    void Unannounce() override { local_.Unannounce(); }
    bool LocalGames(std::vector<LocalGame>& games, std::string& why) override { return local_.Found(games, why); }

private:
    WebSocketNetwork direct_;
    LinkWake wake_;
    net::LocalGames local_{wake_};
};

}  // namespace korvo::net
