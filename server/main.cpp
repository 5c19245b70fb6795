// korvo-server: the browser edition's static site and the link relay, on
// one port. One thread: the relay only pairs connections and forwards their
// frames, so one core holds many thousands of rooms.
#include <sys/random.h>

#include <boost/asio.hpp>
#include <boost/beast.hpp>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <unordered_map>

#include "server/relay.h"
#include "server/site.h"

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

namespace korvo::server {
namespace {

const char kUsage[] =
    "Usage: korvo-server [--port PORT] [--address ADDRESS] [--site FOLDER]\n"
    "  --port PORT        the port to serve on (default 8000)\n"
    "  --address ADDRESS  the address to listen on (default 127.0.0.1; :: for all)\n"
    "  --site FOLDER      the browser edition's files (default: none, relay only)\n"
    "  --trust-proxy ADDRESS  a reverse proxy in front: its connections are taken\n"
    "                     to come from the last address in X-Forwarded-For\n"
    "  --help             this text\n"
    "Serves the site, the link relay at /relay, /healthz and /metrics.\n";

constexpr size_t kMaxQueuedFrames = 256;  // a partner that reads nothing is let go
// Counts live HttpSession objects, so a connection that has become a websocket no longer takes a
// place here; the relay applies its own limits to those.
constexpr size_t kMaxHttpSessions = 10000;
constexpr auto kHttpTimeout = std::chrono::seconds(15);

// Seconds on the steady clock, whose zero point is arbitrary: only differences between two values
// mean anything. Setting the system's wall clock does not move it, so the log window and the times
// handed to the relay keep their pace.
double Now() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// Fills all n bytes before it returns. getrandom may give fewer than asked or be interrupted by a
// signal, so p and n advance by what arrived and the rest is asked for again.
void SecureRandom(void* buf, size_t n) {
    auto* p = static_cast<unsigned char*>(buf);
    while (n > 0) {
        const ssize_t got = getrandom(p, n, 0);
        if (got <= 0) continue;
        p += got;
        n -= size_t(got);
    }
}

class WsSession;

// State shared by every session and by the relay's callbacks. One thread runs io, so nothing here
// is locked; a handler that blocks holds up all connections. Sessions keep a plain reference to
// this object.
struct Server {
    asio::io_context io{1};
    std::unique_ptr<Relay> relay;
    // Weak, so an entry does not keep a connection alive: the handlers waiting on its socket do
    // that. A callback has to lock the pointer before use.
    std::unordered_map<ConnId, std::weak_ptr<WsSession>> sessions;
    ConnId nextId = 1;
    std::string site;
    std::string trustedProxy;  // empty: none
    size_t httpSessions = 0;
    uint64_t httpRequests = 0;
    // Logging of refusals, at most a few lines a second however many come.
    double logWindow = 0;
    int logLines = 0;
    // The sixth and later lines of a window are dropped, not queued. Of ten refusals within one
    // second five are printed; the first line more than a second after the window began opens a
    // new one and sets the count back to 0.
    void Log(const std::string& line) {
        const double now = Now();
        if (now - logWindow > 1) {
            logWindow = now;
            logLines = 0;
        }
        if (++logLines <= 5) std::cerr << "korvo-server: " << line << std::endl;
    }
    std::string Metrics() const;
};

// One player's websocket. Each pending read or write holds a shared_ptr to the session, so it
// lives until its last handler has run. At most one read and one write are under way at a time, as
// the websocket stream requires.
class WsSession : public std::enable_shared_from_this<WsSession> {
public:
    WsSession(Server& s, tcp::socket socket, std::string address)
        : s_(s), ws_(std::move(socket)), address_(std::move(address)) {}

    void Start(http::request<http::string_body> req) {
        id_ = s_.nextId++;
        // The library's usual server timeouts, for the handshake and for a silent peer, with its
        // keep-alive pings.
        ws_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
        // A longer message makes the read fail with message_too_big, which OnRead reports to the
        // relay.
        ws_.read_message_max(s_.relay->Limits().MaxFrameBytes);
        ws_.async_accept(req, [self = shared_from_this()](beast::error_code ec) { self->Accepted(ec); });
    }

