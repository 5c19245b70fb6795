/*
 * Carries link play over a WebSocket to a relay, the way a browser page can reach a partner. The
 * network object makes one transport per link. Its socket callbacks run between the game's steps,
 * turn relay lines and binary messages into queued events and wake the page, and the game then
 * takes them out with Poll. The same transport keeps heartbeats going on browser timers, so a
 * sleeping game need not run for them. The rest finds the relay's address, reads a game code from
 * the page's address, and supplies hashing and random bytes.
 */
#include "hosts/web/web_link.h"

#include <emscripten.h>
#include <emscripten/eventloop.h>
#include <emscripten/websocket.h>

#include <cstdint>
#include <cstdlib>
#include <deque>
#include <memory>
#include <string>
#include <utility>

#include "hosts/common/korvo_main.h"
#include "hosts/web/sha256.h"
#include "link/protocol.h"
#include "link/relay_lines.h"
#include "link/relay_url.h"

#ifndef KORVO_WEB_RELAY
// A relay address given by the build wins over the page's own; left empty, PageRelay derives one
// from the site the page came from.
#define KORVO_WEB_RELAY ""
#endif

namespace korvo::web {

namespace {

// The game waiting in the page wakes for the link's news as for a key.
EM_JS(void, korvo_link_wake, (), {
    if (Module.korvoPage && Module.korvoPage.wake) Module.korvoPage.wake();
});
// There is one timer for the whole page: each call replaces the wake-up still pending, and 0 or
// less only cancels it.
EM_JS(void, korvo_link_wake_after, (int ms), {
    clearTimeout(Module.korvoLinkTimer);
    if (ms <= 0) return;
    Module.korvoLinkTimer = setTimeout(function() {
        if (Module.korvoPage && Module.korvoPage.wake) Module.korvoPage.wake();
    }, ms);
});
// What the page shows beside the picture (hosts/web/link.js).
EM_JS(void, korvo_link_told, (const char* what, const char* code), {
    if (window.korvoLink) window.korvoLink.told(UTF8ToString(what), UTF8ToString(code));
});
// The flag is stored on the window even when the link box is not there yet, so that a box loaded
// later can still read it.
EM_JS(void, korvo_link_own_relay, (int own), {
    window.korvoOwnRelay = own;
    if (window.korvoLink && window.korvoLink.look) window.korvoLink.look();
});
// A page served over https must use wss, for browsers refuse a plain socket from a secure page. A
// page opened from a file has no host to ask and gets an empty string. The result is allocated
// with malloc, and TakeString frees it.
EM_JS(char*, korvo_link_origin_relay, (), {
    var u = (location.protocol === "https:" ? "wss://" : "ws://") + location.host + "/relay";
    var s = location.protocol.indexOf("http") === 0 ? u : "";
    var n = lengthBytesUTF8(s) + 1;
    var p = _malloc(n);
    stringToUTF8(s, p, n);
    return p;
});
// Takes the address's fragment without its '#', at most 16 characters of it, so a long fragment
// costs nothing more. TakeString frees the copy.
EM_JS(char*, korvo_link_hash, (), {
    var s = location.hash.replace(/^#/, "").slice(0, 16);
    var n = lengthBytesUTF8(s) + 1;
    var p = _malloc(n);
    stringToUTF8(s, p, n);
    return p;
});
// The page's link box (hosts/web/link.js) hears of a code pasted into the
// address while the game runs, asks the player where a game is under way,
// and hands it to this run.
EM_JS(void, korvo_link_watch_address, (int on), {
    if (!window.korvoLink) return;
    window.korvoLink.game = on ? {
        underway: function() { return !!_korvo_link_underway(); },
        join: function() {
            // The start is asked for first and the game woken second, so that the waiting game
            // finds the request when it looks.
            _korvo_link_join_address();
            if (Module.korvoPage && Module.korvoPage.wake) Module.korvoPage.wake();
        },
    } : null;
});
// Writes straight into the program's memory through a view of the heap. The browser throws when it
// cannot serve the request, which becomes 0 here.
EM_JS(int, korvo_link_random, (uint8_t* out, int n), {
    try {
        crypto.getRandomValues(HEAPU8.subarray(out, out + n));
        return 1;
    } catch (e) {
        return 0;
    }
});

// Takes ownership of a string allocated on the JavaScript side: copies it, frees it, and turns
// null into an empty string.
std::string TakeString(char* s) {
    std::string out = s ? s : "";
    std::free(s);
    return out;
}

// One link through the relay, from opening the socket to its end. Once over_ is set it stays set:
// nothing more is sent or received, though after a failure Poll still hands out what was queued.
// The socket and timers hold a bare pointer to this object, so it must stay in place until Close
// has let them go.
class PageRelayLink final : public LinkTransport {
public:
    using Mode = link::relay::Client::Mode;
    // A failure here is not thrown or returned: it is queued, and the caller learns of it from the
    // first Poll.
    PageRelayLink(const std::string& url, Mode mode, std::string room, std::string key)
        : lines_(mode, std::move(room), std::move(key)) {
        RelayUrl u;
        if (!ParseRelayUrl(url, u)) {
            Fail(LinkEvent::Failed, "that is not a relay's address");
            return;
        }
        host_ = u.host;
        const bool v6 = u.host.find(':') != std::string::npos;
        const std::string target = std::string(u.tls ? "wss://" : "ws://") + (v6 ? "[" + u.host + "]" : u.host) + ":" +
                                   std::to_string(u.port) + u.path;
        EmscriptenWebSocketCreateAttributes attrs;
        emscripten_websocket_init_create_attributes(&attrs);
        attrs.url = target.c_str();
        attrs.protocols = nullptr;
        attrs.createOnMainThread = EM_TRUE;
        const EMSCRIPTEN_WEBSOCKET_T s = emscripten_websocket_new(&attrs);
        if (s <= 0) {
            Fail(LinkEvent::Failed, "the browser cannot open a link to the relay");
            return;
        }
        socket_ = s;
        emscripten_websocket_set_onopen_callback(s, this, OnOpen);
        emscripten_websocket_set_onmessage_callback(s, this, OnMessage);
        emscripten_websocket_set_onclose_callback(s, this, OnClose);
        emscripten_websocket_set_onerror_callback(s, this, OnError);
    }
    ~PageRelayLink() override { Close(); }

    // A message that cannot go (not paired yet, link over, or too long) is dropped without a word
    // to the caller. Each one sent restarts the heartbeat's wait, so beats fill only the quiet
    // stretches.
    void Send(const std::string& message) override {
        if (!lines_.Paired() || over_ || !socket_ || message.size() > link::kMaxMessage) return;
        emscripten_websocket_send_binary(socket_, const_cast<char*>(message.data()), uint32_t(message.size()));
        if (keeping_) Beat();
    }
    bool Poll(LinkEvent& event) override {
        if (events_.empty()) return false;
        event = std::move(events_.front());
        events_.pop_front();
        return true;
    }
    void StopListening() override {}
    // Unlike Fail, this throws away unread events, for the caller has finished with the link. A
    // second call finds no socket and changes nothing, so the destructor may repeat it.
    void Close() override {
        over_ = true;
        events_.clear();
        StopKeepAlive();
        if (socket_) {
            // The code offered is no one's to join now.
            if (!offered_.empty() && !lines_.Paired()) korvo_link_told("over", offered_.c_str());
            // The browser still sends what was queued (a goodbye) before it closes.
            emscripten_websocket_close(socket_, 1000, "");
            emscripten_websocket_delete(socket_);
            socket_ = 0;
        }
    }
    void WakeAfter(unsigned ms) override { korvo_link_wake_after(int(ms)); }

    // The page's timers send the heartbeats and watch for silence between
    // the game's steps, as the socket's callbacks do: the game sleeps on.
    bool KeepAlive(const std::string& beat, unsigned everyMs, unsigned silenceMs) override {
        // False tells the caller that no heartbeat is running. An empty beat is refused because
        // OnMessage knows the partner's beats by comparing them with this one.
        if (over_ || !socket_ || !lines_.Paired() || beat.empty()) return false;
        // Later calls replace only the beat's content; the intervals stay as the first call set
        // them.
        beat_ = beat;
        if (!keeping_) {
            keeping_ = true;
            everyMs_ = everyMs;
            // One millisecond past the limit, 5001 for 5000: Heard cuts the age to whole
            // milliseconds, and the woken game should not find it just short.
            silenceMs_ = silenceMs + 1;
            heardAt_ = emscripten_get_now();
            Beat();
            Listen();
        }
        return true;
    }
    // Gives the time since the partner's last message, 0 while no heartbeat runs, and hands over
    // the latest beat once: a second call gets an empty string until another arrives.
    void Heard(uint64_t& agoMs, std::string& beat) override {
        const double now = emscripten_get_now();
        agoMs = keeping_ && now > heardAt_ ? uint64_t(now - heardAt_) : 0;
        beat = std::exchange(lastBeat_, std::string());
    }

private:
    void Beat() {
        if (beatTimer_) emscripten_clear_timeout(beatTimer_);
        beatTimer_ = emscripten_set_timeout(OnBeat, everyMs_, this);
    }
    void Listen() {
        if (silenceTimer_) emscripten_clear_timeout(silenceTimer_);
        silenceTimer_ = emscripten_set_timeout(OnSilence, silenceMs_, this);
    }
    // Both timers must be cancelled before the object goes, since their callbacks would use its
    // pointer.
    void StopKeepAlive() {
        keeping_ = false;
        if (beatTimer_) emscripten_clear_timeout(beatTimer_);
        if (silenceTimer_) emscripten_clear_timeout(silenceTimer_);
        beatTimer_ = silenceTimer_ = 0;
    }
    static void OnBeat(void* self) {
        auto* l = static_cast<PageRelayLink*>(self);
        // This timer has fired, so its handle is forgotten before Send arms the next through Beat.
        // That call is what keeps the beats coming.
        l->beatTimer_ = 0;
        if (l->keeping_) l->Send(l->beat_);
    }
    // Silent too long: the game is woken to see it, and again every such while.
    static void OnSilence(void* self) {
        auto* l = static_cast<PageRelayLink*>(self);
        l->silenceTimer_ = 0;
        if (!l->keeping_) return;
        korvo_link_wake();
        l->Listen();
    }

    // The browser's callbacks come while the game waits, between its steps:
    // they only queue the news and wake it.
    static EM_BOOL OnOpen(int, const EmscriptenWebSocketOpenEvent*, void* self) {
        auto* l = static_cast<PageRelayLink*>(self);
        // The relay expects this line first; opened_ lets OnClose tell a relay that hung up from
        // one that never answered.
        const std::string line = l->lines_.FirstLine();
        l->opened_ = true;
        emscripten_websocket_send_utf8_text(l->socket_, line.c_str());
        return EM_TRUE;
    }
    static EM_BOOL OnMessage(int, const EmscriptenWebSocketMessageEvent* e, void* self) {
        auto* l = static_cast<PageRelayLink*>(self);
        if (l->over_) return EM_TRUE;
        if (e->isText) {
            // The length counts the string's end.
            const uint32_t n = e->numBytes > 0 ? e->numBytes - 1 : 0;
            // At most 65 characters are passed on: of a line of 200, Line sees the first 65.
            l->Line(std::string(reinterpret_cast<const char*>(e->data), n < 65 ? n : 65));
        } else if (l->lines_.Paired()) {
            if (e->numBytes > link::kMaxMessage * 2) return EM_TRUE;
            std::string data(reinterpret_cast<const char*>(e->data), e->numBytes);
            if (l->keeping_) {
                // Whatever the partner sends counts as a sign of life, not just beats, so the
                // silence timer starts afresh.
                l->heardAt_ = emscripten_get_now();
                l->Listen();
                // A beat is known by its length and first byte alone, as the rest may vary. It is
                // kept for Heard and does not wake the game. Any other message must differ in one
                // of the two, or it would be swallowed here.
                if (data.size() == l->beat_.size() && data[0] == l->beat_[0]) {
                    l->lastBeat_ = std::move(data);
                    return EM_TRUE;
                }
            }
            l->Emit(LinkEvent::Message, std::move(data));
        }
        return EM_TRUE;
    }
    static EM_BOOL OnClose(int, const EmscriptenWebSocketCloseEvent*, void* self) {
        auto* l = static_cast<PageRelayLink*>(self);
        // A link lost before it was announced or paired never came about and is reported as
        // Failed; later it is Closed. If this side ended the link, Fail returns at once and no
        // second event is queued.
        const bool first = !l->lines_.Paired() && !l->lines_.Announced();
        l->Fail(first ? LinkEvent::Failed : LinkEvent::Closed,
                first ? (l->opened_ ? "The relay closed the link" : "No relay answers at " + l->host_)
                      : "The link to the relay is broken");
        return EM_TRUE;
    }
    // Browsers follow a socket's error with its close, so OnClose does the reporting.
    static EM_BOOL OnError(int, const EmscriptenWebSocketErrorEvent*, void*) { return EM_TRUE; }

    void Line(const std::string& line) {
        link::relay::Client::Step step = lines_.Hear(line, host_);
        // The page shows the link to pass on beside the picture, and puts
        // it away once the partner is in.
        const bool open = lines_.GetMode() == Mode::Anyone || lines_.GetMode() == Mode::HostOpen;
        // Only a code meant for one partner is remembered; open games leave offered_ empty, so no
        // "over" is told for them.
        if (step.event == LinkEvent::Listening && !open) offered_ = lines_.Code();
        if (step.event == LinkEvent::Listening) korvo_link_told(open ? "open" : "room", lines_.Code().c_str());
        // Paired with anyone as the joiner: the page's address takes the
        // code, as a friend's link would have it, so a reload comes back.
        if (step.event == LinkEvent::Matched) korvo_link_told("matched", lines_.Code().c_str());
        if (step.event == LinkEvent::Connected) korvo_link_told("paired", lines_.Code().c_str());
        // A final step goes through Fail, which queues its event and text and then closes the
        // socket.
        if (step.over) return Fail(step.event, step.text);
        if (step.event != LinkEvent::None) Emit(step.event, std::move(step.data), std::move(step.text));
    }

    // The event is queued before the wake, so the game finds it when it looks.
    void Emit(LinkEvent::Kind kind, std::string data = {}, std::string text = {}) {
        LinkEvent e;
        e.kind = kind;
        e.Data = std::move(data);
        e.Text = std::move(text);
        events_.push_back(std::move(e));
        korvo_link_wake();
    }
    // The first reason wins and later calls do nothing. Events already queued stay, so the game
    // reads the messages that came before the end, then the reason.
    void Fail(LinkEvent::Kind kind, const std::string& why) {
        if (over_) return;
        over_ = true;
        StopKeepAlive();
        if (!offered_.empty() && !lines_.Paired()) korvo_link_told("over", offered_.c_str());
        Emit(kind, {}, why);
        if (socket_) {
            emscripten_websocket_close(socket_, 1000, "");
            emscripten_websocket_delete(socket_);
            socket_ = 0;
        }
    }

    link::relay::Client lines_;
    std::string host_;
    std::string offered_;  // the code the page shows for the partner
    // 0 when there is no socket: before it is made, and after Close or Fail.
    EMSCRIPTEN_WEBSOCKET_T socket_ = 0;
    bool opened_ = false, over_ = false;
    std::deque<LinkEvent> events_;
    bool keeping_ = false;
    // beat_ is what this side sends and the pattern for knowing the partner's; lastBeat_ is the
    // partner's latest that Heard has not yet handed over.
    std::string beat_, lastBeat_;
    unsigned everyMs_ = 0, silenceMs_ = 0;
    double heardAt_ = 0;
    // 0 when no timer is pending.
    long beatTimer_ = 0, silenceTimer_ = 0;
};

class PageNetwork final : public LinkNetwork {
public:
    // A page cannot open plain TCP connections, so direct links give null and RelayOnly answers
    // true.
    std::unique_ptr<LinkTransport> Listen(uint16_t) override { return nullptr; }
    std::unique_ptr<LinkTransport> Connect(const std::string&, uint16_t) override { return nullptr; }
    std::unique_ptr<LinkTransport> HostRelay(const std::string& url, const std::string& room,
                                             const std::string& key) override {
        // With no room a new game is hosted; a room given, with its key, means hosting that one
        // again.
        return std::make_unique<PageRelayLink>(url, room.empty() ? PageRelayLink::Mode::Host : PageRelayLink::Mode::Rehost,
                                               room, key);
    }
    std::unique_ptr<LinkTransport> JoinRelay(const std::string& url, const std::string& code) override {
        return std::make_unique<PageRelayLink>(url, PageRelayLink::Mode::Join, code, std::string());
    }
    std::unique_ptr<LinkTransport> OpenRelay(const std::string& url, bool hostOnly) override {
        return std::make_unique<PageRelayLink>(url, hostOnly ? PageRelayLink::Mode::HostOpen : PageRelayLink::Mode::Anyone,
                                               std::string(), std::string());
    }
    std::string DefaultRelay() const override { return PageRelay(); }
    bool RelayOnly() const override { return true; }
};

class PageCrypto final : public LinkCrypto {
public:
    LinkDigest Sha256(std::string_view data) override { return web::Sha256(data); }
    // Fills the buffer piece by piece: 70000 bytes go as 65536 and then 4464. On false the buffer
    // may be partly filled and must not be used.
    bool RandomBytes(uint8_t* out, size_t n) override {
        // The browser's getRandomValues takes at most 65536 bytes at a time.
        for (size_t done = 0; done < n;) {
            const size_t part = n - done < 65536 ? n - done : 65536;
            if (!korvo_link_random(out + done, int(part))) return false;
            done += part;
        }
        return true;
    }
};

}  // namespace

LinkNetwork& PageLinkNetwork() {
    static PageNetwork network;
    // A static's initialiser runs once, so the page is told on the first call only.
    static const bool told = [] {
        // Only the page's own site (korvo-server) counts its open games.
        korvo_link_own_relay(std::string(KORVO_WEB_RELAY).empty() ? 1 : 0);
        return true;
    }();
    (void)told;
    return network;
}

LinkCrypto& PageLinkCrypto() {
    static PageCrypto crypto;
    return crypto;
}

std::string PageRelay() {
    const std::string built = KORVO_WEB_RELAY;
    return built.empty() ? TakeString(korvo_link_origin_relay()) : built;
}

std::string LinkCodeInAddress() {
    std::string code = TakeString(korvo_link_hash());
    // Codes are compared in capitals, so a lower-case "abcd" in the address is tried as "ABCD".
    // One the link's rules do not accept counts as no code.
    for (char& c : code)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return link::CodeAcceptable(code) ? code : std::string();
}

// The mode becomes Join only with an acceptable code, so callers test the mode and not the code.
LinkStart LinkStartInAddress() {
    LinkStart start;
    start.code = LinkCodeInAddress();
    if (start.code.empty()) return start;
    start.mode = LinkStart::Join;
    start.relay = PageRelay();
    return start;
}

void WatchLinkAddress(bool on) {
    // Told at the start, before link play's code is loaded: the page's link
    // box counts the open games only of its own site's relay.
    if (on) korvo_link_own_relay(std::string(KORVO_WEB_RELAY).empty() ? 1 : 0);
    korvo_link_watch_address(on ? 1 : 0);
}

}  // namespace korvo::web

extern "C" {
// Called by the page while the game waits, between its steps.
EMSCRIPTEN_KEEPALIVE int korvo_link_underway() { return korvo::common::LinkGameUnderway() ? 1 : 0; }
EMSCRIPTEN_KEEPALIVE void korvo_link_join_address() {
    // The address is read afresh, for the code may have been pasted long after the start; without
    // an acceptable one nothing is asked.
    const korvo::LinkStart start = korvo::web::LinkStartInAddress();
    if (start.mode == korvo::LinkStart::Join) korvo::common::AskLinkStart(start);
}
}
