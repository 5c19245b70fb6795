// A link game across a reload of the program (a page in its tab): the
// headless Korvo is ended in the middle of a link game and a second one
// started with the record the first one kept, as a browser keeps it for the
// tab. It rejoins, both boards come back as they were, and the game goes
// on to its end; a damaged record is a fresh start, an old one the computer.
#include <gtest/gtest.h>

#include <cctype>
#include <memory>

#include "battle/battle.h"
#include "hosts/common/sodium/link_crypto.h"
#include "link/link_game.h"
#include "link/link_ui.h"
#include "scores/scores.h"
#include "tests/link_support.h"
#include "tests/support.h"
#include "testsupport/player.h"

namespace korvo::test {
namespace {

const std::string kPlacePrompt = "Use arrow keys , space , F & Enter to place boat";

bool Decided() {
    return GameState.TotalShipCells != 0 &&
           (GameState.PlayerHits == GameState.TotalShipCells || GameState.ComputerHits == GameState.TotalShipCells);
}

std::string Square(int column, int row) { return std::string(1, ColumnLetters[column]) + std::to_string(row); }

// The screen but its status line.
std::vector<uint8_t> Boards(Headless& h) {
    std::vector<uint8_t> s = h.Screen();
    for (int y = 300; y <= 330; ++y)
        for (int x = 0; x < 640; ++x) s[size_t(y) * 640 + size_t(x)] = 0;
    return s;
}

// A Korvo that can be reloaded, and the protocol's own session as its
// partner (committing a fleet, firing row by row when its turn comes) on
// a clock that runs on across the reload.
struct Reloadable {
    LinkSwitchboard board;
    std::unique_ptr<LinkNetwork> gameNet = board.Side(), peerNet = board.Side();
    std::vector<std::vector<link::Shape>> fleets = FleetShapesForTests();
    std::string kept;  // the tab's record
    std::unique_ptr<Game> g;
    int64_t utc = 1767268800;
    uint64_t offset = 0;  // the partner's clock at the start of this run
    std::unique_ptr<link::Session> peer;
    Seen saw;
    link::Fleet peerFleet = BandFleetFromBottom(10, FleetShapesForTests()[10]);
    bool peerHeld = false;  // the partner reads nothing
    bool asks = false;      // a desktop: the player is asked before it rejoins
    int peerShots = 0;

