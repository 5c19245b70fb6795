/*
 * Carries a link's messages over one WebSocket to a relay. Open picks a plain or TLS stream, or a
 * link that only reports a failure. On the link's thread a chain of callbacks resolves, connects,
 * secures and upgrades, sends the first text line, then reads until the end: text frames drive the
 * relay's protocol, and binary frames are the partner's messages once the pair is complete. Each
 * step starts the next from its own completion, and over_ tells late completions to do nothing.
 */
#include "hosts/link/relay_link.h"

#include <chrono>
#include <deque>
#include <type_traits>
#include <utility>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#ifdef KORVO_LINK_TLS
#include <boost/asio/ssl.hpp>
#include <boost/beast/ssl.hpp>
#endif

#include "hosts/link/asio_link.h"
#include "link/relay_lines.h"
#include "link/relay_url.h"

namespace korvo::net {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using error_code = boost::system::error_code;

namespace {

constexpr auto kConnectTime = std::chrono::seconds(10);
// Counts the message being written too, as it leaves the queue only when its write completes: 256
// may stand in out_, and the next one ends the link.
constexpr size_t kMaxQueued = 256;

using PlainWs = websocket::stream<beast::tcp_stream>;
#ifdef KORVO_LINK_TLS
using TlsWs = websocket::stream<beast::ssl_stream<beast::tcp_stream>>;
#endif

// What the transport does, whichever stream it speaks over.
class RelayLinkBase : public AsioLink {
public:
    using Mode = link::relay::Client::Mode;
    RelayLinkBase(RelayUrl url, Mode mode, std::string room, std::string key, LinkWake wake)
        : AsioLink(std::move(wake)), url_(std::move(url)), lines_(mode, std::move(room), std::move(key)) {}

    // The relay lets nobody else into a room that has its two.
    void StopListening() override {}

protected:
    // The relay's word, before and after the pair is complete.
    void Line(const std::string& line) {
        // A step may carry no event at all; then the line has only moved the state of lines_,
        // which Paired and Announced report later.
        link::relay::Client::Step step = lines_.Hear(line, url_.host);
        if (step.over) return Fail(step.event, step.text);
        if (step.event != LinkEvent::None) Emit(step.event, std::move(step.data), std::move(step.text));
    }

    // One event ends the transport's part; the session closes it.
    void Fail(LinkEvent::Kind kind, const std::string& why) {
        // over_ is set before Shut, because closing the socket makes pending operations complete
        // with errors; their handlers then see over_ and report no second ending.
        if (over_) return;
        over_ = true;
        Emit(kind, {}, why);
        Shut();
    }
    virtual void Shut() = 0;

    const RelayUrl url_;
    // The link's thread only.
    link::relay::Client lines_;
    // Set by Fail and by Closing. Once true, no handler emits an event or starts a new step,
    // though queued writes may still drain.
    bool over_ = false;
};

template <class Ws>
class RelayLink final : public RelayLinkBase {
public:
    // ctx goes straight to the stream's constructor: nothing for PlainWs, the TLS context for
    // TlsWs.
    template <class... Ctx>
    RelayLink(RelayUrl url, Mode mode, std::string room, std::string key, LinkWake wake, Ctx&... ctx)
        : RelayLinkBase(std::move(url), mode, std::move(room), std::move(key), std::move(wake)), ws_(io_, ctx...) {
        // Posted, so that Start and all that follows run on the link's thread, and queued before
        // Run so that there is work waiting.
        asio::post(io_, [this] { Start(); });
        Run();
    }
    // Called here and not left to the base's destructor, where Closing and Shut would no longer
    // reach this class and ws_ would already be gone.
    ~RelayLink() override { Close(); }

private:
    void Transmit(const std::string& message) override {
        // Messages sent before the pair is complete are dropped, not kept for later.
        if (!lines_.Paired() || over_) return;
        if (out_.size() >= kMaxQueued) return Fail(LinkEvent::Closed, "The relay reads nothing");
        out_.push_back(message);
        // Only one write may be pending on a WebSocket stream. A size of 1 means none was;
        // otherwise Write's completion takes up the new message.
        if (out_.size() == 1) Write();
    }

    void Closing() override {
        over_ = true;
        // A lookup still pending completes with an error, and its handler returns on over_.
        resolver_.cancel();
        // What was queued (a goodbye) goes first; the close follows it.
        if (out_.empty()) Shut();
    }

