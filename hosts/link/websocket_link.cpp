#include "hosts/link/websocket_link.h"

#include <chrono>
#include <cstring>
#include <deque>
#include <set>
#include <utility>
#include <vector>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include "hosts/link/asio_link.h"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <ifaddrs.h>
#include <net/if.h>
#endif

namespace korvo::net {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using error_code = boost::system::error_code;

// The address this machine's traffic leaves from: the one on the way to
// the rest of the network, which a partner can reach (the first interface
// listed may be a container's bridge or a VPN). A datagram socket only
// looks the route up: nothing is sent to the documentation-only address.
static std::string RoutedAddress() {
    for (const char* outside : {"192.0.2.1", "2001:db8::1"}) {
        error_code ec;
        asio::io_context io;
        asio::ip::udp::socket s(io);
        const asio::ip::address to = asio::ip::make_address(outside, ec);
        if (ec) continue;
        s.open(to.is_v4() ? asio::ip::udp::v4() : asio::ip::udp::v6(), ec);
        if (!ec) s.connect(asio::ip::udp::endpoint(to, 9), ec);
        if (ec) continue;
        const asio::ip::address a = s.local_endpoint(ec).address();
        if (ec || a.is_loopback() || a.is_unspecified() || (a.is_v6() && a.to_v6().is_link_local())) continue;
        return a.to_string();
    }
    return "";
}

std::string ThisMachineAddress() {
    if (std::string routed = RoutedAddress(); !routed.empty()) return routed;
#ifdef _WIN32
    // The interfaces' addresses of one family, as the system lists them.
    auto listed = [](int family) {
        std::vector<std::string> out;
        SOCKET s = ::socket(family, SOCK_DGRAM, 0);
        if (s == INVALID_SOCKET) return out;
        alignas(SOCKET_ADDRESS_LIST) char buf[4096];
        DWORD got = 0;
        if (WSAIoctl(s, SIO_ADDRESS_LIST_QUERY, nullptr, 0, buf, sizeof buf, &got, nullptr, nullptr) == 0) {
            auto* list = reinterpret_cast<SOCKET_ADDRESS_LIST*>(buf);
            for (INT i = 0; i < list->iAddressCount; ++i) {
                const sockaddr* sa = list->Address[i].lpSockaddr;
                if (!sa || sa->sa_family != family) continue;
                asio::ip::address a;
                if (family == AF_INET) {
                    asio::ip::address_v4::bytes_type b;
                    std::memcpy(b.data(), &reinterpret_cast<const sockaddr_in*>(sa)->sin_addr, 4);
                    a = asio::ip::address_v4(b);
                } else {
                    asio::ip::address_v6::bytes_type b;
                    std::memcpy(b.data(), &reinterpret_cast<const sockaddr_in6*>(sa)->sin6_addr, 16);
                    asio::ip::address_v6 v6(b);
                    if (v6.is_link_local()) continue;
                    a = v6;
                }
                if (!a.is_loopback() && !a.is_unspecified()) out.push_back(a.to_string());
            }
        }
        closesocket(s);
        return out;
    };
    for (int family : {AF_INET, AF_INET6}) {
        std::vector<std::string> found = listed(family);
        if (!found.empty()) return found.front();
    }
#else
    ifaddrs* all = nullptr;
    if (getifaddrs(&all) != 0) return "localhost";
    std::string v4, v6;
    for (ifaddrs* a = all; a; a = a->ifa_next) {
        if (!a->ifa_addr || !(a->ifa_flags & IFF_UP) || (a->ifa_flags & IFF_LOOPBACK)) continue;
        if (a->ifa_addr->sa_family == AF_INET && v4.empty()) {
            auto* in = reinterpret_cast<const sockaddr_in*>(a->ifa_addr);
            asio::ip::address_v4::bytes_type b;
            std::memcpy(b.data(), &in->sin_addr, 4);
            v4 = asio::ip::address_v4(b).to_string();
        } else if (a->ifa_addr->sa_family == AF_INET6 && v6.empty()) {
            auto* in6 = reinterpret_cast<const sockaddr_in6*>(a->ifa_addr);
            asio::ip::address_v6::bytes_type b;
            std::memcpy(b.data(), &in6->sin6_addr, 16);
            asio::ip::address_v6 addr(b);
            if (!addr.is_link_local() && !addr.is_loopback()) v6 = addr.to_string();
        }
    }
    freeifaddrs(all);
    if (!v4.empty()) return v4;
    if (!v6.empty()) return v6;
#endif
    return "localhost";
}

namespace {

// A stranger that connects and says nothing is let go after this long; so
// is a partner that does not answer our closing.
constexpr auto kHandshakeTime = std::chrono::seconds(10);
constexpr auto kConnectTime = std::chrono::seconds(10);
constexpr auto kClosingTime = std::chrono::seconds(2);
// Strangers being greeted at once, beside the partner.
constexpr size_t kMaxGreeting = 4;
// Messages waiting to go out before a partner that reads nothing is dropped.
constexpr size_t kMaxQueued = 256;

// The TCP stream under the WebSocket, told apart by its policy so that the
// teardown below is the one used: it closes at once, where Beast's own
// waits for the partner's end, which a hostile one never sends.
struct QuickClose : beast::unlimited_rate_policy {};
using TcpStream = beast::basic_stream<tcp, asio::any_io_executor, QuickClose>;
using Socket = websocket::stream<TcpStream>;

// Found by argument-dependent lookup through QuickClose.
template <class Handler>
void async_teardown(beast::role_type, TcpStream& s, Handler&& handler) {
    error_code ec;
    s.socket().shutdown(tcp::socket::shutdown_send, ec);
    s.socket().close(ec);
    asio::post(s.get_executor(), beast::bind_front_handler(std::forward<Handler>(handler), error_code{}));
}

struct Conn {
    explicit Conn(tcp::socket s) : ws(TcpStream(std::move(s))) {}
    Socket ws;
    beast::flat_buffer in;
    std::deque<std::string> out;
    bool writing = false;
    bool closeAfterWrites = false;
};
using ConnPtr = std::shared_ptr<Conn>;

void TuneSocket(Conn& c) {
    error_code ec;
    beast::get_lowest_layer(c.ws).socket().set_option(tcp::no_delay(true), ec);
    websocket::stream_base::timeout t{};
    t.handshake_timeout = kHandshakeTime;
    // The game's own heartbeats judge silence: a partition of a minute is
    // survived by the connection.
    t.idle_timeout = websocket::stream_base::none();
    t.keep_alive_pings = false;
    c.ws.set_option(t);
    c.ws.read_message_max(kMaxFrame);
    c.ws.auto_fragment(false);
    c.ws.binary(true);
    c.ws.set_option(websocket::stream_base::decorator([](websocket::request_type& m) {
        m.set(beast::http::field::user_agent, "Korvo");
    }));
    c.ws.set_option(websocket::stream_base::decorator([](websocket::response_type& m) {
        m.set(beast::http::field::server, "Korvo");
    }));
}

class WebSocketLink final : public AsioLink {
public:
    // A host when host is empty, else a joiner.
    WebSocketLink(std::string host, uint16_t port, LinkWake wake)
        : AsioLink(std::move(wake)), host_(std::move(host)), port_(port) {
        asio::post(io_, [this] { host_.empty() ? StartHost() : StartJoin(); });
        Run();
    }
    ~WebSocketLink() override { Close(); }

