// A line said over the link (F12), on the headless host: the partner's
// line in the status line and the status line put back pixel for pixel,
// our own line sent with the key that ends it spent, the window of the
// lines said, a partner whose program is of the first version, and lines
// that are hostile or come as a flood.
#include <gtest/gtest.h>

#include <deque>
#include <functional>

#include "battle/battle.h"
#include "hosts/common/sodium/link_crypto.h"
#include "link/link_game.h"
#include "link/link_ui.h"
#include "platform/fonts.h"
#include "tests/link_support.h"
#include "tests/support.h"
#include "testsupport/player.h"

namespace korvo::test {
namespace {

using link::Message;
using link::Type;

constexpr char kPeerName[] = "Jana";
const std::string kPlacePrompt = "Use arrow keys , space , F & Enter to place boat";

bool InShotEntry(Headless& h) { return h.Pending() == 0 && GameState.StatusText == ShotPrompt; }

std::vector<int> Pixels(const Headless& h, int x1, int y1, int x2, int y2) {
    std::vector<int> px;
    for (int y = y1; y <= y2; ++y)
        for (int x = x1; x <= x2; ++x) px.push_back(h.Pixel(x, y));
    return px;
}
std::vector<int> StatusPixels(const Headless& h) { return Pixels(h, 0, 296, 639, 334); }
std::vector<int> ScreenPixels(const Headless& h) { return Pixels(h, 0, 0, 639, 349); }

// The partner's lines are drawn in blue; the game's own line never is.
bool BlueInStatusLine(const Headless& h) {
    for (int y = 300; y <= 330; ++y)
        for (int x = 2; x <= 637; ++x)
            if (h.Pixel(x, y) == 1) return true;
    return false;
}

// `text` in the 8 x 8 font somewhere near (x, y): ink 15 on the window's grey.
bool TextNear(const Headless& h, int x0, int y0, const std::string& text) {
    for (int y = y0 - 6; y <= y0 + 6; ++y)
        for (int x = x0 - 6; x <= x0 + 6; ++x) {
            bool all = true;
            for (int dy = 0; dy < 8 && all; ++dy)
                for (int dx = 0; dx < 8 * int(text.size()) && all; ++dx) {
                    const unsigned char ch = text[size_t(dx / 8)];
                    const bool ink = Font8x8[ch - FirstGlyph][dy][dx % 8] == '#';
                    all = h.Pixel(x + dx, y + dy) == (ink ? 15 : 7);
                }
            if (all) return true;
        }
    return false;
}

link::Session::Setup JoinerSetup(const LinkedGame& l, const std::string& code, const std::string& name) {
    link::Session::Setup setup;
    setup.role = link::Session::Role::Joiner;
    setup.address = "127.0.0.1";
    setup.name = name;
    setup.code = code;
    setup.fleets = l.fleets;
    return setup;
}

// Our game hosts; the protocol's own session joins, commits, and fires
// from the far corner when its turn comes.
struct Talking {
    LinkedGame l;
    std::unique_ptr<link::Session> p;
    Seen saw;
    link::Fleet fleet = BandFleetFromBottom(10, l.fleets[10]);
    int fired = 0;

