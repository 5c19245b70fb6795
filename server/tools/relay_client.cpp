// A scripted client of korvo-server, for the tests and the load benchmark.
//
//   korvo_relay_client load HOST PORT ROOMS FRAMES [HOLD]   ROOMS pairs, each
//       exchanging FRAMES messages in turn as a game would; prints the
//       forward latency (median, 99th percentile) and the time taken; with
//       HOLD, all rooms stay open HOLD seconds after the last is done
//       (it prints "held N rooms" then); RELAY_PACE_MS=N waits N ms
//       before each frame, a game's pace; RELAY_FROM=A.B has the players
//       connect from A.B.x.y (default 127.1, loopback addresses), room n's
//       pair from an address of its own
//   korvo_relay_client hostile HOST PORT             the refusals a stranger
//       meets; prints one line per case, "ok" or "FAIL", and exits 1 on a FAIL
#include <sys/resource.h>

#include <algorithm>
#include <boost/asio.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/beast.hpp>
#include <chrono>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using asio::awaitable;
using asio::use_awaitable;

namespace {

using Ws = websocket::stream<beast::tcp_stream>;
std::string gHost, gPort;
int gPaceMs = 0;  // between a room's frames, as players take their time
std::string gFrom = "127.1";  // the first two numbers of the players' addresses

double NowUs() {
    using namespace std::chrono;
    return double(duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count());
}

// `from`: a loopback address to connect from (the load's players each come
// from an address of their own, as players on the network do).
awaitable<std::unique_ptr<Ws>> Connect(const std::string& from = {}) {
    auto ex = co_await asio::this_coro::executor;
    tcp::resolver resolver(ex);
    auto results = co_await resolver.async_resolve(gHost, gPort, use_awaitable);
    auto ws = std::make_unique<Ws>(ex);
    if (from.empty()) {
        co_await beast::get_lowest_layer(*ws).async_connect(results, use_awaitable);
    } else {
        tcp::socket& s = beast::get_lowest_layer(*ws).socket();
        const auto address = asio::ip::make_address(from);
        s.open(address.is_v6() ? tcp::v6() : tcp::v4());
        s.bind(tcp::endpoint(address, 0));
        co_await s.async_connect(*results.begin(), use_awaitable);
    }
    beast::get_lowest_layer(*ws).socket().set_option(tcp::no_delay(true));
    co_await ws->async_handshake(gHost, "/relay", use_awaitable);
    co_return ws;
}

awaitable<void> SendText(Ws& ws, const std::string& s) {
    ws.text(true);
    co_await ws.async_write(asio::buffer(s), use_awaitable);
}
awaitable<void> SendBinary(Ws& ws, const std::string& s) {
    ws.binary(true);
    co_await ws.async_write(asio::buffer(s), use_awaitable);
}
// The next message; "<closed>" once the server has closed the connection.
awaitable<std::string> Receive(Ws& ws) {
    beast::flat_buffer b;
    auto [ec, n] = co_await ws.async_read(b, asio::as_tuple(use_awaitable));
    if (ec) co_return "<closed>";
    co_return beast::buffers_to_string(b.data());
}

// ---- load ----

struct LoadStats {
    std::vector<double> latencies;
    int roomsDone = 0, failures = 0, rooms = 0;
    double holdSeconds = 0;
    std::unique_ptr<asio::steady_timer> hold;  // the rooms stay open until it fires
};

awaitable<void> Pair(int n, int frames, LoadStats& st) {
    const std::string from = gFrom + "." + std::to_string(n / 200) + "." + std::to_string(n % 200 + 1);
    try {
        auto host = co_await Connect(from);
        co_await SendText(*host, "HOST");
        std::string room = co_await Receive(*host);
        if (room.rfind("ROOM ", 0) != 0) throw std::runtime_error(room);
        const std::string code = room.substr(5, 6);
        auto guest = co_await Connect(from);
        co_await SendText(*guest, "JOIN " + code);
        if (co_await Receive(*guest) != "PAIRED" || co_await Receive(*host) != "PAIRED")
            throw std::runtime_error("not paired");
        // A game's worth: a shot one way, its answer the other, in turn.
        // Each frame its own bytes (the time it was sent, the room, its
        // number), so that one changed or delivered to another room shows.
        std::string msg(48, 'x');
        asio::steady_timer pace(co_await asio::this_coro::executor);
        for (int i = 0; i < frames; ++i) {
            if (gPaceMs > 0) {
                pace.expires_after(std::chrono::milliseconds(gPaceMs));
                co_await pace.async_wait(use_awaitable);
            }
            Ws& from = i % 2 ? *guest : *host;
            Ws& to = i % 2 ? *host : *guest;
            const double t0 = NowUs();
            std::memcpy(msg.data(), &t0, sizeof t0);
            const std::string tag = " room " + std::to_string(n) + " frame " + std::to_string(i);
            msg.replace(8, tag.size(), tag);
            co_await SendBinary(from, msg);
            const std::string got = co_await Receive(to);
            if (got != msg) throw std::runtime_error("a frame lost or changed: " + tag);
            st.latencies.push_back(NowUs() - t0);
        }
        ++st.roomsDone;
        if (st.hold) {
            if (st.roomsDone + st.failures == st.rooms) {
                std::cout << "held " << st.roomsDone << " rooms" << std::endl;
                asio::steady_timer t(co_await asio::this_coro::executor);
                t.expires_after(std::chrono::milliseconds(int64_t(st.holdSeconds * 1000)));
                co_await t.async_wait(asio::as_tuple(use_awaitable));
                st.hold->cancel();
            } else {
                co_await st.hold->async_wait(asio::as_tuple(use_awaitable));
            }
        }
        co_await host->async_close(websocket::close_code::normal, use_awaitable);
        co_await guest->async_close(websocket::close_code::normal, use_awaitable);
    } catch (const std::exception& e) {
        if (st.failures++ < 3) std::cerr << "relay_client: " << e.what() << '\n';
    }
}

int Load(int rooms, int frames, double holdSeconds) {
    asio::io_context io;
    LoadStats st;
    st.rooms = rooms;
    if (holdSeconds > 0) {
        st.holdSeconds = holdSeconds;
        st.hold = std::make_unique<asio::steady_timer>(io, std::chrono::hours(24));
    }
    const double t0 = NowUs();
    // Rooms open in waves, as players arrive, not all in one instant.
    asio::co_spawn(io, [&]() -> awaitable<void> {
        auto ex = co_await asio::this_coro::executor;
        asio::steady_timer t(ex);
        for (int i = 0; i < rooms; ++i) {
            asio::co_spawn(ex, Pair(i, frames, st), asio::detached);
            if (i % 200 == 199) {
                t.expires_after(std::chrono::milliseconds(20));
                co_await t.async_wait(use_awaitable);
            }
        }
    }, asio::detached);
    io.run();
    const double secs = (NowUs() - t0) / 1e6;
    auto& l = st.latencies;
    std::sort(l.begin(), l.end());
    const double med = l.empty() ? 0 : l[l.size() / 2], p99 = l.empty() ? 0 : l[std::min(l.size() - 1, l.size() * 99 / 100)];
    std::cout << "rooms " << st.roomsDone << " of " << rooms << ", frames " << l.size() << ", failures " << st.failures
              << ", median_us " << med << ", p99_us " << p99 << ", seconds " << secs << '\n';
    return st.failures == 0 && st.roomsDone == rooms ? 0 : 1;
}

// ---- hostile ----

int failures = 0;
void Check(const std::string& what, bool ok, const std::string& saw = {}) {
    std::cout << (ok ? "ok   " : "FAIL ") << what << (ok || saw.empty() ? "" : " (saw: " + saw + ")") << '\n';
    if (!ok) ++failures;
}

awaitable<void> Hostile() {
    // A real pair first, which every case below must leave unharmed.
    auto host = co_await Connect();
    co_await SendText(*host, "HOST");
    const std::string room = co_await Receive(*host);
    Check("a room opens", room.rfind("ROOM ", 0) == 0, room);
    const std::string code = room.substr(5, 6);
    auto guest = co_await Connect();
    co_await SendText(*guest, "JOIN " + code);
    Check("the partner joins", co_await Receive(*guest) == "PAIRED" && co_await Receive(*host) == "PAIRED");

    {
        auto c = co_await Connect();
        co_await SendText(*c, "JOIN " + code);
        const std::string got = co_await Receive(*c);
        Check("a third player is turned away", got == "FULL", got);
    }
    {
        auto c = co_await Connect();
        co_await SendBinary(*c, "hello");
        const std::string got = co_await Receive(*c);
        Check("a frame before any room ends the connection", got == "<closed>", got);
    }
    {
        auto c = co_await Connect();
        co_await SendText(*c, "GET ME EVERYTHING NOW PLEASE");
        const std::string got = co_await Receive(*c);
        Check("a line the relay does not speak ends the connection", got == "<closed>", got);
    }
    {
        auto c = co_await Connect();
        co_await SendText(*c, "REHOST " + code + " guessedkey");
        const std::string got = co_await Receive(*c);
        Check("the host's place cannot be taken without its key", got == "NOROOM", got);
    }
    {
        // The guest's own frames still pass after all that.
        co_await SendBinary(*guest, "shot A1");
        const std::string got = co_await Receive(*host);
        Check("the players' frames pass unharmed", got == "shot A1", got);
    }
    {
        // An oversized frame from the guest ends the guest's connection only.
        co_await SendBinary(*guest, std::string(4096, 'j'));
        const std::string got = co_await Receive(*guest);
        Check("an oversized frame ends that connection", got == "<closed>", got);
        const std::string left = co_await Receive(*host);
        Check("its partner is told and keeps its room", left == "PARTNER-LEFT", left);
        auto back = co_await Connect();
        co_await SendText(*back, "JOIN " + code);
        const std::string again = co_await Receive(*back);
        Check("the dropped player comes back into the room", again == "PAIRED", again);
        guest = std::move(back);
        (void)co_await Receive(*host);
    }
    {
        // A flood of frames is cut off.
        auto c = co_await Connect();
        co_await SendText(*c, "HOST");
        (void)co_await Receive(*c);
        std::string got = "open";
        beast::error_code ec;
        for (int i = 0; i < 400; ++i) {
            c->binary(true);
            co_await c->async_write(asio::buffer(std::string("flood")), asio::redirect_error(use_awaitable, ec));
            if (ec) break;
        }
        got = co_await Receive(*c);
        Check("a flood of frames ends that connection", got == "<closed>", got);
    }
    {
        co_await SendBinary(*host, "answer miss");
        const std::string got = co_await Receive(*guest);
        Check("the game goes on after the flood", got == "answer miss", got);
    }
    {
        // Wrong codes until the relay stops answering this address.
        auto c = co_await Connect();
        std::string got;
        int tries = 0;
        while (tries < 40) {
            co_await SendText(*c, "JOIN ZZZZZZ");
            got = co_await Receive(*c);
            ++tries;
            if (got != "NOROOM") break;
        }
        Check("guessing codes is cut off", got == "LIMIT" && tries <= 20, got + " after " + std::to_string(tries));
        auto d = co_await Connect();
        co_await SendText(*d, "JOIN ZZZZZZ");
        got = co_await Receive(*d);
        Check("and stays cut off on a new connection", got == "LIMIT", got);
        co_await SendBinary(*guest, "still here");
        got = co_await Receive(*host);
        Check("the pair's game is unharmed by the guessing", got == "still here", got);
    }
}

}  // namespace