    void StopListening() override {
        if (closed_) return;
        asio::post(io_, [this] { CloseAcceptors(); });
    }

private:
    // ---- the link's thread ----
    void Closing() override {
        closing_ = true;
        CloseAcceptors();
        resolver_.cancel();
        for (const ConnPtr& c : greeting_) beast::get_lowest_layer(c->ws).close();
        greeting_.clear();
        if (ConnPtr c = std::exchange(partner_, nullptr)) GoodBye(c);
    }

    void StartHost() {
        uint16_t port = port_;
        std::string why;
        // IPv4 first: with port 0 it picks the port the IPv6 one then shares.
        for (bool v6 : {false, true}) {
            auto a = std::make_unique<tcp::acceptor>(io_);
            error_code ec;
            tcp::endpoint at(v6 ? tcp::endpoint(asio::ip::address_v6::any(), port)
                                : tcp::endpoint(asio::ip::address_v4::any(), port));
            a->open(at.protocol(), ec);
            if (!ec && v6) a->set_option(asio::ip::v6_only(true), ec);
            if (!ec) a->set_option(asio::socket_base::reuse_address(true), ec);
            if (!ec) a->bind(at, ec);
            if (!ec) a->listen(asio::socket_base::max_listen_connections, ec);
            if (ec) {
                if (why.empty()) why = ec == asio::error::address_in_use ? "Port " + std::to_string(port) + " is in use"
                                                                      : "Cannot listen on port " + std::to_string(port);
                continue;
            }
            port = a->local_endpoint(ec).port();
            acceptors_.push_back(std::move(a));
        }
        if (acceptors_.empty()) {
            Emit(LinkEvent::Failed, {}, why);
            return;
        }
        for (auto& a : acceptors_) Accept(*a);
        Emit(LinkEvent::Listening, {}, ThisMachineAddress() + " " + std::to_string(port));
    }

