// Link play in the game, driven by keys and clicks on the headless host:
// against a partner made of the protocol's own session, against a hostile
// partner that writes its own bytes, and against a second Korvo in a
// second process.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <functional>
#include <set>

#include "battle/battle.h"
#include "hosts/common/sodium/link_crypto.h"
#include "link/link_game.h"
#include "scores/scores.h"
#include "link/link_ui.h"
#include "tests/link_support.h"
#include "tests/support.h"
#include "testsupport/checks.h"
#include "testsupport/player.h"

namespace korvo::test {
namespace {

using link::Message;
using link::Type;

constexpr char kPeerName[] = "Jana";
const std::string kPlacePrompt = "Use arrow keys , space , F & Enter to place boat";

bool Decided() {
    return GameState.TotalShipCells != 0 &&
           (GameState.PlayerHits == GameState.TotalShipCells || GameState.ComputerHits == GameState.TotalShipCells);
}

bool InShotEntry(Headless& h) { return h.Pending() == 0 && GameState.StatusText == ShotPrompt; }

// The game's fleet as its own board shows it.
link::Fleet FleetOnScreen(Headless& h) {
    link::Fleet f;
    f.size = GameState.BoardSize;
    for (int c = 1; c <= f.size; ++c)
        for (int r = 1; r <= f.size; ++r) {
            const int s = SquareState(h, 1, c, r);
            if (s == ShipColour || s == HitColour) f.Set(c, r);
        }
    return f;
}

std::string Square(int column, int row) { return std::string(1, ColumnLetters[column]) + std::to_string(row); }

using Linked = LinkedGame;

// The protocol's own session as the partner: commits a fleet for every
// game and fires row by row (or from the far corner back) when its turn comes.
struct HonestPartner {
    std::unique_ptr<link::Session> s;
    Seen saw;
    bool fromTop = true;
    link::Fleet fleet;
    std::vector<std::pair<int, int>> fired;
    int answer = -1;  // to an ask for a new game: 1 yes, 0 no, -1 not yet

