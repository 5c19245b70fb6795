#include "hosts/link/websocket_link.h"

#include <algorithm>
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
#include "link/door.h"
#include "link/protocol.h"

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

// A caller that connects and says nothing is let go after this long; so
// is a partner that does not answer our closing.
constexpr auto kHandshakeTime = std::chrono::seconds(10);
constexpr auto kConnectTime = std::chrono::seconds(10);
constexpr auto kClosingTime = std::chrono::seconds(2);
// Callers at a host's door at once (the door holds them per address too);
// a new one takes the place of the oldest that has said nothing.
constexpr size_t kMaxCallers = 64;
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
    // Posted, not called: an asynchronous operation must not run its handler before the call that
    // started it has returned.
    asio::post(s.get_executor(), beast::bind_front_handler(std::forward<Handler>(handler), error_code{}));
}

struct Conn {
    explicit Conn(tcp::socket s) : ws(TcpStream(std::move(s))), timer(ws.get_executor()) {}
    Socket ws;
    beast::flat_buffer in;
    std::deque<std::string> out;
    bool writing = false;
    bool closeAfterWrites = false;
    // A caller at a host's door.
    std::string group;  // its address, as the door counts it
    std::string first;  // its first message, once read: a Hello or a Resume
    bool gone = false;  // turned away or closed
    asio::steady_timer timer;  // its time to speak, or its wait at the door
};
using ConnPtr = std::shared_ptr<Conn>;