    beast::tcp_stream& Tcp() { return beast::get_lowest_layer(ws_); }

    void Start() {
        resolver_.async_resolve(url_.host, std::to_string(url_.port),
                                [this](error_code ec, tcp::resolver::results_type r) {
            if (over_) return;
            if (ec) return Fail(LinkEvent::Failed, "Cannot find the relay " + url_.host);
            // This one deadline spans the connect, over all resolved addresses, and the TLS
            // handshake after it; Handshake lifts it.
            Tcp().expires_after(kConnectTime);
            Tcp().async_connect(r, [this](error_code ec, const tcp::endpoint&) {
                if (over_) return;
                if (ec) return Fail(LinkEvent::Failed, "No relay answers at " + url_.host);
                error_code ignored;
                Tcp().socket().set_option(tcp::no_delay(true), ignored);
                SecureThenHandshake();
            });
        });
    }

    void SecureThenHandshake() {
#ifdef KORVO_LINK_TLS
        // Decided at compile time, since a plain stream has no TLS layer for these calls to
        // compile against.
        if constexpr (std::is_same_v<Ws, TlsWs>) {
            auto& tls = ws_.next_layer();
            // The name the certificate must carry, and the name sent for it.
            tls.set_verify_callback(asio::ssl::host_name_verification(url_.host));
            if (!SSL_set_tlsext_host_name(tls.native_handle(), url_.host.c_str()))
                return Fail(LinkEvent::Failed, "Cannot speak TLS to " + url_.host);
            tls.async_handshake(asio::ssl::stream_base::client, [this](error_code ec) {
                if (over_) return;
                if (ec) return Fail(LinkEvent::Failed, "The relay " + url_.host + " has no valid certificate");
                Handshake();
            });
            return;
        }
#endif
        Handshake();
    }

    void Handshake() {
        // The WebSocket stream keeps its own timeouts from here on; the connect deadline left
        // running would cut a healthy link after ten seconds.
        Tcp().expires_never();
        websocket::stream_base::timeout t{};
        t.handshake_timeout = kConnectTime;
        // The link's heartbeats judge silence; the relay's pings are answered.
        t.idle_timeout = websocket::stream_base::none();
        t.keep_alive_pings = false;
        ws_.set_option(t);
        // A longer message makes the read fail, which ends the link.
        ws_.read_message_max(kMaxFrame);
        ws_.auto_fragment(false);
        ws_.set_option(websocket::stream_base::decorator(
            [](websocket::request_type& m) { m.set(beast::http::field::user_agent, "Korvo"); }));
        // Builds the Host header: an IPv6 address needs brackets, and a port is named only when it
        // is not the scheme's default. "::1" with port 8080 gives "[::1]:8080"; port 443 is left
        // out with TLS but written without it.
        const bool v6 = url_.host.find(':') != std::string::npos;
        const bool usual = url_.port == (url_.tls ? 443 : 80);
        const std::string host = (v6 ? "[" + url_.host + "]" : url_.host) + (usual ? "" : ":" + std::to_string(url_.port));
        ws_.async_handshake(host, url_.path, [this](error_code ec) {
            if (over_) return;
            if (ec) return Fail(LinkEvent::Failed, url_.host + " does not answer as a Korvo relay");
            ws_.text(true);
            // Held in a member because the buffer only points at the text, which must outlive the
            // asynchronous write.
            line_ = lines_.FirstLine();
            ws_.async_write(asio::buffer(line_), [this](error_code ec, size_t) {
                if (over_) return;
                if (ec) return Fail(LinkEvent::Failed, "The link to the relay is broken");
                ws_.binary(true);
                Read();
            });
        });
    }

    void Read() {
        ws_.async_read(in_, [this](error_code ec, size_t) {
            if (over_) return;
            if (ec) {
                // A break before the relay has announced or paired anything counts as never having
                // linked (Failed); later it is the loss of a link (Closed).
                const bool first = !lines_.Paired() && !lines_.Announced();
                return Fail(first ? LinkEvent::Failed : LinkEvent::Closed,
                            first ? "The relay closed the link" : "The link to the relay is broken");
            }
            std::string data = beast::buffers_to_string(in_.data());
            in_.consume(in_.size());
            if (!ws_.got_binary())
                Line(data);
            else if (lines_.Paired())
                Arrived(std::move(data));
            // Line may have ended the link through Fail, so over_ is checked again before the next
            // read.
            if (!over_) Read();
        });
    }