    // Queues one frame and returns at once. The relay may call this while another session's frame
    // is being handled, so nothing here waits for the network.
    void Send(const std::string& data, bool text) {
        if (closing_) return;
        // The frame being written still counts, as it leaves the queue when its write is done.
        // With 256 held, the next one closes the connection and is itself dropped.
        if (queue_.size() >= kMaxQueuedFrames) {
            Close();
            return;
        }
        queue_.push_back({text, data});
        // A size of 1 means the queue was empty and no write is running. With more, the handler in
        // WriteNext goes on to the new frame by itself; starting a second write here would overlap
        // the first.
        if (queue_.size() == 1) WriteNext();
    }

    // Does not tell the relay, since the relay itself may be the caller. The read still pending
    // fails once the socket is closed, or OnRead sees closing_ after its relay call, and either
    // way Finish reports the departure.
    void Close() {
        if (closing_) return;
        closing_ = true;
        queue_.clear();
        beast::error_code ec;
        beast::get_lowest_layer(ws_).socket().shutdown(tcp::socket::shutdown_both, ec);
        beast::get_lowest_layer(ws_).socket().close(ec);
    }

private:
    void Accepted(beast::error_code ec) {
        if (ec) return;
        // The relay decides on the address after the handshake. A refused connection leaves
        // opened_ false, so Finish will not report as gone an id the relay did not take.
        if (!s_.relay->Open(id_, address_, Now())) {
            s_.Log("refused a connection from " + address_ + " (limit)");
            Close();
            return;
        }
        opened_ = true;
        s_.sessions[id_] = weak_from_this();
        Read();
    }

    void Read() {
        ws_.async_read(buffer_, [self = shared_from_this()](beast::error_code ec, size_t) { self->OnRead(ec); });
    }

    // Handles one whole message, then asks for the next, so a player's messages reach the relay in
    // the order they were sent.
    void OnRead(beast::error_code ec) {
        if (ec) {
            if (ec == websocket::error::message_too_big) {
                s_.Log("refused an oversized frame from " + address_);
                s_.relay->Oversized(id_);
            }
            Finish();
            return;
        }
        // Copied out and consumed before the relay is called, so that the next read starts with an
        // empty buffer and not behind this message.
        const std::string data = beast::buffers_to_string(buffer_.data());
        buffer_.consume(buffer_.size());
        if (ws_.got_text()) {
            s_.relay->Text(id_, data, Now());
        } else {
            s_.relay->Binary(id_, data, Now());
        }
        // The relay may have closed this very session during the call above. No read is pending
        // then to notice it, so Finish has to be called here.
        if (!closing_) Read();
        else Finish();
    }

    // Needs a frame in the queue. The text or binary flag belongs to the stream, not to the write,
    // so it is set anew for each frame.
    void WriteNext() {
        ws_.text(queue_.front().first);
        ws_.async_write(asio::buffer(queue_.front().second),
                        [self = shared_from_this()](beast::error_code ec, size_t) {
                            if (ec) return self->Finish();
                            // Close may have emptied the queue between the end of the write and
                            // this handler, hence the check before the pop.
                            if (!self->queue_.empty()) self->queue_.pop_front();
                            if (!self->queue_.empty()) self->WriteNext();
                        });
    }

    // Both a failed read and a failed write can end up here, one after the other. Clearing opened_
    // first makes Gone reach the relay once for each accepted connection.
    void Finish() {
        if (opened_) {
            opened_ = false;
            s_.sessions.erase(id_);
            s_.relay->Gone(id_, Now());
        }
        Close();
    }

