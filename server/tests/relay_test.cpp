// The relay's rules on a clock of the test's own: what each side is told,
// what is forwarded, and where a stranger is stopped.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "link/protocol.h"
#include "server/relay.h"
#include "server/site.h"

namespace korvo::server {
namespace {

struct Wire {
    std::map<ConnId, std::vector<std::string>> said;  // text lines and "bin:" frames
    std::map<ConnId, bool> closed;
    unsigned char next = 0;
    Relay relay;

    explicit Wire(RelayLimits l = {})
        : relay(l,
                RelayActions{[this](ConnId c, const std::string& t) { said[c].push_back(t); },
                             [this](ConnId c, const std::string& t) { said[c].push_back("bin:" + t); },
                             [this](ConnId c) { closed[c] = true; }},
                [this](void* p, size_t n) {
                    // Not random, but every code different: enough for the rules.
                    auto* b = static_cast<unsigned char*>(p);
                    for (size_t i = 0; i < n; ++i) b[i] = next++;
                }) {}

    std::string Last(ConnId c) { return said[c].empty() ? "" : said[c].back(); }
    // Opens a room from c; returns its code.
    std::string Host(ConnId c, double now = 0, const std::string& addr = "10.9.9.1") {
        EXPECT_TRUE(relay.Open(c, addr, now));
        relay.Text(c, "HOST", now);
        const std::string room = Last(c);
        EXPECT_EQ(room.rfind("ROOM ", 0), 0u) << room;
        return room.substr(5, 6);
    }
    std::string Key(ConnId c) { return said[c].front().substr(12); }
};

TEST(Relay, PairsTwoAndForwardsFramesUnchanged) {
    Wire w;
    const std::string code = w.Host(1);
    ASSERT_EQ(code.size(), 6u);
    for (char ch : code) EXPECT_NE(std::string(link::kCodeAlphabet).find(ch), std::string::npos);
    ASSERT_TRUE(w.relay.Open(2, "10.9.9.2", 0));
    w.relay.Text(2, "JOIN " + code, 1);
    EXPECT_EQ(w.Last(1), "PAIRED");
    EXPECT_EQ(w.Last(2), "PAIRED");
    const std::string frame("\x00\x01shot\xff", 7);
    w.relay.Binary(1, frame, 2);
    EXPECT_EQ(w.Last(2), "bin:" + frame);
    w.relay.Binary(2, "answer", 2);
    EXPECT_EQ(w.Last(1), "bin:answer");
    EXPECT_EQ(w.relay.Metrics().FramesForwarded, 2u);
    EXPECT_TRUE(w.closed.empty());
}

TEST(Relay, ADroppedSideComesBackAndAStrangerCannotTakeTheHostsPlace) {
    Wire w;
    const std::string code = w.Host(1);
    const std::string key = w.Key(1);
    w.relay.Open(2, "10.9.9.2", 0);
    w.relay.Text(2, "JOIN " + code, 0);
    w.relay.Gone(1, 5);
    EXPECT_EQ(w.Last(2), "PARTNER-LEFT");
    w.relay.Binary(2, "while away", 6);  // dropped, not kept
    w.relay.Open(3, "10.9.9.3", 7);
    w.relay.Text(3, "REHOST " + code + " notthekey", 7);
    EXPECT_EQ(w.Last(3), "NOROOM");
    w.relay.Open(4, "10.9.9.1", 8);
    w.relay.Text(4, "REHOST " + code + " " + key, 8);
    EXPECT_EQ(w.Last(4), "PAIRED");
    EXPECT_EQ(w.Last(2), "PAIRED");
    w.relay.Binary(2, "again", 9);
    EXPECT_EQ(w.Last(4), "bin:again");
    // The guest drops and rejoins with the code.
    w.relay.Gone(2, 10);
    w.relay.Open(5, "10.9.9.2", 11);
    w.relay.Text(5, "JOIN " + code, 11);
    EXPECT_EQ(w.Last(5), "PAIRED");
}

TEST(Relay, APairThatBothDroppedComesBackAndAStaleHostGivesWay) {
    RelayLimits l;
    l.HalfRoomSeconds = 30;
    Wire w(l);
    const std::string code = w.Host(1);
    const std::string key = w.Key(1);
    w.relay.Open(2, "10.9.9.2", 0);
    w.relay.Text(2, "JOIN " + code, 0);
    // Both networks drop; each side comes back in its own time.
    w.relay.Gone(2, 5);
    w.relay.Gone(1, 6);
    w.relay.Tick(10);
    w.relay.Open(3, "10.9.9.2", 12);
    w.relay.Text(3, "JOIN " + code, 12);
    EXPECT_EQ(w.Last(3), "PARTNER-LEFT");
    w.relay.Open(4, "10.9.9.1", 14);
    w.relay.Text(4, "REHOST " + code + " " + key, 14);
    EXPECT_EQ(w.Last(4), "PAIRED");
    EXPECT_EQ(w.Last(3), "PAIRED");
    // The host's network goes silent without a word: its new connection
    // with the key takes the place of the one the relay still holds.
    w.relay.Open(5, "10.9.9.1", 20);
    w.relay.Text(5, "REHOST " + code + " " + key, 20);
    EXPECT_TRUE(w.closed[4]);
    EXPECT_EQ(w.Last(5), "PAIRED");
    w.relay.Gone(4, 21);
    w.relay.Binary(3, "shot", 22);
    EXPECT_EQ(w.Last(5), "bin:shot");
    // The guest's network goes silent without a word: while it might still
    // be there, a second JOIN is turned away; once it is silent for longer
    // than the link ever is, the code takes its place.
    w.relay.Binary(3, "heartbeat", 25);
    w.relay.Open(6, "10.9.9.2", 30);
    w.relay.Text(6, "JOIN " + code, 30);
    EXPECT_EQ(w.Last(6), "FULL");
    w.relay.Open(7, "10.9.9.2", 45);
    w.relay.Text(7, "JOIN " + code, 45);
    EXPECT_TRUE(w.closed[3]);
    EXPECT_EQ(w.Last(7), "PAIRED");
    w.relay.Gone(3, 45);
    w.relay.Gone(6, 45);
    w.relay.Binary(5, "answer", 46);
    EXPECT_EQ(w.Last(7), "bin:answer");
    // A room whose two never come back is closed.
    w.relay.Gone(7, 50);
    w.relay.Gone(5, 50);
    w.relay.Tick(90);
    EXPECT_EQ(w.relay.Metrics().Rooms, 0u);
}

TEST(Relay, RefusesWhatIsOutOfOrder) {
    struct Case {
        const char* what;
        bool host;  // in a room first
        bool text;
        std::string data;
        std::string reason;
    };
    const Case cases[] = {
        {"a frame before any room", false, false, "hello", "order"},
        {"a line the relay does not speak", false, true, "GIVE ME ROOMS", "order"},
        {"a line once in a room", true, true, "HOST", "order"},
        {"an overlong line", false, true, std::string(100, 'J'), "order"},
        {"an empty line", false, true, "", "order"},
        {"a frame over the size limit", true, false, std::string(513, 'x'), "size"},
    };
    for (const Case& c : cases) {
        Wire w;
        if (c.host) w.Host(1);
        else w.relay.Open(1, "10.9.9.1", 0);
        if (c.text) w.relay.Text(1, c.data, 1);
        else w.relay.Binary(1, c.data, 1);
        EXPECT_TRUE(w.closed[1]) << c.what;
        EXPECT_EQ(w.relay.Metrics().Refusals.at(c.reason), 1u) << c.what;
    }
}

TEST(Relay, LimitsAFloodOfFramesToItsSender) {
    Wire w;
    const std::string code = w.Host(1);
    w.relay.Open(2, "10.9.9.2", 0);
    w.relay.Text(2, "JOIN " + code, 0);
    const RelayLimits l = w.relay.Limits();
    // A steady game's pace passes for ever...
    for (int i = 0; i < 1000; ++i) w.relay.Binary(1, "s", 10 + i / l.FramesPerSecond);
    EXPECT_FALSE(w.closed[1]);
    // ...a burst past what the bucket holds does not.
    for (int i = 0; i < int(l.FrameBurst) + 5 && !w.closed[1]; ++i) w.relay.Binary(1, "s", 100);
    EXPECT_TRUE(w.closed[1]);
    EXPECT_FALSE(w.closed[2]);
    EXPECT_EQ(w.relay.Metrics().Refusals.at("rate"), 1u);
}

TEST(Relay, GuessingCodesIsCutOffForTheAddressNotForOthers) {
    RelayLimits l;
    l.WrongCodesPerAddress = 5;
    l.WrongCodeWindowSeconds = 600;
    Wire w(l);
    const std::string code = w.Host(1);
    w.relay.Open(2, "10.6.6.6", 0);
    for (int i = 0; i < 4; ++i) {
        w.relay.Text(2, "JOIN ZZZZZ" + std::to_string(i), 1);
        EXPECT_EQ(w.Last(2), "NOROOM");
    }
    w.relay.Text(2, "JOIN ZZZZZ9", 1);
    EXPECT_EQ(w.Last(2), "LIMIT");
    EXPECT_TRUE(w.closed[2]);
    w.relay.Gone(2, 1);
    // A new connection from there may not even present the right code...
    w.relay.Open(3, "10.6.6.6", 2);
    w.relay.Text(3, "JOIN " + code, 2);
    EXPECT_EQ(w.Last(3), "LIMIT");
    // ...another address may, and once the window has passed, so may it.
    w.relay.Open(4, "10.7.7.7", 3);
    w.relay.Text(4, "JOIN " + code, 3);
    EXPECT_EQ(w.Last(4), "PAIRED");
    w.relay.Gone(4, 4);
    w.relay.Open(5, "10.6.6.6", 700);
    w.relay.Text(5, "JOIN " + code, 700);
    EXPECT_EQ(w.Last(5), "PAIRED");
}

TEST(Relay, RoomsAndConnectionsPerAddressAndInAll) {
    RelayLimits l;
    l.RoomsPerAddress = 2;
    l.ConnectionsPerAddress = 3;
    l.MaxRooms = 3;
    Wire w(l);
    w.Host(1, 0, "10.1.1.1");
    w.Host(2, 0, "10.1.1.1");
    w.relay.Open(3, "10.1.1.1", 0);
    w.relay.Text(3, "HOST", 0);
    EXPECT_EQ(w.Last(3), "LIMIT");
    EXPECT_FALSE(w.relay.Open(4, "10.1.1.1", 0));  // the fourth connection
    w.Host(5, 0, "10.2.2.2");
    w.relay.Open(6, "10.3.3.3", 0);
    w.relay.Text(6, "HOST", 0);
    EXPECT_EQ(w.Last(6), "LIMIT");  // three rooms in all
    // A room closed gives its place back.
    w.relay.Gone(1, 1);
    w.relay.Open(7, "10.3.3.3", 1);
    w.relay.Text(7, "HOST", 1);
    EXPECT_EQ(w.Last(7).rfind("ROOM ", 0), 0u);
}

// Games open to anyone: who asks is paired with the longest-waiting one
// and handed its code; none waiting, the asker's own game is opened.
TEST(Relay, AnyoneIsPairedWithTheLongestWaitingOpenGame) {
    Wire w;
    auto ask = [&](ConnId c, const char* line, const std::string& addr) {
        EXPECT_TRUE(w.relay.Open(c, addr, 0));
        w.relay.Text(c, line, 0);
    };
    ask(1, "HOST OPEN", "10.1.0.1");
    ASSERT_EQ(w.said[1].size(), 2u);
    EXPECT_EQ(w.said[1][1], "WAITING 0");
    const std::string first = w.said[1][0].substr(5, 6);
    ask(2, "HOST OPEN", "10.1.0.2");
    EXPECT_EQ(w.Last(2), "WAITING 1");  // the new one at once...
    EXPECT_EQ(w.Last(1), "WAITING 0");
    w.relay.Tick(0);
    EXPECT_EQ(w.Last(1), "WAITING 1");  // ...the other at the next tick
    EXPECT_EQ(w.Last(2), "WAITING 1");
    EXPECT_EQ(w.relay.Metrics().OpenGames, 2u);
    // Three ask for anyone: the two open games take two, the third opens its own.
    ask(3, "ANYONE", "10.1.0.3");
    EXPECT_EQ(w.said[3], (std::vector<std::string>{"MATCH " + first, "PAIRED"}));
    EXPECT_EQ(w.Last(1), "PAIRED");
    w.relay.Tick(0);
    w.relay.Tick(0);  // nothing more to tell
    EXPECT_EQ(w.Last(2), "WAITING 0");
    EXPECT_EQ(w.said[2].size(), 3u);
    ask(4, "ANYONE", "10.1.0.4");
    EXPECT_EQ(w.Last(4), "PAIRED");
    EXPECT_EQ(w.Last(2), "PAIRED");
    ask(5, "ANYONE", "10.1.0.5");
    ASSERT_EQ(w.said[5].size(), 2u);
    EXPECT_EQ(w.said[5][0].rfind("ROOM ", 0), 0u);
    EXPECT_EQ(w.said[5][1], "WAITING 0");
    // ...and is paired with the next who asks, as its host.
    ask(6, "ANYONE", "10.1.0.6");
    EXPECT_EQ(w.said[6][0], "MATCH " + w.said[5][0].substr(5, 6));
    EXPECT_EQ(w.Last(5), "PAIRED");
    w.relay.Binary(6, "hello", 1);
    EXPECT_EQ(w.Last(5), "bin:hello");
    EXPECT_EQ(w.relay.Metrics().AnyonePairs, 3u);
    EXPECT_EQ(w.relay.Metrics().PairedRooms, 3u);
    EXPECT_EQ(w.relay.Metrics().OpenGames, 0u);
    // A friend may still join an open game with its code.
    ask(7, "HOST OPEN", "10.1.0.7");
    const std::string seven = w.said[7][0].substr(5, 6);
    ask(8, "JOIN", "10.1.0.8");
    EXPECT_TRUE(w.closed[8]);  // JOIN wants a code
    EXPECT_TRUE(w.relay.Open(9, "10.1.0.9", 0));
    w.relay.Text(9, "JOIN " + seven, 0);
    EXPECT_EQ(w.Last(9), "PAIRED");
    EXPECT_EQ(w.relay.Metrics().OpenGames, 0u);
}

TEST(Relay, AnOpenGameWaitsForItsHostAndGoesWithIt) {
    RelayLimits l;
    l.IdleRoomSeconds = 100;
    Wire w(l);
    ASSERT_TRUE(w.relay.Open(1, "10.1.0.1", 0));
    w.relay.Text(1, "HOST OPEN", 0);
    // Long past the idle time, still open while its host is there...
    w.relay.Tick(1000);
    EXPECT_FALSE(w.closed[1]);
    EXPECT_EQ(w.relay.Metrics().OpenGames, 1u);
    // ...and gone at once with its host's connection.
    w.relay.Gone(1, 1001);
    EXPECT_EQ(w.relay.Metrics().OpenGames, 0u);
    EXPECT_EQ(w.relay.Metrics().Rooms, 0u);
    ASSERT_TRUE(w.relay.Open(2, "10.1.0.2", 1002));
    w.relay.Text(2, "ANYONE", 1002);
    EXPECT_EQ(w.said[2][0].rfind("ROOM ", 0), 0u);  // nobody left to be paired with
}

TEST(Relay, OpenGamesPerAddressAndInAll) {
    RelayLimits l;
    l.OpenPerAddress = 2;
    l.MaxOpen = 4;
    Wire w(l);
    // A flood from one address: two open games, the rest refused.
    for (ConnId c = 1; c <= 10; ++c) {
        ASSERT_TRUE(w.relay.Open(c, "10.6.6.6", 0));
        w.relay.Text(c, "HOST OPEN", 0);
    }
    EXPECT_EQ(w.relay.Metrics().OpenGames, 2u);
    for (ConnId c = 3; c <= 10; ++c) {
        EXPECT_EQ(w.Last(c), "LIMIT") << c;
        EXPECT_TRUE(w.closed[c]) << c;
    }
    EXPECT_EQ(w.relay.Metrics().Refusals.at("open"), 8u);
    // Others still open theirs, up to the limit in all.
    for (ConnId c = 11; c <= 13; ++c) {
        ASSERT_TRUE(w.relay.Open(c, "10.7.0." + std::to_string(c), 0));
        w.relay.Text(c, "HOST OPEN", 0);
    }
    EXPECT_EQ(w.relay.Metrics().OpenGames, 4u);
    EXPECT_EQ(w.Last(13), "LIMIT");
    // A game ended gives its place back to its address.
    w.relay.Gone(1, 1);
    ASSERT_TRUE(w.relay.Open(20, "10.6.6.6", 1));
    w.relay.Text(20, "HOST OPEN", 1);
    EXPECT_EQ(w.said[20][0].rfind("ROOM ", 0), 0u);
    // One address asking for anyone again and again (taking every game
    // opened) is stopped for a while; another address is not.
    RelayLimits q;
    q.AnyonePerAddress = 3;
    q.AnyoneWindowSeconds = 60;
    Wire v(q);
    for (ConnId c = 1; c <= 8; ++c) {
        ASSERT_TRUE(v.relay.Open(c, "10.0.0." + std::to_string(c), 0));
        v.relay.Text(c, "HOST OPEN", 0);
    }
    for (ConnId c = 11; c <= 15; ++c) {
        ASSERT_TRUE(v.relay.Open(c, "10.6.6.6", 1));
        v.relay.Text(c, "ANYONE", 1);
        EXPECT_EQ(v.Last(c), c <= 13 ? "PAIRED" : "LIMIT") << c;
    }
    ASSERT_TRUE(v.relay.Open(16, "10.5.5.5", 2));
    v.relay.Text(16, "ANYONE", 2);
    EXPECT_EQ(v.Last(16), "PAIRED");
    ASSERT_TRUE(v.relay.Open(17, "10.6.6.6", 62));
    v.relay.Text(17, "ANYONE", 62);
    EXPECT_EQ(v.Last(17), "PAIRED");
}

TEST(Relay, IdleRoomsAndLonelyHalvesAreClosed) {
    RelayLimits l;
    l.IdleRoomSeconds = 100;
    l.HalfRoomSeconds = 30;
    Wire w(l);
    const std::string waiting = w.Host(1);
    const std::string played = w.Host(2, 0, "10.9.9.8");
    w.relay.Open(3, "10.9.9.3", 0);
    w.relay.Text(3, "JOIN " + played, 0);
    w.relay.Gone(3, 10);
    w.relay.Tick(35);
    EXPECT_FALSE(w.closed[1]) << "a host waiting for a friend is not idle yet";
    EXPECT_FALSE(w.closed[2]);
    w.relay.Tick(41);
    EXPECT_TRUE(w.closed[2]) << "a partner gone for good";
    w.relay.Tick(101);
    EXPECT_TRUE(w.closed[1]);
    EXPECT_EQ(w.relay.Metrics().Rooms, 0u);
}

TEST(Site, PathsStayInsideTheSite) {
    struct Case {
        const char* target;
        const char* path;  // "" refused
    };
    const Case cases[] = {
        {"/", "index.html"},
        {"/index.html?x=1#y", "index.html"},
        {"/korvo.wasm", "korvo.wasm"},
        {"/icons/", "icons/index.html"},
        {"/../etc/passwd", ""},
        {"/%2e%2e/etc/passwd", ""},
        {"/a/./b", ""},
        {"/a//b", ""},
        {"/a%5cb", ""},
        {"/a%00b", ""},
        {"/bad%zz", ""},
        {"/bad%2", ""},
        {"relative", ""},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(SitePath(c.target), c.path) << c.target;
}

}  // namespace
}  // namespace korvo::server
