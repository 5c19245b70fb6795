// The desktop link inside one process, where the sanitizers watch its
// thread: messages both ways with a wake-up for each event, the next
// partner taken after one leaves, timed wake-ups, closes at any moment, a
// dead port.
#include <gtest/gtest.h>

#ifdef KORVO_WITH_LINK
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "hosts/link/websocket_link.h"
#include "link/protocol.h"
#include "link/transport.h"

namespace korvo::test {
namespace {

// One end and the events it has seen, waited for through its wake-ups.
struct End {
    std::mutex mu;
    std::condition_variable cv;
    int wakes = 0;
    std::unique_ptr<LinkTransport> link;

    net::WebSocketNetwork network{[this] {
        std::lock_guard<std::mutex> lock(mu);
        ++wakes;
        cv.notify_all();
    }};

    explicit End(uint16_t listenPort) { link = network.Listen(listenPort); }
    End(const std::string& host, uint16_t port) { link = network.Connect(host, port); }
    int Wakes() {
        std::lock_guard<std::mutex> lock(mu);
        return wakes;
    }
    // The next event, waiting for a wake-up when there is none yet.
    LinkEvent Next(std::chrono::milliseconds limit = std::chrono::seconds(5)) {
        auto until = std::chrono::steady_clock::now() + limit;
        for (;;) {
            LinkEvent e;
            if (link->Poll(e)) return e;
            std::unique_lock<std::mutex> lock(mu);
            int seen = wakes;
            if (!cv.wait_until(lock, until, [&] { return wakes != seen; })) return {};
        }
    }
};

uint16_t PortOf(const LinkEvent& listening) {
    return uint16_t(std::stoi(listening.Text.substr(listening.Text.rfind(' ') + 1)));
}

// The joiner connects and says its Hello: only then is it the host's
// partner, the Hello its first message.
void Knock(End& join, End& host) {
    ASSERT_EQ(join.Next().kind, LinkEvent::Connected);
    link::Message hello;
    hello.type = link::Type::Hello;
    hello.version = link::kVersion;
    hello.code = "ACDEFH";
    hello.name = "Eva";
    join.link->Send(link::Encode(hello));
    ASSERT_EQ(host.Next().kind, LinkEvent::Connected);
    EXPECT_EQ(host.Next().Data, link::Encode(hello));
}

TEST(LinkTransport, MessagesBothWaysAndTheNextPartnerAfterOneLeaves) {
    End host(0);
    LinkEvent l = host.Next();
    ASSERT_EQ(l.kind, LinkEvent::Listening) << l.Text;
    const uint16_t port = PortOf(l);
    for (int round = 0; round < 2; ++round) {
        End join("127.0.0.1", port);
        ASSERT_NO_FATAL_FAILURE(Knock(join, host));
        std::string big(net::kMaxFrame, char(round));
        for (const std::string& m : {std::string("shot A1"), std::string("\0\xff", 2), big}) {
            join.link->Send(m);
            LinkEvent e = host.Next();
            EXPECT_EQ(e.kind, LinkEvent::Message);
            EXPECT_EQ(e.Data, m);
            host.link->Send(m + "!");  // one byte more than the largest: never sent
            if (m.size() < net::kMaxFrame) {
                EXPECT_EQ(join.Next().Data, m + "!");
            }
        }
        // A goodbye sent just before closing still arrives.
        join.link->Send("bye");
        join.link->Close();
        EXPECT_EQ(host.Next().Data, "bye");
        LinkEvent c = host.Next();
        EXPECT_EQ(c.kind, LinkEvent::Closed);
        EXPECT_FALSE(c.Text.empty());
        EXPECT_EQ(join.Wakes(), 3);  // connected, two messages: one wake-up each
        // The host's session answers every caller; then the next is heard.
        EXPECT_TRUE(host.link->TurnAway(false));
    }
    host.link->Close();
    LinkEvent none;
    EXPECT_FALSE(host.link->Poll(none));
}

TEST(LinkTransport, ClosedAtAnyMomentEndsWithoutWaitingOrEvents) {
    // While connecting, while connected with messages on their way, twice.
    End host(0);
    uint16_t port = PortOf(host.Next());
    for (int wait_us : {0, 200, 2000}) {
        End join("::1", port);
        std::this_thread::sleep_for(std::chrono::microseconds(wait_us));
        for (int i = 0; i < 50; ++i) join.link->Send("m" + std::to_string(i));
        auto t0 = std::chrono::steady_clock::now();
        join.link->Close();
        join.link->Close();
        EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(1));
        LinkEvent e;
        EXPECT_FALSE(join.link->Poll(e));
        join.link->Send("after");
        join.link->StopListening();
        join.link->WakeAfter(1);
        // The host hears of it (or never saw the partner at all).
        for (LinkEvent h = host.Next(std::chrono::milliseconds(500)); h.kind != LinkEvent::None;
             h = host.Next(std::chrono::milliseconds(500)))
            if (h.kind == LinkEvent::Closed) break;
    }
}

TEST(LinkTransport, WakesWhenAskedAndOnlyOnceForTheLatestAsk) {
    End host(0);
    host.Next();
    const int before = host.Wakes();
    host.link->WakeAfter(5000);
    host.link->WakeAfter(30);  // replaces the first
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(host.Next(std::chrono::seconds(2)).kind, LinkEvent::None);
    EXPECT_EQ(host.Wakes(), before + 1);
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(25));
}