    void Write() {
        // The buffer points into the front string. Adding to the back of a deque leaves that
        // string in place, so Transmit may queue more during the write.
        ws_.async_write(asio::buffer(out_.front()), [this](error_code ec, size_t) {
            if (ec) {
                out_.clear();
                // After Closing the failure is not reported, but the socket still has to be shut,
                // as the goodbye can no longer go out.
                if (!over_) Fail(LinkEvent::Closed, "The link to the relay is broken");
                else Shut();
                return;
            }
            out_.pop_front();
            if (!out_.empty()) Write();
            else if (closed_) Shut();
        });
    }

    void Shut() override {
        if (shut_) return;
        shut_ = true;
        StopTimers();
        // Before the upgrade is done there is no WebSocket to say goodbye on, so closing the
        // socket is enough, and it aborts whatever step was pending.
        if (!ws_.is_open()) {
            Tcp().close();
            return;
        }
        // Bounds the wait for the relay's answering close frame; the socket is closed whether or
        // not one comes.
        Tcp().expires_after(kCloseTime);
        ws_.async_close(websocket::close_code::normal, [this](error_code) { Tcp().close(); });
    }

    tcp::resolver resolver_{io_};
    Ws ws_;
    beast::flat_buffer in_;
    std::deque<std::string> out_;
    std::string line_;
    bool shut_ = false;
};

// Fails at once with `why`, for a relay this edition cannot reach.
class RefusedLink final : public LinkTransport {
public:
    RefusedLink(std::string why, const LinkWake& wake) {
        event_.kind = LinkEvent::Failed;
        event_.Text = std::move(why);
        if (wake) wake();
    }
    void Send(const std::string&) override {}
    bool Poll(LinkEvent& e) override {
        // Hands out the one failure event on the first call, then nothing.
        if (told_) return false;
        told_ = true;
        e = event_;
        return true;
    }
    void StopListening() override {}
    void Close() override {}
    void WakeAfter(unsigned) override {}

private:
    LinkEvent event_;
    bool told_ = false;
};

std::unique_ptr<LinkTransport> Open(const std::string& text, RelayLinkBase::Mode mode, const std::string& room,
                                    const std::string& key, const LinkWake& wake) {
    RelayUrl url;
    if (!ParseRelayUrl(text, url)) return std::make_unique<RefusedLink>("that is not a relay's address", wake);
    if (!url.tls) return std::make_unique<RelayLink<PlainWs>>(url, mode, room, key, wake);
#ifdef KORVO_LINK_TLS
    // The system's trusted certificates (and SSL_CERT_FILE, as OpenSSL reads it).
    static asio::ssl::context* tls = [] {
        auto* c = new asio::ssl::context(asio::ssl::context::tls_client);
        c->set_default_verify_paths();
        c->set_verify_mode(asio::ssl::verify_peer);
        return c;
    }();
    return std::make_unique<RelayLink<TlsWs>>(url, mode, room, key, wake, *tls);
#else
    return std::make_unique<RefusedLink>("this edition speaks ws:// to a relay, not wss://", wake);
#endif
}

}  // namespace

std::unique_ptr<LinkTransport> DesktopNetwork::HostRelay(const std::string& url, const std::string& room,
                                                         const std::string& key) {
    // An empty room asks for a new one; a given room is taken again with its key.
    return Open(url, room.empty() ? RelayLinkBase::Mode::Host : RelayLinkBase::Mode::Rehost, room, key, wake_);
}

std::unique_ptr<LinkTransport> DesktopNetwork::OpenRelay(const std::string& url, bool hostOnly) {
    return Open(url, hostOnly ? RelayLinkBase::Mode::HostOpen : RelayLinkBase::Mode::Anyone, {}, {}, wake_);
}

std::unique_ptr<LinkTransport> DesktopNetwork::JoinRelay(const std::string& url, const std::string& code) {
    // The code travels in the room's place, and joining needs no key.
    return Open(url, RelayLinkBase::Mode::Join, code, {}, wake_);
}

}  // namespace korvo::net