    explicit Talking(bool placed = true, const std::string& name = kPeerName) {
        l.partner = [this] { Move(); };
        p = std::make_unique<link::Session>(*l.peerNet, *common::SodiumLinkCrypto(), JoinerSetup(l, l.Host(), name));
        p->Start(l.g->NowMs());
        l.StepUntil([] { return LinkGameOn() && GameState.StatusText == kPlacePrompt; });
        if (!placed) return;
        PlaceFleet(*l.g);
        l.StepUntil([&] { return InShotEntry(*l.g); });
    }
    void Move() {
        if (!p) return;
        p->Pump(l.g->NowMs());
        saw.Take(*p);
        if (saw.in && p->Playing() && !p->Committed()) p->Commit(fleet);
        if (p->OurTurn())
            for (int k = 99; k >= 0; --k)
                if (!p->FiredAt(uint8_t(k % 10 + 1), uint8_t(k / 10 + 1))) {
                    p->Fire(uint8_t(k % 10 + 1), uint8_t(k / 10 + 1));
                    ++fired;
                    break;
                }
    }
    void Type(const std::string& keys) {
        l.g->ExtKey(Scan::F12);
        l.g->Keys(keys);
    }
};

TEST(LinkSay, ThePartnersLineShowsAndTheStatusLineComesBackPixelForPixel) {
    struct Case {
        const char* what;
        bool placing;  // in the placement (else the shot entry)
        bool byKey;    // put away by a key (else by the time)
    };
    for (const Case c : {Case{"the shot entry, after 8 s", false, false}, Case{"placing, at the next key", true, true},
                         Case{"the shot entry, at the next key", false, true}}) {
        SCOPED_TRACE(c.what);
        Talking t(!c.placing);
        ASSERT_TRUE(LinkSession()->CanSay());
        t.l.Step();
        const std::vector<int> before = StatusPixels(*t.l.g);
        ASSERT_FALSE(BlueInStatusLine(*t.l.g));
        ASSERT_TRUE(t.p->Say("Ahoj! Ready when you are."));
        ASSERT_TRUE(t.l.StepUntil([&] { return BlueInStatusLine(*t.l.g); }));
        const uint64_t shown = t.l.g->NowMs();
        (void)shown;
        if (c.byKey) {
            t.l.Step(1000);
            EXPECT_TRUE(BlueInStatusLine(*t.l.g)) << "still there a second later";
            // A key that draws nothing in the status line: the cursor moves on.
            const CellPos cursor = GameState.TargetCursor;
            t.l.g->ExtKey(Scan::Right);
            ASSERT_TRUE(t.l.StepUntil([&] { return !BlueInStatusLine(*t.l.g); }));
            if (!c.placing) {
                EXPECT_NE(GameState.TargetCursor.Column, cursor.Column) << "the key did its own work";
            }
        } else {
            // On the game's own clock: shown for 8 s, then gone.
            t.l.Wait(7500);
            EXPECT_TRUE(BlueInStatusLine(*t.l.g)) << "shown for 8 s";
            t.l.Wait(1000);
            EXPECT_FALSE(BlueInStatusLine(*t.l.g)) << "gone after " << t.l.g->NowMs() - shown << " ms";
        }
        EXPECT_EQ(StatusPixels(*t.l.g), before) << "the line as it was";
        EXPECT_TRUE(LinkGameOn());
        EXPECT_EQ(GameState.StatusText, c.placing ? kPlacePrompt : ShotPrompt);
    }
}

TEST(LinkSay, F12TypesALineEnterSendsItAndTheKeyIsSpent) {
    Talking t;
    t.l.Step();
    const std::vector<int> before = StatusPixels(*t.l.g);
    // Enter sends: no shot is fired with it.
    t.Type("Good luck, Jana\r");
    ASSERT_TRUE(t.l.StepUntil([&] { return !t.saw.said.empty(); }));
    EXPECT_EQ(t.saw.said.back(), "Good luck, Jana");
    for (int i = 0; i < 10; ++i) t.l.Step();
    EXPECT_TRUE(InShotEntry(*t.l.g));
    EXPECT_EQ(t.saw.shots, 0) << "the Enter that sent the line fired nothing";
    EXPECT_EQ(StatusPixels(*t.l.g), before);
    // Esc cancels: nothing is sent; Backspace mends; 60 characters at most.
    t.Type("never mind\x1b");
    for (int i = 0; i < 10; ++i) t.l.Step();
    EXPECT_EQ(t.saw.said.size(), 1u);
    EXPECT_EQ(StatusPixels(*t.l.g), before);
    t.Type("tyop\b\bpo" + std::string(70, 'x') + "\r");
    ASSERT_TRUE(t.l.StepUntil([&] { return t.saw.said.size() == 2; }));
    EXPECT_EQ(t.saw.said.back(), "typo" + std::string(56, 'x'));
    // An empty line says nothing, and the shot entry goes on as before.
    t.Type("\r");
    t.l.g->Keys("A1\r");
    ASSERT_TRUE(t.l.StepUntil([&] { return t.saw.shots == 1 && InShotEntry(*t.l.g); }));
    EXPECT_EQ(t.saw.said.size(), 2u);

    // While placing: the Enter that sends drops no ship.
    Talking placing(false);
    placing.l.Step();
    const std::vector<int> board = Pixels(*placing.l.g, 0, 40, 639, 295);
    placing.Type("placing...\r");
    ASSERT_TRUE(placing.l.StepUntil([&] { return !placing.saw.said.empty(); }));
    for (int i = 0; i < 10; ++i) placing.l.Step();
    EXPECT_EQ(Pixels(*placing.l.g, 0, 40, 639, 295), board) << "the ship is where it was, not dropped";
    EXPECT_EQ(GameState.StatusText, kPlacePrompt);
}

// Where the status line ends: its frame and what lies above and below.
std::vector<int> AroundTheStatusLine(const Headless& h) {
    std::vector<int> px = Pixels(h, 0, 290, 639, 299);
    for (const std::vector<int>& part : {Pixels(h, 0, 331, 639, 349), Pixels(h, 0, 300, 1, 330), Pixels(h, 638, 300, 639, 330)})
        px.insert(px.end(), part.begin(), part.end());
    return px;
}

TEST(LinkSay, TheLongestLinesStayInTheStatusLine) {
    Talking t(true, std::string(link::kMaxName, 'W'));
    t.l.Step();
    const std::vector<int> around = AroundTheStatusLine(*t.l.g);
    // Our prompt with 60 of the widest letters typed.
    t.Type(std::string(link::kMaxSay, 'W'));
    ASSERT_TRUE(t.l.StepUntil([] { return LinkLastSaid() == "Say: " + std::string(link::kMaxSay, 'W'); }));
    EXPECT_EQ(AroundTheStatusLine(*t.l.g), around);
    bool ink = false;
    for (int x = 2; x <= 637; ++x) ink = ink || t.l.g->Pixel(x, 315) == 0 || t.l.g->Pixel(x, 314) == 0;
    EXPECT_TRUE(ink);
    t.l.g->Key(kEnter);
    ASSERT_TRUE(t.l.StepUntil([&] { return t.saw.said.size() == 1; }));
    // The partner's, with the longest name.
    ASSERT_TRUE(t.p->Say(std::string(link::kMaxSay, 'M')));
    ASSERT_TRUE(t.l.StepUntil([&] { return BlueInStatusLine(*t.l.g); }));
    EXPECT_EQ(AroundTheStatusLine(*t.l.g), around);
    int left = 640, rightmost = -1;
    for (int y = 300; y <= 330; ++y)
        for (int x = 2; x <= 637; ++x)
            if (t.l.g->Pixel(x, y) == 1) left = std::min(left, x), rightmost = std::max(rightmost, x);
    EXPECT_GT(left, 2);
    EXPECT_LT(rightmost, 637);
}

TEST(LinkSay, F12TwiceShowsTheLinesSaidAndTheScreenComesBack) {
    Talking t;
    t.Type("Hello from the host\r");
    ASSERT_TRUE(t.l.StepUntil([&] { return !t.saw.said.empty(); }));
    t.p->Say("Hello back, and a line long enough to wrap in the window");
    ASSERT_TRUE(t.l.StepUntil([&] { return BlueInStatusLine(*t.l.g); }));
    t.l.Wait(9000);
    ASSERT_TRUE(t.l.StepUntil([&] { return !BlueInStatusLine(*t.l.g); }));
    const std::vector<int> before = ScreenPixels(*t.l.g);
    t.l.g->ExtKey(Scan::F12);
    t.l.g->ExtKey(Scan::F12);
    t.l.Step();
    EXPECT_TRUE(TextNear(*t.l.g, 108, 76, "Player 1: Hello from the host")) << "our own line first";
    EXPECT_TRUE(TextNear(*t.l.g, 108, 86, "Jana: Hello back, and a line long enough to wrap in"));
    EXPECT_TRUE(TextNear(*t.l.g, 108, 96, "  the window"));
    t.l.g->Key(kEnter);
    ASSERT_TRUE(t.l.StepUntil([&] { return ScreenPixels(*t.l.g) == before; }));
    EXPECT_EQ(t.saw.shots, 0);
    // From the link menu too (F9 2); the lines go with the link.
    t.l.g->ExtKey(Scan::F9);
    t.l.g->Key('2');
    t.l.Step();
    EXPECT_TRUE(TextNear(*t.l.g, 108, 76, "Player 1: Hello from the host"));
    t.l.g->Key(kEnter);
    ASSERT_TRUE(t.l.StepUntil([&] { return InShotEntry(*t.l.g); }));
    // The partner leaves: the lines go with the link, and F12 against the
    // computer is no key at all.
    t.p->Leave();
    ASSERT_TRUE(t.l.StepUntil([] { return !LinkGameOn() && GameState.StatusText == kPlacePrompt; }));
    t.l.Step();
    const std::vector<int> computerGame = ScreenPixels(*t.l.g);
    t.l.g->ExtKey(Scan::F12);
    t.l.g->ExtKey(Scan::F12);
    for (int i = 0; i < 5; ++i) t.l.Step();
    EXPECT_EQ(ScreenPixels(*t.l.g), computerGame);
}

// A partner written by hand joins our hosted game, speaking `version`.
void JoinByHand(LinkedGame& l, RawPeer& p, const std::string& code, uint8_t version, const std::string& name) {
    p.t = l.peerNet->Connect("127.0.0.1", kLinkDefaultPort);
    l.partner = [&p] { p.Drain(); };
    Message hello;
    hello.type = Type::Hello;
    hello.version = version;
    hello.code = code;
    hello.name = name;
    p.Send(hello);
    ASSERT_TRUE(l.StepUntil([] { return LinkGameOn() && GameState.StatusText == kPlacePrompt; }));
}

// It commits its fleet, we place ours: our shot entry begins.
void ToShotEntry(LinkedGame& l, RawPeer& p) {
    Message commit;
    commit.type = Type::Commit;
    commit.game = 1;
    p.Send(commit);
    PlaceFleet(*l.g);
    ASSERT_TRUE(l.StepUntil([&] { return InShotEntry(*l.g); }));
}

Message SayMessage(const std::string& text) {
    Message m;
    m.type = Type::Say;
    m.text = text;
    return m;
}

// A partner of the first version joins our game: it is welcomed as one,
// our F12 says it cannot show lines, and the link and the game go on.
TEST(LinkSay, APartnerOfTheFirstVersionKeepsTheLinkAndTheGame) {
    LinkedGame l;
    const std::string code = l.Host();
    RawPeer p;
    ASSERT_NO_FATAL_FAILURE(JoinByHand(l, p, code, 1, "Old"));
    l.Step();
    ASSERT_FALSE(p.in.empty());
    EXPECT_EQ(p.in.front().type, Type::Welcome);
    EXPECT_EQ(p.in.front().version, 1) << "the lower of the two";
    ASSERT_NO_FATAL_FAILURE(ToShotEntry(l, p));
    l.g->ExtKey(Scan::F12);
    ASSERT_TRUE(l.StepUntil([] { return LinkLastSaid() == "Link: Old's program cannot show lines"; }));
    ASSERT_TRUE(l.StepUntil([&] { return InShotEntry(*l.g); }));
    l.g->Keys("hello\r");  // typed after the refusal: the shot entry's, not a line
    l.g->Keys("\b\b\b\b\bA1\r");
    ASSERT_TRUE(l.StepUntil([&] { return p.Got(Type::Shot); }));
    EXPECT_FALSE(p.Got(Type::Say));
    EXPECT_FALSE(p.closed);
    EXPECT_TRUE(LinkGameOn() && LinkSession()->Playing());
}

// Our game joins a host of the first version, which refuses any other: it
// calls again offering the first, plays, and sends no line.
TEST(LinkSay, JoiningAHostOfTheFirstVersionCallsAgainOfferingIt) {
    LinkedGame l;
    std::unique_ptr<LinkTransport> host = l.peerNet->Listen(kLinkDefaultPort);
    std::vector<int> offered;
    bool welcomed = false;
    l.partner = [&] {
        LinkEvent e;
        while (host && host->Poll(e)) {
            Message m;
            if (e.kind != LinkEvent::Message || !link::Decode(e.Data, m) || m.type != Type::Hello) continue;
            offered.push_back(m.version);
            if (m.version != 1) {
                Message r;
                r.type = Type::Refuse;
                r.reason = link::WrongVersion;
                host->Send(link::Encode(r));
                host->Close();
                host = l.peerNet->Listen(kLinkDefaultPort);
                return;
            }
            Message w;
            w.type = Type::Welcome;
            w.version = 1;
            w.size = 10;
            w.name = "Old";
            host->Send(link::Encode(w));
            welcomed = true;
        }
    };
    l.g->ExtKey(Scan::F9);
    l.g->Keys("2127.0.0.1\rACDEFH\r");
    ASSERT_TRUE(l.StepUntil([&] { return LinkGameOn() && GameState.StatusText == kPlacePrompt; }));
    EXPECT_EQ(offered, (std::vector<int>{2, 1}));
    EXPECT_TRUE(welcomed);
    EXPECT_EQ(LinkSession()->Version(), 1);
    EXPECT_FALSE(LinkSession()->CanSay());
}

// Two sessions of this version speak it, and say lines both ways; a
// session kept for a reload keeps the version agreed.
TEST(LinkSay, SessionsAgreeOnTheVersionAndItIsKeptForAReload) {
    SessionPair pair;
    ASSERT_TRUE(pair.Connect());
    EXPECT_EQ(pair.host->Version(), link::kVersion);
    EXPECT_EQ(pair.joiner->Version(), link::kVersion);
    EXPECT_TRUE(pair.host->Say("one"));
    EXPECT_TRUE(pair.joiner->Say("two"));
    EXPECT_FALSE(pair.joiner->Say(std::string(link::kMaxSay + 1, 'x')));
    EXPECT_FALSE(pair.joiner->Say("tab\tthere"));
    pair.Settle();
    EXPECT_EQ(pair.joinerSaw.said, (std::vector<std::string>{"one"}));
    EXPECT_EQ(pair.hostSaw.said, (std::vector<std::string>{"two"}));
    const std::string record = pair.joiner->Save();
    ASSERT_FALSE(record.empty());
    link::Session::Setup setup;
    setup.fleets = pair.fleets;
    auto back = link::Session::Restore(*pair.joinNet, *common::SodiumLinkCrypto(), record, setup);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->Version(), link::kVersion);
}

// Lines a program of ours would never send: refused like any bad message
// (the link ends, the game goes on against the computer); and a flood of
// good ones, limited without losing the link or the game.
TEST(LinkSay, HostileLinesAreRefusedAndAFloodIsLimited) {
    const std::string notCompatible = "Link: the partner's program is not compatible";
    struct Bad {
        const char* what;
        std::string bytes;  // after the kind, number and acknowledgement
    };
    const Bad cases[] = {
        {"a control byte", std::string("\x05" "ab\x07" "d", 5)},
        {"an escape sequence", std::string("\x06" "\x1b[2Jx", 6)},
        {"a byte beyond the font", std::string("\x03" "a\xc8" "b", 4)},
        {"a delete", std::string("\x02" "a\x7f", 3)},
        {"61 characters", std::string("\x3d") + std::string(61, 'w')},
        {"10 KB", std::string("\xff") + std::string(10240, 'w')},
        {"a length beyond the bytes", std::string("\x09" "short", 6)},
        {"an empty line", std::string("\x00", 1)},
        {"a blank line", std::string("\x03" "   ", 4)},
    };
    for (const Bad& c : cases) {
        SCOPED_TRACE(c.what);
        LinkedGame l;
        const std::string code = l.Host();
        RawPeer p;
        ASSERT_NO_FATAL_FAILURE(JoinByHand(l, p, code, link::kVersion, "Mallory"));
        std::string raw(1, char(Type::Say));
        raw += char(0);
        raw += char(1);
        raw += char(p.got >> 8);
        raw += char(p.got);
        p.t->Send(raw + c.bytes);
        ASSERT_TRUE(l.StepUntil([&] { return LinkLastSaid() == notCompatible; })) << LinkLastSaid();
        EXPECT_FALSE(BlueInStatusLine(*l.g));
        ASSERT_TRUE(l.StepUntil([] { return GameState.StatusText == kPlacePrompt; }));
        EXPECT_FALSE(LinkGameOn()) << "the next game is the computer's";
    }

    // A thousand lines a second for two seconds: the first few shown, the
    // rest dropped; the link stands and our shot is answered.
    LinkedGame l;
    const std::string code = l.Host();
    RawPeer p;
    ASSERT_NO_FATAL_FAILURE(JoinByHand(l, p, code, link::kVersion, "Flood"));
    ASSERT_NO_FATAL_FAILURE(ToShotEntry(l, p));
    for (int tick = 0; tick < 20; ++tick) {
        for (int i = 0; i < 100; ++i) p.Send(SayMessage("spam " + std::to_string(tick * 100 + i)));
        l.Step(100);
    }
    // A burst of five, then one a second: of two thousand, a handful shown.
    ASSERT_TRUE(l.StepUntil([&] { return LinkSession() && LinkSession()->SaysDropped() >= 1975; }))
        << (LinkSession() ? LinkSession()->SaysDropped() : -1);
    EXPECT_TRUE(LinkGameOn() && LinkSession()->Playing());
    l.g->Keys("A1\r");
    ASSERT_TRUE(l.StepUntil([&] { return p.Got(Type::Shot); }));
    EXPECT_FALSE(p.closed);
}

}  // namespace
}  // namespace korvo::test