    void Accept(tcp::acceptor& a) {
        a.async_accept([this, &a](error_code ec, tcp::socket s) {
            if (ec == asio::error::operation_aborted || closing_ || !a.is_open()) return;
            if (ec) {
                // Out of descriptors and the like: try again a little later.
                auto t = std::make_shared<asio::steady_timer>(io_, std::chrono::milliseconds(100));
                t->async_wait([this, &a, t](error_code) {
                    if (!closing_ && a.is_open()) Accept(a);
                });
                return;
            }
            if (!partner_ && greeting_.size() < kMaxGreeting) Greet(std::move(s));
            Accept(a);  // a refused socket closes as it goes out of scope
        });
    }

    void Greet(tcp::socket s) {
        auto c = std::make_shared<Conn>(std::move(s));
        TuneSocket(*c);
        greeting_.insert(c);
        c->ws.async_accept([this, c](error_code ec) {
            greeting_.erase(c);
            if (closing_) return;
            if (ec || partner_ || acceptors_.empty()) {
                beast::get_lowest_layer(c->ws).close();
                return;
            }
            Begin(c);
        });
    }

    void StartJoin() {
        const std::string host = host_;
        const uint16_t port = port_;
        target_ = host + " port " + std::to_string(port);
        hostHeader_ = (host.find(':') != std::string::npos ? "[" + host + "]" : host) + ":" + std::to_string(port);
        resolver_.async_resolve(host, std::to_string(port), [this, host](error_code ec, tcp::resolver::results_type r) {
            if (closing_) return;
            if (ec) {
                Emit(LinkEvent::Failed, {}, "Cannot find " + host);
                return;
            }
            auto c = std::make_shared<Conn>(tcp::socket(io_));
            beast::get_lowest_layer(c->ws).expires_after(kConnectTime);
            beast::get_lowest_layer(c->ws).async_connect(r, [this, c](error_code ec, const tcp::endpoint&) {
                if (closing_) return;
                if (ec) {
                    Emit(LinkEvent::Failed, {},
                         (ec == beast::error::timeout ? "No answer from " : "Nobody answers at ") + target_);
                    return;
                }
                beast::get_lowest_layer(c->ws).expires_never();
                TuneSocket(*c);
                greeting_.insert(c);
                c->ws.async_handshake(hostHeader_, "/", [this, c](error_code ec) {
                    greeting_.erase(c);
                    if (closing_) return;
                    if (ec) {
                        Emit(LinkEvent::Failed, {}, target_ + " does not answer as a Korvo host");
                        return;
                    }
                    Begin(c);
                });
            });
        });
    }