    Server& s_;
    websocket::stream<beast::tcp_stream> ws_;
    std::string address_;
    beast::flat_buffer buffer_;
    std::deque<std::pair<bool, std::string>> queue_;
    ConnId id_ = 0;
    bool opened_ = false, closing_ = false;
};

std::string Server::Metrics() const {
    const RelayMetrics& m = relay->Metrics();
    std::ostringstream o;
    // Writes the three lines a metric takes: its help, its type and its value.
    auto metric = [&](const char* name, const char* type, const char* help, uint64_t v) {
        o << "# HELP " << name << ' ' << help << "\n# TYPE " << name << ' ' << type << '\n' << name << ' ' << v << '\n';
    };
    metric("korvo_rooms", "gauge", "Open rooms.", m.Rooms);
    metric("korvo_connections", "gauge", "Open relay connections.", m.Connections);
    metric("korvo_pairs_total", "counter", "Rooms whose two players met.", m.PairedRooms);
    metric("korvo_open_games", "gauge", "Games open to anyone, waiting for a partner.", m.OpenGames);
    metric("korvo_anyone_pairs_total", "counter", "Players who asked for anyone and were paired at once.",
           m.AnyonePairs);
    metric("korvo_frames_total", "counter", "Frames forwarded.", m.FramesForwarded);
    metric("korvo_forwarded_bytes_total", "counter", "Bytes forwarded.", m.BytesForwarded);
    metric("korvo_http_requests_total", "counter", "HTTP requests answered.", httpRequests);
    o << "# HELP korvo_refusals_total Connections, lines and frames refused, by reason.\n"
         "# TYPE korvo_refusals_total counter\n";
    // A fixed list, so that a reason with no refusals yet still shows as 0 and its series exists
    // from the start. A reason the relay counts under another word has to be added here to be
    // seen.
    for (const char* reason : {"code", "idle", "limit", "open", "order", "rate", "size"}) {
        auto it = m.Refusals.find(reason);
        o << "korvo_refusals_total{reason=\"" << reason << "\"} " << (it == m.Refusals.end() ? 0 : it->second) << '\n';
    }
    return o.str();
}

// One plain HTTP connection: read a request, answer it, read the next while the client keeps the
// connection. It ends when no handler holds it any more, or hands its socket to a WsSession.
class HttpSession : public std::enable_shared_from_this<HttpSession> {
public:
    HttpSession(Server& s, tcp::socket socket) : s_(s), stream_(std::move(socket)) {
        ++s_.httpSessions;
        beast::error_code ec;
        auto ep = stream_.socket().remote_endpoint(ec);
        // Taken now and kept, because a peer that has already left has no address to ask for, and
        // the socket may be given away later.
        address_ = ec ? std::string("?") : ep.address().to_string();
    }
    ~HttpSession() { --s_.httpSessions; }

    void Read() {
        // A parser serves a single message, so each request gets a new one. buffer_ stays, since
        // it may already hold the start of the next request.
        parser_.emplace();
        parser_->header_limit(8 * 1024);
        parser_->body_limit(1024);
        // The time also runs while a kept connection waits for its next request, so an idle client
        // is dropped after 15 seconds.
        stream_.expires_after(kHttpTimeout);
        http::async_read(stream_, buffer_, *parser_,
                         [self = shared_from_this()](beast::error_code ec, size_t) { self->OnRead(ec); });
    }

private:
    void OnRead(beast::error_code ec) {
        if (ec) return;
        auto req = parser_->release();
        ++s_.httpRequests;
        if (websocket::is_upgrade(req)) {
            if (req.target() != "/relay") return Reply(Plain(req, http::status::not_found, "No such place.\n"));
            stream_.expires_never();
            // After this no handler holds the HttpSession, so it is destroyed and its place in
            // httpSessions is free again. PlayerAddress uses the stored address, not the socket
            // released beside it.
            std::make_shared<WsSession>(s_, stream_.release_socket(), PlayerAddress(req))->Start(std::move(req));
            return;
        }
        Reply(Answer(req));
    }

    using Response = http::response<http::string_body>;

    // Behind the proxy the operator named, the player is the address the
    // proxy added last; anyone else's header is not believed.
    std::string PlayerAddress(const http::request<http::string_body>& req) const {
        // Both sides are addresses as the library prints them, so different spellings of one
        // address compare equal.
        if (s_.trustedProxy.empty() || address_ != s_.trustedProxy) return address_;
        const std::string fwd(req["X-Forwarded-For"]);
        const size_t comma = fwd.find_last_of(',');
        std::string last = comma == std::string::npos ? fwd : fwd.substr(comma + 1);
        // The two trims also manage a value of blanks alone: the first erases everything, and npos
        // + 1 is 0 for the second. From "x, y " they leave "y". What does not parse as an address
        // falls back to the connection's own.
        last.erase(0, last.find_first_not_of(' '));
        last.erase(last.find_last_not_of(' ') + 1);
        beast::error_code ec;
        const auto ip = asio::ip::make_address(last, ec);
        return ec ? address_ : ip.to_string();
    }

    static Response Plain(const http::request<http::string_body>& req, http::status st, std::string body,
                          const char* type = "text/plain; charset=utf-8") {
        Response res{st, req.version()};
        res.set(http::field::content_type, type);
        res.set(http::field::server, "korvo-server");
        res.keep_alive(req.keep_alive());
        res.body() = std::move(body);
        res.prepare_payload();
        return res;
    }