    Reloadable() { Start(); }
    void Start(int64_t later = 0) {
        Headless::Options o;
        o.link = gameNet.get();
        o.keptRecord = &kept;
        o.asksToRejoin = asks;
        o.startUtc = utc + later;
        g = std::make_unique<Game>(10, true, o);
    }
    // The program ended where it stands (the page gone) and started again.
    void Reload(int64_t secondsAway = 0, const LinkStart& address = {}) {
        offset += (*g)->NowMs();
        utc += int64_t((*g)->NowMs() / 1000);
        g.reset();
        SetLinkStart(address);
        Start(secondsAway);
    }
    Headless& h() { return **g; }
    uint64_t PeerNow() { return offset + h().NowMs(); }
    void PeerMove() {
        if (!peer || peerHeld) return;
        peer->Pump(PeerNow());
        saw.Take(*peer);
        if (saw.in && peer->Playing() && !peer->Committed()) peer->Commit(peerFleet);
        if (peer->OurTurn())
            for (uint8_t r = 1; r <= 10; ++r)
                for (uint8_t c = 1; c <= 10; ++c)
                    if (!peer->FiredAt(c, r) && peer->OurTurn()) {
                        peer->Fire(c, r);
                        ++peerShots;
                    }
    }
    void Step(uint64_t ms = 200) {
        h().RunUntilIdle(ms);
        PeerMove();
        LetTheWiresCarry();
    }
    void Wait(uint64_t ms) {
        for (uint64_t t = 0; t < ms; t += 500) {
            h().RunFor(500);
            PeerMove();
            LetTheWiresCarry();
        }
    }
    bool StepUntil(const std::function<bool()>& done, int steps = 3000) {
        for (int i = 0; i < steps && !done(); ++i) Step();
        return done();
    }
    bool InShotEntry() { return h().Pending() == 0 && GameState.StatusText == ShotPrompt; }
    link::Session::Setup PeerSetup(link::Session::Role role) {
        link::Session::Setup s;
        s.role = role;
        s.address = "127.0.0.1";
        s.name = "Jana";
        s.fleets = fleets;
        return s;
    }
    // Linked and placed: our turn (the host's first) or the partner's shot shown.
    void Link(bool weHost) {
        if (weHost) {
            h().ExtKey(Scan::F9);
            h().Key('1');
            ASSERT_TRUE(StepUntil([] { return LinkSession() && !LinkSession()->Code().empty(); }));
            auto setup = PeerSetup(link::Session::Role::Joiner);
            setup.code = LinkSession()->Code();
            peer = std::make_unique<link::Session>(*peerNet, *common::SodiumLinkCrypto(), setup);
        } else {
            peer = std::make_unique<link::Session>(*peerNet, *common::SodiumLinkCrypto(),
                                                   PeerSetup(link::Session::Role::Host));
        }
        peer->Start(PeerNow());
        if (!weHost) {
            Step();
            h().ExtKey(Scan::F9);
            h().Key('2');
            h().Keys("127.0.0.1\r" + peer->Code() + "\r");
        }
        ASSERT_TRUE(StepUntil([] { return LinkGameOn() && GameState.StatusText == kPlacePrompt; }));
        PlaceFleet(h());
        ASSERT_TRUE(StepUntil([&] { return InShotEntry(); }));
    }
    // Our shots at its water first, then at its ships: `n` of them.
    void Fire(int n) {
        for (int i = 0; i < n; ++i) {
            int c = 0, r = 0;
            for (int k = 0; k < 100 && !c; ++k) {
                const int kc = k % 10 + 1, kr = k / 10 + 1;
                if (SquareState(h(), 2, kc, kr) == WaterColour && (i % 2 == 0) == !peerFleet.At(kc, kr)) c = kc, r = kr;
            }
            ASSERT_TRUE(c) << "no square left";
            h().Keys(Square(c, r) + "\r");
            ASSERT_TRUE(StepUntil([&] { return InShotEntry() || Decided(); })) << GameState.StatusText;
        }
    }
    // To the end: our shots at its ships until one side has won; the
    // partner checked our fleet and found nothing wrong.
    void PlayOut() {
        ASSERT_TRUE(StepUntil([&] {
            if (Decided()) return true;
            if (!InShotEntry()) return false;
            for (int k = 0; k < 100; ++k) {
                const int c = k % 10 + 1, r = k / 10 + 1;
                if (peerFleet.At(c, r) && SquareState(h(), 2, c, r) == WaterColour) {
                    h().Keys(Square(c, r) + "\r");
                    return false;
                }
            }
            return true;
        }, 20000));
        ASSERT_TRUE(StepUntil([] { return GameState.StatusText == "You Win !" || GameState.StatusText == "Jana Wins !"; }))
            << GameState.StatusText;
        ASSERT_TRUE(StepUntil([&] { return saw.revealed; }));
        EXPECT_FALSE(saw.cheated);
    }
};

TEST(LinkReload, HostAndJoinerEachReloadedMidGameComeBackAsTheyWereAndPlayToTheEnd) {
    for (const bool weHost : {true, false}) {
        SCOPED_TRACE(weHost ? "the host reloaded" : "the joiner reloaded");
        Reloadable t;
        t.Link(weHost);
        t.Fire(4);
        ASSERT_TRUE(t.InShotEntry());
        const std::vector<uint8_t> before = Boards(t.h());
        const int hitsBefore = GameState.PlayerHits, theirHits = GameState.ComputerHits, shots = t.peerShots;
        ASSERT_FALSE(t.kept.empty()) << "the record is kept as the game goes";
        LinkStart address;  // the joiner's page keeps the code in its address
        if (!weHost) address = {LinkStart::Join, 0, "127.0.0.1", t.peer->Code(), ""};
        t.Reload(0, address);
        t.Wait(3000);  // the joiner calls again every two seconds
        // Back in the link game where it stood: no placement, our turn again.
        ASSERT_TRUE(t.StepUntil([&] { return t.InShotEntry() && t.saw.back; })) << GameState.StatusText;
        EXPECT_TRUE(LinkGameOn());
        EXPECT_TRUE(t.saw.lost) << "the partner saw the link lost";
        EXPECT_EQ(Boards(t.h()), before) << "both boards as they were";
        EXPECT_EQ(GameState.PlayerHits, hitsBefore);
        EXPECT_EQ(GameState.ComputerHits, theirHits);
        EXPECT_EQ(t.peerShots, shots);
        t.PlayOut();
        // The score file has the game once, against the partner by name.
        const ScoreBook book = ReadScores(t.g->dir.File(ScoresFileName));
        ASSERT_EQ(book.Games.size(), 1u);
        EXPECT_EQ(book.Games[0].Opponent, "Jana");
    }
}

TEST(LinkReload, AShotInFlightIsNeitherLostNorAppliedTwice) {
    // Cut: the shot never left. Held: the partner has it and answered into
    // the link that went with the reload.
    for (const bool cut : {true, false}) {
        SCOPED_TRACE(cut ? "the shot lost in a cut wire" : "the answer lost with the page");
        Reloadable t;
        t.Link(true);
        t.Fire(2);
        const int answered = t.saw.answers, partnerShots = t.saw.shots;
        if (cut)
            t.board.Cut(true);
        else
            t.peerHeld = true;
        t.h().Keys("J10\r");
        ASSERT_TRUE(t.StepUntil([] { return GameState.StatusText == "Wait..."; }));
        t.Reload();
        t.board.Cut(false);
        t.peerHeld = false;
        // The partner hears nothing for a while (the cut wire) and calls again.
        t.Wait(link::kSilenceMs + 3000);
        ASSERT_TRUE(t.StepUntil([&] { return t.InShotEntry() && t.saw.back; })) << GameState.StatusText;
        EXPECT_EQ(t.saw.shots, partnerShots + 1) << "the partner had the shot once";
        EXPECT_EQ(t.saw.answers, answered + 1) << "and answered the next shot";
        EXPECT_NE(SquareState(t.h(), 2, 10, 10), WaterColour) << "the shot's answer shown";
        t.PlayOut();
    }
}

TEST(LinkReload, ADamagedForeignOrOldRecordIsAFreshStart) {
    enum Kind { Damaged, OtherCode, Old };
    for (const Kind kind : {Damaged, OtherCode, Old}) {
        SCOPED_TRACE(int(kind));
        Reloadable t;
        t.Link(false);
        t.Fire(2);
        std::string& r = t.kept;
        ASSERT_GT(r.size(), 100u);
        if (kind == Damaged) r[r.size() / 2] = r[r.size() / 2] == '0' ? '1' : '0';
        // A damaged record, or one of another game than the address's: the
        // address's code is joined as on a first load (and refused, the
        // partner waiting for its own page). An old one: the computer at once.
        LinkStart address = {LinkStart::Join, 0, "127.0.0.1", t.peer->Code(), ""};
        if (kind == OtherCode) address.code = "AAAAAA";
        t.Reload(kind == Old ? link::kResumeMs / 1000 + 5 : 0, address);
        ASSERT_TRUE(t.StepUntil([] { return GameState.StatusText == kPlacePrompt && !LinkSession(); }))
            << GameState.StatusText;
        EXPECT_FALSE(LinkGameOn()) << "the computer plays";
        if (kind == Old)
            EXPECT_EQ(LinkLastSaid(), "Link: the kept link game is over a minute old: dropped");
        else
            EXPECT_EQ(LinkLastSaid().rfind("Link: ", 0), 0u) << LinkLastSaid();
        EXPECT_TRUE(t.kept.empty()) << "a record that did not come back is let go";
    }
}

const std::string kRejoin = "Rejoin the link game with Jana (Y/N) ? ";

// A desktop's program killed in the middle of a link game and started again,
// with the same command or none: it asks, and Y takes it back into the game
// as it stood, the partner told that our program came back.
TEST(LinkRestart, StartedAgainItAsksAndYesRejoinsTheGameAsItWas) {
    for (const bool weHost : {true, false})
        for (const bool sameCommand : {true, false}) {
            SCOPED_TRACE(std::string(weHost ? "the host" : "the joiner") + (sameCommand ? ", the same command" : ", plainly"));
            Reloadable t;
            t.asks = true;
            t.Link(weHost);
            t.Fire(4);
            ASSERT_TRUE(t.InShotEntry());
            const std::vector<uint8_t> before = Boards(t.h());
            const int hitsBefore = GameState.PlayerHits, theirHits = GameState.ComputerHits;
            LinkStart command;
            if (sameCommand && weHost) command = {LinkStart::Host, 0, "", "", ""};
            if (sameCommand && !weHost) command = {LinkStart::Join, 0, "127.0.0.1", t.peer->Code(), ""};
            for (char& c : command.code) c = char(std::tolower(uint8_t(c)));  // typed in either case
            t.Reload(5, command);
            ASSERT_TRUE(t.StepUntil([] { return LinkLastSaid() == kRejoin; })) << LinkLastSaid();
            EXPECT_FALSE(LinkGameOn()) << "nothing rejoined before the player says so";
            t.h().Key('y');
            t.Wait(3000);
            ASSERT_TRUE(t.StepUntil([&] { return t.InShotEntry() && t.saw.back; })) << GameState.StatusText;
            EXPECT_TRUE(LinkGameOn());
            EXPECT_EQ(Boards(t.h()), before) << "both boards as they were";
            EXPECT_EQ(GameState.PlayerHits, hitsBefore);
            EXPECT_EQ(GameState.ComputerHits, theirHits);
            EXPECT_TRUE(t.peer->TakePartnerRestarted()) << "the partner is told our program came back";
            t.PlayOut();
            const ScoreBook book = ReadScores(t.g->dir.File(ScoresFileName));
            ASSERT_EQ(book.Games.size(), 1u) << "the game once";
            EXPECT_EQ(book.Games[0].Opponent, "Jana");
            EXPECT_FALSE(t.kept.empty()) << "the link goes on to the next game";
            for (int i = 0; i < 20 && !t.h().Ended(); ++i) {
                t.Step(1000);
                t.h().ExtKey(Scan::F5);
                t.h().RunUntilIdle();
            }
            ASSERT_TRUE(t.h().Ended());
            EXPECT_TRUE(t.kept.empty()) << "the record goes with the link";
        }
}

// N (or Esc) gives the kept game up: the partner is told we left, the
// computer plays, the record is gone.
TEST(LinkRestart, NoGivesTheKeptGameUp) {
    for (const char answer : {'n', '\x1b'}) {
        Reloadable t;
        t.asks = true;
        t.Link(answer == 'n');
        t.Fire(2);
        t.Reload();
        ASSERT_TRUE(t.StepUntil([] { return LinkLastSaid() == kRejoin; })) << LinkLastSaid();
        t.h().Key(answer);
        ASSERT_TRUE(t.StepUntil([] { return GameState.StatusText == kPlacePrompt && LinkLastSaid() != kRejoin; }));
        EXPECT_EQ(LinkLastSaid(), "Link: the kept link game is given up");
        EXPECT_FALSE(LinkGameOn());
        EXPECT_FALSE(LinkSession());
        EXPECT_TRUE(t.kept.empty());
        t.Step();
        EXPECT_EQ(t.saw.end, link::EndLeft) << "the partner hears that we left";
    }
}

// Our partner's program killed and started again: once it is back, our
// screen says so (never a refused code), and the game goes on.
TEST(LinkRestart, ThePartnersProgramComingBackIsSaid) {
    Reloadable t;
    t.Link(true);
    t.Fire(2);
    ASSERT_TRUE(t.InShotEntry());
    const std::string record = t.peer->Save();
    ASSERT_FALSE(record.empty());
    t.peer.reset();  // killed: its connection closes
    ASSERT_TRUE(t.StepUntil([] { return LinkSession() && LinkSession()->LinkLost(); }));
    t.Wait(5000);
    link::Session::Setup setup;
    setup.fleets = t.fleets;
    setup.name = "Jana";
    t.peer = link::Session::Restore(*t.peerNet, *common::SodiumLinkCrypto(), record, setup);
    ASSERT_TRUE(t.peer);
    t.peer->Reconnect(t.PeerNow(), 5000);
    ASSERT_TRUE(t.StepUntil([] { return LinkLastSaid() == "Link: Jana's program came back"; })) << LinkLastSaid();
    EXPECT_TRUE(t.InShotEntry());
    t.PlayOut();
}

// A desktop's record cut short at any length or changed in any character
// is none at all; started with one, the program says it is dropped and the
// computer plays.
TEST(LinkRestart, ARecordCutShortOrChangedAnywhereIsDroppedAndSaidSo) {
    Reloadable t;
    t.asks = true;
    t.Link(false);
    t.Fire(3);
    const std::string record = t.kept;
    ASSERT_TRUE(KeptLinkRecordSound(record));
    for (size_t n = 0; n < record.size(); ++n) EXPECT_FALSE(KeptLinkRecordSound(record.substr(0, n))) << "cut at " << n;
    EXPECT_FALSE(KeptLinkRecordSound(record + "00"));
    for (size_t at = 0; at < record.size(); ++at)
        for (const char c : {'0', '7', 'f', 'F', 'g', ' ', '\0'}) {
            if (c == record[at]) continue;
            std::string bad = record;
            bad[at] = c;
            EXPECT_FALSE(KeptLinkRecordSound(bad)) << "character " << at << " made " << int(c);
        }
    for (const bool cut : {true, false}) {
        SCOPED_TRACE(cut ? "cut short" : "a character changed");
        std::string bad = record;
        if (cut)
            bad.resize(bad.size() / 3);
        else
            bad[bad.size() / 2] = bad[bad.size() / 2] == 'a' ? 'b' : 'a';
        t.Reload();
        t.kept = bad;
        t.Reload();
        ASSERT_TRUE(t.StepUntil([] { return GameState.StatusText == kPlacePrompt && !LinkLastSaid().empty(); }));
        EXPECT_EQ(LinkLastSaid(), "Link: the kept link game is damaged: dropped");
        EXPECT_FALSE(LinkGameOn());
        EXPECT_TRUE(t.kept.empty());
    }
}

// The session's own record, read back: whole, it is the same session (the
// same record again); cut short anywhere, it is none; any byte changed
// gives none or a session whose record reads back, never a crash.
TEST(LinkReload, TheSessionsRecordReadBackCutShortAndDamaged) {
    SessionPair p;
    ASSERT_TRUE(p.Connect());
    p.CommitBoth();
    for (int i = 0; i < 5; ++i) {
        link::Session& s = p.host->OurTurn() ? *p.host : *p.joiner;
        for (uint8_t c = 1; c <= 10 && !s.Fire(c, uint8_t(i + 1));) ++c;
        p.Settle();
    }
    link::Session& firing = p.host->OurTurn() ? *p.host : *p.joiner;
    ASSERT_TRUE(firing.Fire(9, 9));  // in flight
    const std::string record = firing.Save();
    ASSERT_FALSE(record.empty());
    link::Session::Setup setup;
    setup.fleets = p.fleets;
    setup.name = "Player";
    auto back = link::Session::Restore(*p.hostNet, *common::SodiumLinkCrypto(), record, setup);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->Save(), record);
    uint8_t c = 0, r = 0;
    EXPECT_TRUE(back->ShotInFlight(c, r) && c == 9 && r == 9);
    for (size_t n = 0; n < record.size(); ++n)
        EXPECT_FALSE(link::Session::Restore(*p.hostNet, *common::SodiumLinkCrypto(), record.substr(0, n), setup))
            << "cut at " << n;
    EXPECT_FALSE(link::Session::Restore(*p.hostNet, *common::SodiumLinkCrypto(), record + "x", setup));
    for (size_t at = 0; at < record.size(); ++at)
        for (const uint8_t flip : {1, 0x80, 0xFF}) {
            std::string bad = record;
            bad[at] = char(uint8_t(bad[at]) ^ flip);
            if (auto s = link::Session::Restore(*p.hostNet, *common::SodiumLinkCrypto(), bad, setup))
                EXPECT_EQ(s->Save(), bad) << "byte " << at;
        }
}

}  // namespace
}  // namespace korvo::test