    void Begin(const ConnPtr& c) {
        // A partner failed for a fault of its own must not hold the close
        // (and so the game's news of it) for long.
        websocket::stream_base::timeout t{};
        t.handshake_timeout = kClosingTime;
        t.idle_timeout = websocket::stream_base::none();
        t.keep_alive_pings = false;
        c->ws.set_option(t);
        partner_ = c;
        Emit(LinkEvent::Connected);
        Read(c);
    }

    void Read(const ConnPtr& c) {
        c->ws.async_read(c->in, [this, c](error_code ec, size_t) {
            if (c != partner_) return;
            if (ec) {
                Lost(c, ec == websocket::error::closed             ? "The partner closed the link"
                        : ec == websocket::error::message_too_big ? "The partner sent too large a message"
                                                                  : "The link is broken");
                return;
            }
            if (!c->ws.got_binary()) {
                Lost(c, "The partner sent text, not the game's messages");
                return;
            }
            std::string message = beast::buffers_to_string(c->in.data());
            c->in.consume(c->in.size());
            Arrived(std::move(message));
            Read(c);
        });
    }

    // The partner's connection has ended or is ended here for a fault of
    // the partner's.
    void Lost(const ConnPtr& c, const char* why) {
        partner_ = nullptr;
        StopKeepAlive();
        GoodBye(c);
        Emit(LinkEvent::Closed, {}, why);
    }

    void Transmit(const std::string& message) override {
        ConnPtr c = partner_;
        if (!c || closing_) return;
        if (c->out.size() >= kMaxQueued) {
            Lost(c, "The partner reads nothing");
            return;
        }
        c->out.push_back(message);
        if (!c->writing) Write(c);
    }

    void Write(const ConnPtr& c) {
        c->writing = true;
        c->ws.async_write(asio::buffer(c->out.front()), [this, c](error_code ec, size_t) {
            c->writing = false;
            if (ec) {
                if (c == partner_) Lost(c, "The link is broken");
                return;
            }
            c->out.pop_front();
            if (!c->out.empty())
                Write(c);
            else if (c->closeAfterWrites)
                GoodBye(c);
        });
    }

    // Closes a connection politely once what was sent has gone out; the
    // close handshake has its time limit.
    void GoodBye(const ConnPtr& c) {
        if (c->writing) {
            c->closeAfterWrites = true;
            return;
        }
        c->closeAfterWrites = false;
        if (!c->ws.is_open()) {
            beast::get_lowest_layer(c->ws).close();
            return;
        }
        c->ws.async_close(websocket::close_code::normal, [c](error_code) { beast::get_lowest_layer(c->ws).close(); });
    }

    void CloseAcceptors() {
        for (auto& a : acceptors_) {
            error_code ec;
            a->close(ec);
        }
        // Kept (closed) until the end: a pending accept still names one.
        stoppedAcceptors_.insert(stoppedAcceptors_.end(), std::make_move_iterator(acceptors_.begin()),
                                 std::make_move_iterator(acceptors_.end()));
        acceptors_.clear();
    }

    // The link's thread only.
    const std::string host_;
    const uint16_t port_;
    tcp::resolver resolver_{io_};
    std::vector<std::unique_ptr<tcp::acceptor>> acceptors_, stoppedAcceptors_;
    std::set<ConnPtr> greeting_;
    ConnPtr partner_;
    bool closing_ = false;
    std::string target_, hostHeader_;
};

}  // namespace

std::unique_ptr<LinkTransport> WebSocketNetwork::Listen(uint16_t port) {
    return std::make_unique<WebSocketLink>(std::string(), port, wake_);
}

std::unique_ptr<LinkTransport> WebSocketNetwork::Connect(const std::string& host, uint16_t port) {
    if (host.empty()) return nullptr;
    return std::make_unique<WebSocketLink>(host, port, wake_);
}

}  // namespace korvo::net