    // The built-in places are compared with the whole target, query included, and come before the
    // site, so they work without one and hide site files of the same name.
    Response Answer(const http::request<http::string_body>& req) {
        if (req.method() != http::verb::get && req.method() != http::verb::head)
            return Plain(req, http::status::method_not_allowed, "Only GET.\n");
        const std::string target(req.target());
        if (target == "/healthz") return Plain(req, http::status::ok, "ok\n");
        if (target == "/metrics") return Plain(req, http::status::ok, s_.Metrics(), "text/plain; version=0.0.4");
        // How many games open to anyone wait: a count, never who.
        if (target == "/open") {
            // The count changes from moment to moment, so no cache may keep it.
            Response res = Plain(req, http::status::ok, std::to_string(s_.relay->Metrics().OpenGames) + "\n");
            res.set(http::field::cache_control, "no-store");
            return res;
        }
        if (s_.site.empty()) return Plain(req, http::status::not_found, "No site here.\n");
        const std::string encodings(req[http::field::accept_encoding]);
        SiteFile file;
        if (!FindSiteFile(s_.site, target, encodings, file)) return Plain(req, http::status::not_found, "Not found.\n");
        Response res{http::status::ok, req.version()};
        res.set(http::field::content_type, file.Type);
        res.set(http::field::server, "korvo-server");
        if (!file.Encoding.empty()) res.set(http::field::content_encoding, file.Encoding);
        // Sent for uncompressed files too: the choice depends on the request's header, and a cache
        // must not give one browser's encoding to another.
        res.set(http::field::vary, "Accept-Encoding");
        res.set(http::field::cache_control, "no-cache");
        res.set("X-Content-Type-Options", "nosniff");
        res.keep_alive(req.keep_alive());
        if (req.method() == http::verb::get) res.body() = std::move(file.Body);
        res.prepare_payload();
        // A HEAD reply has no body but gives the length a GET would. This must follow
        // prepare_payload, which sets the length from the empty body.
        if (req.method() == http::verb::head) res.content_length(file.Body.size());
        return res;
    }

    void Reply(Response res) {
        // async_write keeps only a reference to the response, so the handler's copy of sp holds it
        // until the write ends.
        auto sp = std::make_shared<Response>(std::move(res));
        const bool keep = sp->keep_alive();
        http::async_write(stream_, *sp, [self = shared_from_this(), sp, keep](beast::error_code ec, size_t) {
            if (ec || !keep) {
                beast::error_code ignored;
                // Shuts the sending side alone, after the reply has gone out; the socket itself
                // closes with the session.
                self->stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
                return;
            }
            self->Read();
        });
    }