int main(int argc, char** argv) {
    // Thousands of rooms are thousands of sockets.
    rlimit rl{};
    if (getrlimit(RLIMIT_NOFILE, &rl) == 0) {
        rl.rlim_cur = rl.rlim_max;
        setrlimit(RLIMIT_NOFILE, &rl);
    }
    if (const char* pace = std::getenv("RELAY_PACE_MS")) gPaceMs = std::atoi(pace);
    if (const char* from = std::getenv("RELAY_FROM")) gFrom = from;
    const std::string mode = argc > 1 ? argv[1] : "";
    if (argc >= 4) {
        gHost = argv[2];
        gPort = argv[3];
    }
    try {
        if (mode == "load" && (argc == 6 || argc == 7))
            return Load(std::atoi(argv[4]), std::atoi(argv[5]), argc == 7 ? std::atof(argv[6]) : 0);
        if (mode == "hostile" && argc == 4) {
            asio::io_context io;
            asio::co_spawn(io, Hostile(), [](std::exception_ptr e) {
                if (!e) return;
                try {
                    std::rethrow_exception(e);
                } catch (const std::exception& x) {
                    Check(std::string("the script ran to its end: ") + x.what(), false);
                }
            });
            io.run();
            return failures == 0 ? 0 : 1;
        }
    } catch (const std::exception& e) {
        std::cerr << "relay_client: " << e.what() << '\n';
        return 1;
    }
    std::cerr << "usage: korvo_relay_client load HOST PORT ROOMS FRAMES | hostile HOST PORT\n";
    return 2;
}