TEST(LinkTransport, KeptAliveTheHeartbeatsGoWithoutWakingAndOnlySilenceWakes) {
    End host(0);
    const uint16_t port = PortOf(host.Next());
    End join("127.0.0.1", port);
    ASSERT_NO_FATAL_FAILURE(Knock(join, host));
    const std::string hostBeat("\x06\x00\x01", 3), joinBeat("\x06\x00\x02", 3);
    // The host alone keeps alive (a beat every 40 ms, silent after 200 ms):
    // its beats reach the joiner as messages; the joiner says nothing, and
    // the host is woken for that, not before the silence is long enough.
    const auto t0 = std::chrono::steady_clock::now();
    const int before = host.Wakes();
    ASSERT_TRUE(host.link->KeepAlive(hostBeat, 40, 200));
    for (int i = 0; i < 3; ++i) EXPECT_EQ(join.Next().Data, hostBeat);
    {
        std::unique_lock<std::mutex> lock(host.mu);
        ASSERT_TRUE(host.cv.wait_for(lock, std::chrono::seconds(5), [&] { return host.wakes > before; }));
    }
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(200));
    LinkEvent e;
    EXPECT_FALSE(host.link->Poll(e));
    uint64_t ago = 0;
    std::string beat;
    host.link->Heard(ago, beat);
    EXPECT_GT(ago, 200u);
    EXPECT_EQ(beat, "");
    // Both keep alive: each takes the other's beat in, with no event, and
    // the joiner (silent after 2 s) is not woken.
    ASSERT_TRUE(join.link->KeepAlive(joinBeat, 40, 2000));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    while (join.link->Poll(e)) EXPECT_EQ(e.Data, hostBeat);  // sent before it kept them
    const int joinWakes = join.Wakes();
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    host.link->Heard(ago, beat);
    EXPECT_EQ(beat, joinBeat);
    join.link->Heard(ago, beat);
    EXPECT_EQ(beat, hostBeat);
    EXPECT_FALSE(host.link->Poll(e));
    EXPECT_FALSE(join.link->Poll(e));
    EXPECT_EQ(join.Wakes(), joinWakes);
    // Anything else is an event as before.
    join.link->Send("\x11shot");
    EXPECT_EQ(host.Next().Data, "\x11shot");
}

TEST(LinkTransport, DeadPortFailsAtOnce) {
    End probe(0);
    uint16_t port = PortOf(probe.Next());
    probe.link->Close();
    End join("127.0.0.1", port);
    LinkEvent f = join.Next();
    EXPECT_EQ(f.kind, LinkEvent::Failed);
    EXPECT_EQ(f.Text, "Nobody answers at 127.0.0.1 port " + std::to_string(port));
}

}  // namespace
}  // namespace korvo::test
#endif