    void Move(Headless& h) {
        if (!s) return;
        s->Pump(h.NowMs());
        saw.Take(*s);
        if (answer >= 0 && s->PartnerAsksNewGame()) s->AnswerNewGame(answer == 1);
        if (saw.in && s->Playing() && !s->Committed()) s->Commit(fleet);
        if (s->OurTurn()) {
            const int n = s->BoardSize();
            for (int i = 0; i < n * n; ++i) {
                const int k = fromTop ? i : n * n - 1 - i;
                const uint8_t c = uint8_t(k % n + 1), r = uint8_t(k / n + 1);
                if (!s->FiredAt(c, r)) {
                    s->Fire(c, r);
                    fired.push_back({c, r});
                    break;
                }
            }
        }
    }
};

link::Session::Setup PartnerSetup(link::Session::Role role, const Linked& l) {
    link::Session::Setup setup;
    setup.role = role;
    setup.address = "127.0.0.1";
    setup.name = kPeerName;
    setup.boardSize = 10;
    setup.fleets = l.fleets;
    return setup;
}

// The honest partner hosts and listens, its code shown.
void PartnerHosts(Linked& l, HonestPartner& p) {
    p.s = std::make_unique<link::Session>(*l.peerNet, *common::SodiumLinkCrypto(),
                                          PartnerSetup(link::Session::Role::Host, l));
    p.s->Start(l.g->NowMs());
    l.Step();
}

// Fires until the game is decided: at the partner's ships, or at its water.
void FireUntilDecided(Linked& l, const link::Fleet& target, bool atShips, bool clicks) {
    int next = 0;
    ASSERT_TRUE(l.StepUntil([&] {
        if (Decided()) return true;
        if (!InShotEntry(*l.g)) return false;
        for (; next < 100; ++next) {
            const int c = next % 10 + 1, r = next / 10 + 1;
            if (target.At(c, r) == atShips && SquareState(*l.g, 2, c, r) == WaterColour) break;
        }
        if (next >= 100) return true;
        const int c = next % 10 + 1, r = next / 10 + 1;
        if (clicks)
            l.g->Click(SquareCentreX(2, c), SquareCentreY(r));
        else
            l.g->Keys(Square(c, r) + "\r");
        ++next;
        return false;
    }, 20000)) << "status '" << GameState.StatusText << "', hits " << int(GameState.PlayerHits) << " and "
                << int(GameState.ComputerHits) << " of " << int(GameState.TotalShipCells) << ", next " << next;
}

// What each board shows: our fleet with the partner's shots on the left,
// our shots with the partner's answers on the right.
void ExpectBoards(Headless& h, const link::Fleet& ours, const std::vector<std::pair<int, int>>& partnerShots,
                  const link::Fleet& theirs) {
    std::set<std::pair<int, int>> shot(partnerShots.begin(), partnerShots.end());
    for (int c = 1; c <= 10; ++c)
        for (int r = 1; r <= 10; ++r) {
            const int left = SquareState(h, 1, c, r);
            const int want = shot.count({c, r}) ? (ours.At(c, r) ? HitColour : MissColour)
                                                : (ours.At(c, r) ? ShipColour : WaterColour);
            EXPECT_EQ(left, want) << "our board at " << Square(c, r);
            const int right = SquareState(h, 2, c, r);
            if (right != WaterColour) {
                EXPECT_EQ(right, theirs.At(c, r) ? HitColour : MissColour) << Square(c, r);
            }
        }
}

TEST(LinkGame, HostedByKeysTwoGamesToTheirEndsWithTheFirstShotAlternating) {
    Linked l;
    HonestPartner p;
    p.fleet = BandFleetFromBottom(10, l.fleets[10]);
    l.partner = [&] { p.Move(*l.g); };
    const std::string code = l.Host();
    ASSERT_EQ(code.size(), 6u);
    auto setup = PartnerSetup(link::Session::Role::Joiner, l);
    setup.code = code;
    p.s = std::make_unique<link::Session>(*l.peerNet, *common::SodiumLinkCrypto(), setup);
    p.s->Start(l.g->NowMs());
    ASSERT_TRUE(l.StepUntil([] { return LinkGameOn() && GameState.StatusText == kPlacePrompt; }));
    EXPECT_EQ(CurrentOpponentName(), kPeerName);

    // Game 1: we fire first (typed), at its ships, and win; it fires from the far corner.
    p.fromTop = false;
    PlaceFleet(*l.g);
    const link::Fleet ours = FleetOnScreen(*l.g);
    ASSERT_TRUE(l.StepUntil([&] { return InShotEntry(*l.g); }));
    EXPECT_TRUE(p.fired.empty()) << "the host fires first";
    // The radar has nothing to show in link play.
    l.g->ExtKey(Scan::F6);
    l.g->Keys(" koblixe\b\b\b");
    l.Step();
    EXPECT_TRUE(InShotEntry(*l.g)) << "the word only typed: " << GameState.StatusText;
    FireUntilDecided(l, p.fleet, true, false);
    ASSERT_TRUE(l.StepUntil([] { return GameState.StatusText == "You Win !"; }));
    EXPECT_TRUE(p.saw.revealed && !p.saw.cheated) << "the partner checked our fleet";
    ExpectBoards(*l.g, ours, p.fired, p.fleet);

    // Two keys end the announcement; game 2 is a link game again, the partner fires first.
    p.fired.clear();
    p.fromTop = true;
    l.g->Key(kEnter);
    l.Step();
    l.g->Key(kEnter);
    ASSERT_TRUE(l.StepUntil([] { return GameState.StatusText == kPlacePrompt; }));
    EXPECT_TRUE(LinkGameOn());
    PlaceFleet(*l.g);
    const link::Fleet ours2 = FleetOnScreen(*l.g);
    ASSERT_TRUE(l.StepUntil([&] { return InShotEntry(*l.g); }));
    EXPECT_EQ(p.fired.size(), 1u) << "the joiner fires first in the second game";
    // We fire by clicks, at water: the partner wins.
    FireUntilDecided(l, p.fleet, false, true);
    ASSERT_TRUE(l.StepUntil([] { return GameState.StatusText == std::string(kPeerName) + " Wins !"; }));
    ExpectBoards(*l.g, ours2, p.fired, p.fleet);

    // Both games are in the score file, against the partner by name.
    const ScoreBook book = ReadScores(l.g.dir.File(ScoresFileName));
    ASSERT_EQ(book.Games.size(), 2u);
    EXPECT_EQ(book.Games[0].Result, GameResult::Won);
    EXPECT_EQ(book.Games[1].Result, GameResult::Lost);
    for (const ScoreRecord& r : book.Games) EXPECT_EQ(r.Opponent, kPeerName);
    EXPECT_EQ(book.Games[1].OpponentHits, int(GameState.TotalShipCells));
}

TEST(LinkGame, JoinedByTypingTheAddressAndCodeThePlayersOwnSizeKept) {
    Linked l(7);
    HonestPartner p;
    p.fleet = BandFleetFromBottom(10, l.fleets[10]);
    l.partner = [&] { p.Move(*l.g); };
    PartnerHosts(l, p);
    l.g->ExtKey(Scan::F9);
    l.g->Key('2');
    l.g->Keys("127.0.0.1\r");
    std::string code = p.s->Code();
    for (char& c : code) c = char(std::tolower(c));  // typed in lower case
    l.g->Keys(code + "\r");
    ASSERT_TRUE(l.StepUntil([] { return LinkGameOn() && GameState.StatusText == kPlacePrompt; }));
    EXPECT_EQ(GameState.BoardSize, 10) << "the host's size";
    // Sound off: the settings file keeps our own size.
    l.g->ExtKey(Scan::F3);
    l.Step();
    EXPECT_EQ(l.g.Settings(), (std::vector<uint8_t>{7, 0}));
    PlaceFleet(*l.g);
    // The host fires first: its shot arrives before our first entry.
    ASSERT_TRUE(l.StepUntil([&] { return InShotEntry(*l.g); }));
    EXPECT_EQ(p.fired.size(), 1u);
    EXPECT_EQ(SquareState(*l.g, 1, 1, 1), HitColour) << "A1 : I hit your boat !";
}

TEST(LinkGame, HostedFromTheCommandLineWithTheLineForTheTerminal) {
    LinkSwitchboard board;
    auto net = board.Side(), peerNet = board.Side();
    LinkStart start;
    start.mode = LinkStart::Host;
    start.port = 4000;
    SetLinkStart(start);
    ::testing::internal::CaptureStdout();
    Game g(10, true, Linked::WithLink(net.get()));
    for (int i = 0; i < 100 && !(LinkSession() && !LinkSession()->Code().empty()); ++i) g->RunUntilIdle(200);
    const std::string out = ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(LinkSession());
    EXPECT_EQ(out, "127.0.0.1 4000 " + LinkSession()->Code() + "\n");
    // Joined on that port, the first game is a link game.
    link::Session::Setup setup;
    setup.role = link::Session::Role::Joiner;
    setup.address = "127.0.0.1";
    setup.port = 4000;
    setup.code = LinkSession()->Code();
    setup.name = kPeerName;
    setup.fleets = FleetShapesForTests();
    link::Session peer(*peerNet, *common::SodiumLinkCrypto(), setup);
    peer.Start(g->NowMs());
    for (int i = 0; i < 200 && !(LinkGameOn() && GameState.StatusText == kPlacePrompt); ++i) {
        g->RunUntilIdle(200);
        peer.Pump(g->NowMs());
        LetTheWiresCarry();
    }
    EXPECT_TRUE(LinkGameOn());
    EXPECT_EQ(GameState.StatusText, kPlacePrompt);
}

// ---- leaving, losing the link ----

// A link game hosted by keys with an honest partner joined, in our shot
// entry (or, not `placed`, at the placement prompt).
struct Running {
    Linked l;
    HonestPartner p;
    explicit Running(bool placed = true) {
        p.fleet = BandFleetFromBottom(10, l.fleets[10]);
        l.partner = [&] { p.Move(*l.g); };
        auto setup = PartnerSetup(link::Session::Role::Joiner, l);
        setup.code = l.Host();
        p.s = std::make_unique<link::Session>(*l.peerNet, *common::SodiumLinkCrypto(), setup);
        p.s->Start(l.g->NowMs());
        l.StepUntil([] { return LinkGameOn() && GameState.StatusText == kPlacePrompt; });
        if (!placed) return;
        PlaceFleet(*l.g);
        l.StepUntil([&] { return InShotEntry(*l.g); });
    }
};

TEST(LinkGame, ExitTellsThePartner) {
    Running r;
    ASSERT_TRUE(InShotEntry(*r.l.g));
    r.l.g->ExtKey(Scan::F5);
    r.l.g->RunUntilIdle();
    EXPECT_TRUE(r.l.g->Ended());
    EXPECT_EQ(r.l.g->ExitCode(), 0);
    for (int i = 0; i < 50 && !r.p.saw.end; ++i) {
        r.p.Move(*r.l.g);
        LetTheWiresCarry();
    }
    EXPECT_EQ(r.p.saw.end, link::EndLeft);
}

TEST(LinkGame, APartnerWhoLeavesIsSaidAndTheComputerPlaysOn) {
    Running r;
    r.p.s->Leave();
    ASSERT_TRUE(r.l.StepUntil([] { return !LinkGameOn() && GameState.StatusText == kPlacePrompt; }));
    EXPECT_FALSE(LinkSession());
    // The next game is against the computer: it places its fleet and shoots back.
    PlaceFleet(*r.l.g);
    FireAt(*r.l.g, 1, 1);
    int computerShots = 0;
    for (int c = 1; c <= 10; ++c)
        for (int row = 1; row <= 10; ++row) {
            const int s = SquareState(*r.l.g, 1, c, row);
            computerShots += s == HitColour || s == MissColour;
        }
    EXPECT_EQ(computerShots, 1);
}

TEST(LinkGame, SilenceIsShownAsLostAndTheGameResumesWhereItStood) {
    Running r;
    r.l.board.Cut(true);
    r.l.g->Keys("J10\r");  // our shot goes into the cut wire
    r.l.Wait(link::kSilenceMs + 2000);
    EXPECT_EQ(GameState.StatusText, "Link lost, waiting...");
    EXPECT_TRUE(r.p.saw.lost);
    r.l.board.Cut(false);
    r.l.Wait(3000);  // the partner calls again
    ASSERT_TRUE(r.l.StepUntil([&] { return InShotEntry(*r.l.g); })) << GameState.StatusText;
    EXPECT_TRUE(r.p.saw.back);
    // The shot was answered once and the partner's reply came once.
    EXPECT_EQ(r.p.saw.shots, 1);
    EXPECT_EQ(r.p.fired.size(), 1u);
    EXPECT_NE(SquareState(*r.l.g, 2, 10, 10), WaterColour);
    EXPECT_TRUE(LinkGameOn());
}

TEST(LinkGame, AMinuteLostAndBothPlayTheComputer) {
    Running r;
    r.l.board.Cut(true);
    r.l.Wait(link::kSilenceMs + link::kResumeMs + 4000);
    EXPECT_EQ(r.p.saw.end, link::EndLost);
    ASSERT_TRUE(r.l.StepUntil([] { return GameState.StatusText == kPlacePrompt; }));
    EXPECT_FALSE(LinkGameOn());
}

TEST(LinkGame, AWaitingGameSleepsThroughTheHeartbeatsAndWakesOnlyWhenThePartnerFallsSilent) {
    Running r;
    ASSERT_TRUE(InShotEntry(*r.l.g));
    // A minute in our shot entry in one stretch: heartbeats go both ways
    // between the transports, and the game is never woken for them.
    const size_t before = r.l.g->WakeTimes().size();
    r.l.g->RunFor(60000);
    EXPECT_EQ(r.l.g->WakeTimes().size(), before);
    r.p.Move(*r.l.g);
    EXPECT_FALSE(r.p.saw.lost);
    ASSERT_TRUE(LinkSession() && LinkSession()->Playing() && !LinkSession()->LinkLost());
    // The partner falls silent: the game is woken at the silence deadline
    // (its last heartbeat came at most one beat before the cut), and the
    // link is lost on both sides.
    const uint64_t cut = r.l.g->NowMs();
    r.l.board.Cut(true);
    r.l.g->RunFor(link::kSilenceMs + 5000);
    const std::vector<uint64_t> woken = r.l.g->WakeTimes();
    ASSERT_GT(woken.size(), before);
    EXPECT_GT(woken[before], cut + link::kSilenceMs - link::kHeartbeatMs);
    EXPECT_LE(woken[before], cut + link::kSilenceMs + 1);
    ASSERT_TRUE(LinkSession());
    EXPECT_TRUE(LinkSession()->LinkLost());
    r.p.Move(*r.l.g);
    EXPECT_TRUE(r.p.saw.lost);
}

TEST(LinkGame, TheInfoWindowHoldsThePartnersShotUntilItCloses) {
    Running r;
    r.p.fromTop = false;
    // Our shot, and at once the Info window, before the partner fires back.
    auto partnerMove = r.l.partner;
    r.l.partner = [&] { r.p.s->Pump(r.l.g->NowMs()); };
    r.l.g->Keys("J10\r");
    r.l.StepUntil([&] { return GameState.StatusText == "Wait..."; });
    r.l.g->ExtKey(Scan::F4);
    r.l.Step();
    ASSERT_EQ(CurrentPhase(*r.l.g), Phase::InfoWindow);
    r.l.partner = partnerMove;
    r.l.StepUntil([&] { return r.p.fired.size() == 1; });
    for (int i = 0; i < 20; ++i) r.l.Step();
    EXPECT_EQ(CurrentPhase(*r.l.g), Phase::InfoWindow);
    EXPECT_EQ(GameState.ComputerHits + 0, 0);
    r.l.g->Key(kEnter);
    r.l.g->Key(kEnter);
    ASSERT_TRUE(r.l.StepUntil([&] { return InShotEntry(*r.l.g); }));
    EXPECT_EQ(SquareState(*r.l.g, 1, 10, 10), MissColour);
}

// ---- a new game asked for (F1) ----

// The status line's pixels.
std::vector<int> StatusPixels(const Headless& h) {
    std::vector<int> px;
    for (int y = 300; y <= 330; ++y)
        for (int x = 2; x <= 637; ++x) px.push_back(h.Pixel(x, y));
    return px;
}

// No shot on either board (the first ship to place is on ours).
bool BoardsFresh(Headless& h) {
    for (int c = 1; c <= 10; ++c)
        for (int r = 1; r <= 10; ++r) {
            const int ours = SquareState(h, 1, c, r);
            if (ours == HitColour || ours == MissColour || SquareState(h, 2, c, r) != WaterColour) return false;
        }
    return true;
}

// One shot each (ours at J`row`), and our shot entry again.
void OneShotEach(Running& r, int row = 10) {
    const size_t before = r.p.fired.size();
    r.l.g->Keys("J" + std::to_string(row) + "\r");
    ASSERT_TRUE(r.l.StepUntil([&] { return r.p.fired.size() > before && InShotEntry(*r.l.g); }));
}

// The next game after both gave one up: fresh boards, a link game, the
// first shot the joiner's; the given-up game in the scores as abandoned.
void ExpectNextLinkGame(Running& r) {
    ASSERT_TRUE(r.l.StepUntil([] { return LinkGameOn() && GameState.StatusText == kPlacePrompt; }))
        << GameState.StatusText;
    EXPECT_TRUE(BoardsFresh(*r.l.g));
    EXPECT_EQ(LinkSession()->GameNumber(), 2);
    EXPECT_EQ(r.p.s->GameNumber(), 2);
    const size_t before = r.p.fired.size();
    PlaceFleet(*r.l.g);
    ASSERT_TRUE(r.l.StepUntil([&] { return InShotEntry(*r.l.g); }));
    EXPECT_EQ(r.p.fired.size(), before + 1) << "the joiner fires first in the second game";
    const ScoreBook book = ReadScores(r.l.g.dir.File(ScoresFileName));
    ASSERT_EQ(book.Games.size(), 1u);
    EXPECT_EQ(book.Games[0].Result, GameResult::Abandoned);
    EXPECT_EQ(book.Games[0].Opponent, kPeerName);
    EXPECT_EQ(book.Games[0].Ending, "");
}

// A partner's code handed to a running game (the page's address changed
// under it): against the computer after a shot, and while the game hosts
// and waits for a partner of its own. The game under way gives way (the
// computer's game recorded as abandoned, our own room given up), and the
// next game is the link game with the partner whose code it was.
TEST(LinkGame, ACodeAskedForWhileTheGameRunsJoinsIt) {
    for (const bool hosting : {false, true}) {
        SCOPED_TRACE(hosting ? "while hosting" : "against the computer, a shot fired");
        Linked l(10);
        HonestPartner p;
        p.fleet = BandFleetFromBottom(10, l.fleets[10]);
        l.partner = [&] { p.Move(*l.g); };
        // On a port of its own: ours may host on the usual one meanwhile.
        auto setup = PartnerSetup(link::Session::Role::Host, l);
        setup.port = 4001;
        p.s = std::make_unique<link::Session>(*l.peerNet, *common::SodiumLinkCrypto(), setup);
        p.s->Start(l.g->NowMs());
        l.Step();
        EXPECT_FALSE(LinkGameUnderway()) << "nothing done yet";
        std::string ours;
        if (hosting) {
            ours = l.Host();
            ASSERT_FALSE(ours.empty());
        } else {
            PlaceFleet(*l.g);
            ASSERT_TRUE(l.StepUntil([&] { return InShotEntry(*l.g); }));
            l.g->Keys("J10\r");
            ASSERT_TRUE(l.StepUntil([&] { return InShotEntry(*l.g) && SquareState(*l.g, 2, 10, 10) != WaterColour; }));
        }
        EXPECT_TRUE(LinkGameUnderway());
        AskLinkStart({LinkStart::Join, 0, "127.0.0.1:4001", p.s->Code(), ""});
        ASSERT_TRUE(l.StepUntil([] { return LinkGameOn() && GameState.StatusText == kPlacePrompt; }))
            << GameState.StatusText;
        EXPECT_EQ(LinkSession()->Code(), p.s->Code());
        EXPECT_EQ(LinkPartnerName(), kPeerName);
        EXPECT_TRUE(BoardsFresh(*l.g));
        // The same code again: the link open is left as it is.
        AskLinkStart({LinkStart::Join, 0, "127.0.0.1:4001", p.s->Code(), ""});
        l.Step();
        EXPECT_TRUE(LinkGameOn());
        EXPECT_EQ(GameState.StatusText, kPlacePrompt);
        const ScoreBook book = ReadScores(l.g.dir.File(ScoresFileName));
        if (hosting) {
            EXPECT_TRUE(book.Games.empty());
        } else {
            ASSERT_EQ(book.Games.size(), 1u);
            EXPECT_EQ(book.Games[0].Result, GameResult::Abandoned);
            EXPECT_EQ(book.Games[0].Opponent, "Original");
        }
        PlaceFleet(*l.g);
        ASSERT_TRUE(l.StepUntil([&] { return InShotEntry(*l.g); }));
        EXPECT_EQ(p.fired.size(), 1u) << "the host fires first";
    }
}

TEST(LinkNewGame, F1AsksAndThePartnerAgrees) {
    Running r;
    OneShotEach(r);
    r.l.g->ExtKey(Scan::F1);
    r.l.Step();
    EXPECT_EQ(LinkLastSaid(), "Ask Jana for a new game (Y/N) ? ");
    r.l.g->Key('y');
    ASSERT_TRUE(r.l.StepUntil([&] { return r.p.s->PartnerAsksNewGame(); }));
    EXPECT_EQ(LinkLastSaid(), "Asking Jana for a new game...");
    r.p.answer = 1;
    ExpectNextLinkGame(r);
}

TEST(LinkNewGame, DeclinedTheGameGoesOn) {
    Running r;
    OneShotEach(r);
    r.p.answer = 0;
    r.l.g->ExtKey(Scan::F1);
    r.l.g->Key('Y');
    ASSERT_TRUE(r.l.StepUntil([] { return LinkLastSaid() == "Jana wants to play on"; })) << LinkLastSaid();
    ASSERT_TRUE(r.l.StepUntil([&] { return InShotEntry(*r.l.g); }));
    EXPECT_EQ(LinkSession()->GameNumber(), 1);
    EXPECT_NE(SquareState(*r.l.g, 2, 10, 10), WaterColour) << "the game as it stood";
    OneShotEach(r, 9);
}

TEST(LinkNewGame, EscAtTheQuestionAsksNothing) {
    Running r;
    const std::vector<int> prompt = StatusPixels(*r.l.g);
    for (uint8_t key : {uint8_t(27), uint8_t('n')}) {
        r.l.g->ExtKey(Scan::F1);
        r.l.g->Key(key);
        ASSERT_TRUE(r.l.StepUntil([&] { return InShotEntry(*r.l.g); }));
        for (int i = 0; i < 5; ++i) r.l.Step();
        EXPECT_EQ(r.p.saw.asked, 0);
        EXPECT_EQ(StatusPixels(*r.l.g), prompt) << "the prompt as it was";
    }
    OneShotEach(r);
}

TEST(LinkNewGame, ThePartnersAskIsPutToThePlayer) {
    Running r;
    OneShotEach(r);
    // N and Esc decline, the game goes on; Y gives it up.
    int declined = 0;
    for (uint8_t key : {uint8_t('n'), uint8_t(27), uint8_t('y')}) {
        ASSERT_TRUE(r.p.s->AskNewGame());
        ASSERT_TRUE(r.l.StepUntil([] { return LinkSession()->PartnerAsksNewGame(); }));
        EXPECT_EQ(LinkLastSaid(), "Jana asks for a new game (Y/N) ? ");
        EXPECT_TRUE(InShotEntry(*r.l.g)) << "the entry waits under the question";
        r.l.g->Key(key);
        if (key == 'y') break;
        ASSERT_TRUE(r.l.StepUntil([&] { return r.p.saw.declined == declined + 1 && InShotEntry(*r.l.g); }));
        ++declined;
        EXPECT_EQ(LinkSession()->GameNumber(), 1);
    }
    ExpectNextLinkGame(r);
}

TEST(LinkNewGame, AskedWhilePlacingTheFleet) {
    Running r(false);
    Linked& l = r.l;
    HonestPartner& p = r.p;
    ASSERT_TRUE(LinkGameOn() && GameState.StatusText == kPlacePrompt);
    l.Step();
    ASSERT_TRUE(p.s->AskNewGame());
    ASSERT_TRUE(l.StepUntil([] { return LinkSession()->PartnerAsksNewGame(); }));
    EXPECT_EQ(LinkLastSaid(), "Jana asks for a new game (Y/N) ? ");
    l.g->Key('y');
    ASSERT_TRUE(l.StepUntil([&] { return p.saw.agreed == 1 && GameState.StatusText == kPlacePrompt; }));
    EXPECT_EQ(LinkSession()->GameNumber(), 2);
    EXPECT_TRUE(LinkGameOn());
    PlaceFleet(*l.g);
    ASSERT_TRUE(l.StepUntil([&] { return InShotEntry(*l.g); }));
    EXPECT_EQ(p.fired.size(), 1u) << "the joiner fires first in the second game";
    EXPECT_TRUE(ReadScores(l.g.dir.File(ScoresFileName)).Games.empty()) << "no shot, no game";
}

TEST(LinkNewGame, BothAskAtOnce) {
    Running r;
    OneShotEach(r);
    auto partnerMove = r.l.partner;
    r.l.partner = nullptr;
    r.l.g->ExtKey(Scan::F1);
    r.l.g->Key('y');
    r.l.Step();
    EXPECT_EQ(LinkLastSaid(), "Asking Jana for a new game...");
    // The partner asks before it has read ours: the asks cross.
    ASSERT_TRUE(r.p.s->AskNewGame());
    r.l.partner = partnerMove;
    ExpectNextLinkGame(r);
    EXPECT_EQ(r.p.saw.asked, 0) << "neither is asked: both wanted it";
    EXPECT_EQ(r.p.saw.agreed, 1);
}

// ---- the link lost in the shot entry ----

TEST(LinkGame, LostShownInTheShotEntryAndAMinuteLaterTheComputer) {
    Running r;
    const std::vector<int> prompt = StatusPixels(*r.l.g);
    r.l.board.Cut(true);
    r.l.Wait(link::kSilenceMs + 2000);
    const std::vector<int> lost = StatusPixels(*r.l.g);
    EXPECT_NE(lost, prompt) << "the lost link is said in the shot entry";
    EXPECT_EQ(GameState.StatusText, ShotPrompt) << "the entry is kept";
    // A key typed meanwhile does not hide the notice.
    r.l.g->Keys("J");
    r.l.Step();
    EXPECT_EQ(StatusPixels(*r.l.g), lost);
    r.l.g->Keys("\b");
    r.l.board.Cut(false);
    r.l.Wait(3000);
    ASSERT_TRUE(r.l.StepUntil([&] { return r.p.saw.back && InShotEntry(*r.l.g); }));
    EXPECT_EQ(StatusPixels(*r.l.g), prompt) << "the prompt is back with the partner";

    // The same words as while an answer is awaited.
    r.p.saw.back = false;
    r.l.board.Cut(true);
    r.l.g->Keys("J10\r");
    r.l.Wait(link::kSilenceMs + 2000);
    ASSERT_EQ(GameState.StatusText, "Link lost, waiting...");
    EXPECT_EQ(StatusPixels(*r.l.g), lost);
    r.l.board.Cut(false);
    r.l.Wait(3000);
    ASSERT_TRUE(r.l.StepUntil([&] { return r.p.saw.back && InShotEntry(*r.l.g); }));

    // Cut off for good while the player sits in the shot entry: the computer
    // takes over when the minute is up, without a shot fired.
    r.l.board.Cut(true);
    r.l.Wait(link::kSilenceMs + link::kResumeMs - 1000);
    ASSERT_TRUE(r.l.StepUntil([] { return LinkLastSaid() == "Link lost: a new game against the computer"; }));
    const std::vector<int> notice = StatusPixels(*r.l.g);
    // Seen within half a second of its coming.
    r.l.Wait(4000);
    EXPECT_EQ(StatusPixels(*r.l.g), notice) << "the notice stays 5 s before the placement";
    r.l.Wait(1500);
    EXPECT_EQ(GameState.StatusText, kPlacePrompt);
    EXPECT_NE(StatusPixels(*r.l.g), notice);
    EXPECT_FALSE(LinkGameOn());
    const ScoreBook book = ReadScores(r.l.g.dir.File(ScoresFileName));
    ASSERT_EQ(book.Games.size(), 1u);
    EXPECT_EQ(book.Games[0].Result, GameResult::Abandoned);
    EXPECT_EQ(book.Games[0].Ending, "link lost");
}

// ---- link play as a person first tries it ----

// A join from F9 that fails, in the placement and in the shot entry: its
// sentence stays at least 5 s, then the board, the shots and the phase are
// exactly as before: the Enter that ended the dialog drops no ship and
// fires no shot.
TEST(LinkFirstTry, AFailedJoinSaysWhyAndLeavesTheGameAsItWas) {
    const std::string rule = "Link: a code is 6 of ACDEFHJKMNPRTUVWXY 3479";
    const struct {
        const char* name;
        std::string address, code;  // code empty: the address is refused, asked again
        bool hostThere;             // a host listens on the default port
        std::string said;
        std::string askedAgain;     // the prompt that comes back (Esc then leaves)
    } cases[] = {
        {"nobody answers", "127.0.0.1:4999", "ACDEFH", false, "Link: no answer at 127.0.0.1 4999", ""},
        {"wrong code", "127.0.0.1", "", true, "Link: the host refused the join code", ""},
        {"look-alike code, still wrong", "127.0.0.1", "acdef0", true,
         "Link: the host refused the join code (read as ACDEFD)", ""},
        {"code not of the alphabet", "127.0.0.1", "acd*f3", true, rule, "Join code : "},
        {"code too short", "127.0.0.1", "acdef", true, rule, "Join code : "},
        {"bad port", "127.0.0.1:99999", "", false, "Link: the port after ':' is a number of 1 to 65535",
         "Partner's address : "},
        {"bad address", "[::1", "", false, "Link: that is not an address", "Partner's address : "},
    };
    for (const auto& c : cases)
        for (int phase = 0; phase < 2; ++phase) {
            SCOPED_TRACE(std::string(c.name) + (phase ? ", shot entry" : ", placement"));
            Linked l;
            HonestPartner p;
            l.partner = [&] { p.Move(*l.g); };
            std::string code = c.code;
            if (c.hostThere) {
                PartnerHosts(l, p);
                if (code.empty()) code = p.s->Code() == "ACDEFH" ? "ACDEFJ" : "ACDEFH";
            }
            if (phase) {
                PlaceFleetByKeys(*l.g);
                FireAt(*l.g, 5, 5);
                ASSERT_TRUE(l.StepUntil([&] { return InShotEntry(*l.g); }));
            } else {
                l.g->Key(0, Scan::Right);  // the first ship moved off A1
                l.Step();
            }
            const std::vector<uint8_t> before = l.g->Screen();
            const int hits = GameState.PlayerHits, theirs = GameState.ComputerHits;
            l.g->ExtKey(Scan::F9);
            l.g->Key('2');
            l.g->Keys(c.address + "\r");
            const bool addressRefused = !c.askedAgain.empty() && c.askedAgain[0] == 'P';
            if (!addressRefused) l.g->Keys(code + "\r");
            ASSERT_TRUE(l.StepUntil([&] { return LinkLastSaid() == c.said; })) << LinkLastSaid();
            l.Wait(500);
            EXPECT_TRUE(BarShows(*l.g, c.said));
            l.Wait(4000);
            EXPECT_TRUE(BarShows(*l.g, c.said)) << "still said 4.5 s later";
            l.Wait(1500);
            if (!c.askedAgain.empty()) {
                EXPECT_TRUE(BarShows(*l.g, c.askedAgain)) << "asked again at once";
                l.g->Key(kEsc);
            }
            l.Wait(500);
            EXPECT_EQ(l.g->Screen(), before) << "the board, the shots, the status line as before";
            EXPECT_EQ(GameState.PlayerHits, hits);
            EXPECT_EQ(GameState.ComputerHits, theirs);
            EXPECT_EQ(CurrentPhase(*l.g), phase ? Phase::ShotEntry : Phase::Placement);
            EXPECT_FALSE(LinkGameOn());
        }
}

// A code read off the host's screen and typed with look-alikes and in
// lower case joins all the same; the host's line keeps address, port and
// code while it counts wrong ones.
TEST(LinkFirstTry, ACodeTypedWithLookAlikesJoins) {
    Linked l;
    HonestPartner p;
    l.partner = [&] { p.Move(*l.g); };
    PartnerHosts(l, p);
    std::string typed;
    for (char c : p.s->Code()) typed += c == 'D' ? '0' : c == 'T' ? 'i' : c == '7' ? 'z' : c == '3' ? 's' : c == 'C' ? 'g' : char(std::tolower(c));
    l.g->ExtKey(Scan::F9);
    l.g->Key('2');
    l.g->Keys("127.0.0.1\r" + typed + "\r");
    ASSERT_TRUE(l.StepUntil([&] { return BarShows(*l.g, std::string("Linked with ") + kPeerName); })) << typed;
    EXPECT_FALSE(LinkGameOn()) << "said before the placement";
    ASSERT_TRUE(l.StepUntil([] { return LinkGameOn() && GameState.StatusText == kPlacePrompt; }));
}

// F8 N, a name, Enter, then F9 1: the partner sees that name, and each side
// is told whom it is linked with before the placement. With no name at all
// the two are not both "Player".
TEST(LinkFirstTry, TheNameGivenInTheScoresWindowIsTheLinkName) {
    unsetenv("KORVO_NAME");
    for (const char* name : {"Anna", ""}) {
        SCOPED_TRACE(*name ? name : "no name");
        Linked l;
        if (*name) {
            l.g->ExtKey(Scan::F8);
            l.g->Keys(std::string("N") + name + "\r");
            l.g->Key(kEsc);
            l.Step();
        }
        HonestPartner p;
        l.partner = [&] { p.Move(*l.g); };
        auto setup = PartnerSetup(link::Session::Role::Joiner, l);
        setup.code = l.Host();
        setup.name = "Player";  // a page's joiner without a name
        p.s = std::make_unique<link::Session>(*l.peerNet, *common::SodiumLinkCrypto(), setup);
        p.s->Start(l.g->NowMs());
        ASSERT_TRUE(l.StepUntil([&] { return BarShows(*l.g, "Linked with Player"); })) << LinkLastSaid();
        EXPECT_FALSE(LinkGameOn()) << "said before the placement";
        ASSERT_TRUE(l.StepUntil([] { return LinkGameOn() && GameState.StatusText == kPlacePrompt; }));
        EXPECT_EQ(p.s->PartnerName(), *name ? name : "Player 1");
    }
    // The joiner without a name is "Player 2".
    Linked l;
    HonestPartner p;
    l.partner = [&] { p.Move(*l.g); };
    PartnerHosts(l, p);
    l.g->ExtKey(Scan::F9);
    l.g->Keys("2127.0.0.1\r" + p.s->Code() + "\r");
    ASSERT_TRUE(l.StepUntil([] { return LinkGameOn() && GameState.StatusText == kPlacePrompt; }));
    EXPECT_EQ(p.s->PartnerName(), "Player 2");
}

// Asked for on the command line, a failed join is said in the window for 5 s
// and on standard error.
TEST(LinkFirstTry, ACommandLineJoinThatFailsIsSaidOnStandardErrorToo) {
    LinkSwitchboard board;
    auto net = board.Side();
    LinkStart start;
    start.mode = LinkStart::Join;
    start.address = "127.0.0.1:4999";
    start.code = "acdef3";
    SetLinkStart(start);
    ::testing::internal::CaptureStderr();
    // The program runs until it waits for the player: after the sentence.
    Game g(10, true, Linked::WithLink(net.get(), &board));
    g->RunUntilIdle();
    EXPECT_GE(g->NowMs(), 5000u) << "the sentence stood 5 s";
    EXPECT_EQ(LinkLastSaid(), "Link: no answer at 127.0.0.1 4999");
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Link: no answer at 127.0.0.1 4999\n"), std::string::npos) << err;
    EXPECT_EQ(GameState.StatusText, kPlacePrompt) << "then the computer's game";
}

}  // namespace
}  // namespace korvo::test