// Must run before the handshake, so that the time limit and the size limit already hold for a
// stranger.
void TuneSocket(Conn& c) {
    error_code ec;
    // Small messages go out at once instead of waiting to be joined with later ones. A failure
    // here is ignored, as the link works without it.
    beast::get_lowest_layer(c.ws).socket().set_option(tcp::no_delay(true), ec);
    websocket::stream_base::timeout t{};
    t.handshake_timeout = kHandshakeTime;
    // The game's own heartbeats judge silence: a partition of a minute is
    // survived by the connection.
    t.idle_timeout = websocket::stream_base::none();
    t.keep_alive_pings = false;
    c.ws.set_option(t);
    // A larger message ends the read with message_too_big, which Read turns into its own reason
    // for closing.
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
    WebSocketLink(std::string host, uint16_t port, LinkWake wake, std::shared_ptr<link::Door> door)
        : AsioLink(std::move(wake)), host_(std::move(host)), port_(port), door_(std::move(door)) {
        asio::post(io_, [this] { host_.empty() ? StartHost() : StartJoin(); });
        Run();
    }
    ~WebSocketLink() override { Close(); }

    // The partner is in: the door closes, and callers still waiting are
    // told the host is busy.
    void StopListening() override {
        if (closed_) return;
        asio::post(io_, [this] {
            admitted_ = true;
            judging_ = false;
            CloseAcceptors();
            while (!callers_.empty()) {
                ConnPtr c = callers_.front();
                if (c->first.empty()) Drop(c);
                else Refuse(c, link::Busy);
            }
            ready_.clear();
        });
    }

    bool TurnAway(bool guess) override {
        if (closed_ || !host_.empty()) return false;
        asio::post(io_, [this, guess] {
            judging_ = false;
            if (guess) door_->Wrong(judgedGroup_, NowMs());
            if (ConnPtr c = std::exchange(partner_, nullptr)) GoodBye(c);
            Next();
        });
        return true;
    }

private:
    // ---- the link's thread ----
    void Closing() override {
        closing_ = true;
        CloseAcceptors();
        resolver_.cancel();
        for (const ConnPtr& c : greeting_) beast::get_lowest_layer(c->ws).close();
        greeting_.clear();
        while (!callers_.empty()) Drop(callers_.front());
        ready_.clear();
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
            // Without this the IPv6 socket could claim IPv4 as well and clash with the acceptor
            // already bound to the same port.
            if (!ec && v6) a->set_option(asio::ip::v6_only(true), ec);
            if (!ec) a->set_option(asio::socket_base::reuse_address(true), ec);
            if (!ec) a->bind(at, ec);
            if (!ec) a->listen(asio::socket_base::max_listen_connections, ec);
            if (ec) {
                // Keeps the first failure only; it is reported just when neither family could
                // listen. One working family is enough.
                if (why.empty()) why = ec == asio::error::address_in_use ? "Port " + std::to_string(port) + " is in use"
                                                                      : "Cannot listen on port " + std::to_string(port);
                continue;
            }
            // With port 0, if the system gives IPv4 port 50000, the next round binds IPv6 to 50000
            // and Listening reports that number.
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
            Knock(std::move(s));
            Accept(a);
        });
    }

    static uint64_t NowMs() {
        return uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count());
    }

    // A new caller: let in at the door, unless its address has too many in
    // flight (a refused socket closes as it goes out of scope).
    void Knock(tcp::socket s) {
        error_code ec;
        const tcp::endpoint from = s.remote_endpoint(ec);
        if (ec || admitted_) return;
        const std::string group = link::Door::Group(from.address().to_string());
        if (callers_.size() >= kMaxCallers && !MakeRoom()) return;
        if (!door_->Enter(group)) return;
        auto c = std::make_shared<Conn>(std::move(s));
        c->group = group;
        callers_.push_back(c);
        TuneSocket(*c);
        // The upgrade and the first message within this time, or it goes.
        c->timer.expires_after(kHandshakeTime);
        c->timer.async_wait([this, c](error_code ec) {
            if (!ec && !c->gone && c->first.empty()) Drop(c);
        });
        c->ws.async_accept([this, c](error_code ec) {
            if (c->gone || closing_) return;
            if (ec) return Drop(c);
            c->ws.async_read(c->in, [this, c](error_code ec, size_t) {
                if (c->gone || closing_) return;
                if (ec) return Drop(c);
                std::string first = beast::buffers_to_string(c->in.data());
                c->in.consume(c->in.size());
                // Bytes that are no Hello (nor a Resume) are not the protocol:
                // answered so, and never counted as a guess.
                if (!c->ws.got_binary() || !link::Door::Knocks(first)) return Refuse(c, link::WrongVersion);
                c->first = std::move(first);
                c->timer.cancel();
                Consider(c);
            });
        });
    }

    // The oldest caller that has said nothing gives its place; else the
    // oldest waiting at the door for its address's turn. False: none.
    bool MakeRoom() {
        for (const ConnPtr& c : callers_)
            if (c->first.empty()) return Drop(c), true;
        for (const ConnPtr& c : callers_)
            if (std::find(ready_.begin(), ready_.end(), c) == ready_.end()) return Drop(c), true;
        return false;
    }

    // A caller that has said its Hello: heard now, or once its address's
    // wait at the door is over.
    void Consider(const ConnPtr& c) {
        const uint64_t wait = door_->WaitMs(c->group, NowMs());
        if (wait > 0) {
            c->timer.expires_after(std::chrono::milliseconds(wait));
            c->timer.async_wait([this, c](error_code ec) {
                if (!ec && !c->gone && !closing_) Consider(c);
            });
            return;
        }
        ready_.push_back(c);
        Next();
    }

    // The next caller in line is handed to the session, with its Hello; the
    // session's answer (let in, or turned away) comes before the one after.
    void Next() {
        while (!partner_ && !judging_ && !admitted_ && !closing_ && !ready_.empty()) {
            ConnPtr c = ready_.front();
            ready_.pop_front();
            if (c->gone) continue;
            Unlist(c);
            judging_ = true;
            judgedGroup_ = c->group;
            Begin(c, c->group);
            Emit(LinkEvent::Message, std::exchange(c->first, std::string()));
        }
    }

    // The caller leaves the door's count (let in, turned away or gone).
    void Unlist(const ConnPtr& c) {
        auto it = std::find(callers_.begin(), callers_.end(), c);
        if (it == callers_.end()) return;
        callers_.erase(it);
        door_->Leave(c->group);
    }

    // By value: the caller may name an element of callers_, which this erases.
    void Drop(ConnPtr c) {
        c->gone = true;
        c->timer.cancel();
        Unlist(c);
        beast::get_lowest_layer(c->ws).close();
    }

    // One Refuse, then the caller is closed.
    void Refuse(ConnPtr c, uint8_t reason) {
        c->gone = true;
        c->timer.cancel();
        Unlist(c);
        websocket::stream_base::timeout t{};
        t.handshake_timeout = kClosingTime;
        t.idle_timeout = websocket::stream_base::none();
        t.keep_alive_pings = false;
        c->ws.set_option(t);
        link::Message r;
        r.type = link::Type::Refuse;
        r.reason = reason;
        c->out.push_back(link::Encode(r));
        c->closeAfterWrites = true;
        if (!c->writing) Write(c);
    }

    void StartJoin() {
        const std::string host = host_;
        const uint16_t port = port_;
        target_ = host + " port " + std::to_string(port);
        // An IPv6 address gets brackets to part its colons from the port's: "::1" with port 4000
        // becomes "[::1]:4000", while "box" becomes "box:4000".
        hostHeader_ = (host.find(':') != std::string::npos ? "[" + host + "]" : host) + ":" + std::to_string(port);
        resolver_.async_resolve(host, std::to_string(port), [this, host](error_code ec, tcp::resolver::results_type r) {
            if (closing_) return;
            if (ec) {
                Emit(LinkEvent::Failed, {}, "Cannot find " + host);
                return;
            }
            auto c = std::make_shared<Conn>(tcp::socket(io_));
            // One limit for the tries at all the resolved addresses together.
            beast::get_lowest_layer(c->ws).expires_after(kConnectTime);
            beast::get_lowest_layer(c->ws).async_connect(r, [this, c](error_code ec, const tcp::endpoint&) {
                if (closing_) return;
                if (ec) {
                    Emit(LinkEvent::Failed, {},
                         (ec == beast::error::timeout ? "No answer from " : "Nobody answers at ") + target_);
                    return;
                }
                // The stream's own timer is turned off before the WebSocket's timeouts take over;
                // left running, it would break the link once kConnectTime had passed.
                beast::get_lowest_layer(c->ws).expires_never();
                TuneSocket(*c);
                // Listed so that Closing can cut off a handshake still under way.
                greeting_.insert(c);
                // A direct link's WebSocket is at the host's root path.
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

    void Begin(const ConnPtr& c, const std::string& from = {}) {
        // A partner failed for a fault of its own must not hold the close
        // (and so the game's news of it) for long.
        websocket::stream_base::timeout t{};
        t.handshake_timeout = kClosingTime;
        t.idle_timeout = websocket::stream_base::none();
        t.keep_alive_pings = false;
        c->ws.set_option(t);
        partner_ = c;
        Emit(LinkEvent::Connected, {}, from);
        Read(c);
    }

    void Read(const ConnPtr& c) {
        c->ws.async_read(c->in, [this, c](error_code ec, size_t) {
            if (c != partner_) return;
            if (ec == websocket::error::message_too_big) {
                // Not the protocol (an empty message is none): the session
                // says so; the connection is already closing.
                partner_ = nullptr;
                StopKeepAlive();
                GoodBye(c);
                Emit(LinkEvent::Message, std::string());
                Emit(LinkEvent::Closed, {}, "The partner sent too large a message");
                return;
            }
            if (ec && judging_) {
                // A caller gone before the session's answer: the answer (to
                // this or to its Hello) still comes, and then the next is heard.
                partner_ = nullptr;
                GoodBye(c);
                Emit(LinkEvent::Closed, {},
                     ec == websocket::error::closed ? "The partner closed the link" : "The link is broken");
                return;
            }
            if (ec) {
                Lost(c, ec == websocket::error::closed ? "The partner closed the link" : "The link is broken");
                return;
            }
            if (!c->ws.got_binary()) {
                // Text is not the protocol either: the session answers it.
                c->in.consume(c->in.size());
                Emit(LinkEvent::Message, std::string());
                Read(c);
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
        // Cleared first, so that the read or write still pending on c finds it is no longer the
        // partner and Closed is emitted once.
        partner_ = nullptr;
        StopKeepAlive();
        GoodBye(c);
        Emit(LinkEvent::Closed, {}, why);
    }

    void Transmit(const std::string& message) override {
        ConnPtr c = partner_;
        if (!c || closing_) return;
        // The message being written counts too, as it leaves the queue only on completion: with
        // 256 in the queue, the next one drops the partner.
        if (c->out.size() >= kMaxQueued) {
            Lost(c, "The partner reads nothing");
            return;
        }
        c->out.push_back(message);
        // One write at a time, as Beast requires; a write under way picks up the new message when
        // it completes.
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
        // With three messages queued, the running write and the two after it finish first; then
        // Write calls back here with writing false.
        if (c->writing) {
            c->closeAfterWrites = true;
            return;
        }
        c->closeAfterWrites = false;
        // After a failed or finished connection no closing handshake is possible, so only the
        // socket is closed.
        if (!c->ws.is_open()) {
            beast::get_lowest_layer(c->ws).close();
            return;
        }
        c->ws.async_close(websocket::close_code::normal, [c](error_code) { beast::get_lowest_layer(c->ws).close(); });
    }

    // An empty acceptors_ also tells Greet to take nobody more. A second call finds the list empty
    // and does nothing.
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
    const std::shared_ptr<link::Door> door_;
    std::set<ConnPtr> greeting_;      // a joiner's connection being made
    std::deque<ConnPtr> callers_;     // a host's callers not yet handed over
    std::deque<ConnPtr> ready_;       // of those, the ones heard, in turn
    ConnPtr partner_;
    bool judging_ = false;            // a caller handed over, the session's answer not yet here
    std::string judgedGroup_;
    bool admitted_ = false;           // the partner is in: no more callers
    bool closing_ = false;
    std::string target_, hostHeader_;
};

}  // namespace

std::unique_ptr<LinkTransport> WebSocketNetwork::Listen(uint16_t port) {
    return std::make_unique<WebSocketLink>(std::string(), port, wake_, door_);
}

std::unique_ptr<LinkTransport> WebSocketNetwork::Connect(const std::string& host, uint16_t port) {
    if (host.empty()) return nullptr;
    return std::make_unique<WebSocketLink>(host, port, wake_, door_);
}

}  // namespace korvo::net