    Server& s_;
    beast::tcp_stream stream_;
    beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::string_body>> parser_;
    std::string address_;
};

void Accept(Server& s, tcp::acceptor& acceptor) {
    acceptor.async_accept([&s, &acceptor](beast::error_code ec, tcp::socket socket) {
        if (!ec) {
            if (s.httpSessions >= kMaxHttpSessions) {
                // Counted with the relay's own limit refusals, so it appears in the same metric.
                // The socket closes as it goes out of scope at the end of the handler.
                ++const_cast<RelayMetrics&>(s.relay->Metrics()).Refusals["limit"];
                s.Log("refused a connection: too many open");
            } else {
                // A shot is one small frame: waiting to fill a packet only adds delay.
                beast::error_code ignored;
                socket.set_option(tcp::no_delay(true), ignored);
                std::make_shared<HttpSession>(s, std::move(socket))->Read();
            }
        }
        // Each call takes one connection, so it is renewed after a failure too; otherwise one
        // failed accept would end the listening.
        Accept(s, acceptor);
    });
}

// The next second is counted from the end of the tick, so ticks do not pile up after a slow one. A
// cancelled timer ends the chain.
void TickEvery(Server& s, asio::steady_timer& t) {
    t.expires_after(std::chrono::seconds(1));
    t.async_wait([&s, &t](beast::error_code ec) {
        if (ec) return;
        s.relay->Tick(Now());
        TickEvery(s, t);
    });
}

int Run(int argc, char** argv) {
    std::string address = "127.0.0.1";
    unsigned port = 8000;
    std::string site, trustedProxy;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Moves i past the value it takes. It stands after && below, so an option that does not
        // match leaves the next argument alone.
        auto value = [&](std::string& out) {
            if (i + 1 >= argc) return false;
            out = argv[++i];
            return true;
        };
        std::string v;
        if (a == "--help") {
            std::cout << kUsage;
            return 0;
        } else if (a == "--port" && value(v)) {
            char* end = nullptr;
            const unsigned long p = std::strtoul(v.c_str(), &end, 10);
            // *end rejects trailing characters, as in "80x". Port 0 passes and lets the system
            // choose one; the line printed at the start shows the port really in use.
            if (v.empty() || *end || p > 65535) {
                std::cerr << "korvo-server: not a port: " << v << '\n' << kUsage;
                return 2;
            }
            port = unsigned(p);
        } else if (a == "--address" && value(v)) {
            address = v;
        } else if (a == "--site" && value(v)) {
            site = v;
        } else if (a == "--trust-proxy" && value(v)) {
            beast::error_code ec;
            const auto ip = asio::ip::make_address(v, ec);
            if (ec) {
                std::cerr << "korvo-server: not an address: " << v << '\n';
                return 2;
            }
            trustedProxy = ip.to_string();
        } else {
            std::cerr << "korvo-server: unknown option: " << a << '\n' << kUsage;
            return 2;
        }
    }
    if (!site.empty() && !std::filesystem::is_directory(site)) {
        std::cerr << "korvo-server: no such folder: " << site << '\n';
        return 2;
    }
    Server s;
    s.site = site;
    s.trustedProxy = trustedProxy;
    RelayActions act;
    // An id with no session, or one whose session has just ended, is passed over without a word to
    // the relay.
    act.SendText = [&s](ConnId c, const std::string& t) {
        auto it = s.sessions.find(c);
        if (it != s.sessions.end())
            if (auto p = it->second.lock()) p->Send(t, true);
    };
    act.SendBinary = [&s](ConnId c, const std::string& t) {
        auto it = s.sessions.find(c);
        if (it != s.sessions.end())
            if (auto p = it->second.lock()) p->Send(t, false);
    };
    act.Close = [&s](ConnId c) {
        auto it = s.sessions.find(c);
        if (it != s.sessions.end())
            if (auto p = it->second.lock()) p->Close();
    };
    // Has to exist before Accept starts, as sessions use it without a check.
    s.relay = std::make_unique<Relay>(RelayLimits{}, act, SecureRandom);

    beast::error_code ec;
    const auto ip = asio::ip::make_address(address, ec);
    if (ec) {
        std::cerr << "korvo-server: not an address: " << address << '\n';
        return 2;
    }
    tcp::acceptor acceptor(s.io);
    const tcp::endpoint ep(ip, static_cast<unsigned short>(port));
    acceptor.open(ep.protocol(), ec);
    // Allows a restart to take the port while old connections on it are still timing out. Like the
    // next option it must be set before bind; after the first error the later steps are skipped,
    // so ec still names that error.
    if (!ec) acceptor.set_option(asio::socket_base::reuse_address(true), ec);
    // Lets "::" take IPv4 connections as well.
    if (!ec && ip.is_v6()) acceptor.set_option(asio::ip::v6_only(false), ec);
    if (!ec) acceptor.bind(ep, ec);
    if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) {
        std::cerr << "korvo-server: cannot listen on " << address << " port " << port << ": " << ec.message() << '\n';
        return 1;
    }
    std::cerr << "korvo-server: serving on " << address << " port " << acceptor.local_endpoint().port()
              << (site.empty() ? " (relay only)" : ", site " + site) << std::endl;
    Accept(s, acceptor);
    asio::steady_timer ticker(s.io);
    TickEvery(s, ticker);
    asio::signal_set stop(s.io, SIGINT, SIGTERM);
    // Runs as an ordinary handler in io.run, not inside the signal, so printing is allowed here.
    // stop ends the loop without waiting for open games or replies.
    stop.async_wait([&s](beast::error_code, int) {
        std::cerr << "korvo-server: stopping" << std::endl;
        s.io.stop();
    });
    s.io.run();
    return 0;
}

}  // namespace
}  // namespace korvo::server

int main(int argc, char** argv) {
    // A write to a connection or pipe whose other end has closed then gives an error instead of
    // ending the whole server.
    std::signal(SIGPIPE, SIG_IGN);
    return korvo::server::Run(argc, argv);
}
