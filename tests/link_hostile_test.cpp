// A hostile partner against a hosting game: it writes its own bytes, lies
// about squares, reveals another salt or a fleet that breaks the rules,
// sends junk, oversized and out-of-turn messages and wrong codes. Each is
// refused or exposed, and the game goes on against the computer.
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <set>

#include "hosts/common/sodium/link_crypto.h"
#include "link/link_game.h"
#include "link/link_ui.h"
#include "scores/scores.h"
#include "tests/link_support.h"
#include "tests/support.h"
#include "testsupport/player.h"

namespace korvo::test {
namespace {

using link::Message;
using link::Type;

const std::string kPlacePrompt = "Use arrow keys , space , F & Enter to place boat";

// True once either side has hit as many squares as a fleet has. Until the total is set it is 0,
// and the hit counts may be too; without the first test 0 == 0 would pass for a finished game.
bool Decided() {
    return GameState.TotalShipCells != 0 &&
           (GameState.PlayerHits == GameState.TotalShipCells || GameState.ComputerHits == GameState.TotalShipCells);
}

// A whole game from the hostile side: commits one fleet, answers by it
// except on `lies`, fires at the game's ships, reveals what it is told to.
struct Liar {
    RawPeer raw;
    link::Fleet committed, revealed;
    link::Salt salt{}, revealSalt{};
    // Squares whose true answer is turned round: a ship here is called a miss, open water a hit.
    std::set<std::pair<int, int>> lies;
    std::vector<std::pair<int, int>> targets;
    size_t next = 0;
    // `total` stays 0 until the test has counted the game's ships, and nothing is held to be
    // decided before that. `theirHits` counts the hits admitted, not the true ones.
    int total = 0, ourHits = 0, theirHits = 0;
    // These flags carry the game from one Move to the next. The two `sent` flags let the Commit
    // and the Reveal go out once, and `ourTurn` starts false because the host has the first shot.
    bool welcomed = false, sentCommit = false, theirsIn = false, ourTurn = false, sentReveal = false;
    bool callsCheat = false;  // says our honest reveal was a lie
    uint8_t bye = 0;

    // Run again and again as the harness's partner hook. It first handles everything that has
    // arrived, then sends what has become due, at most one Commit, one Shot and one Reveal a call.
    void Move() {
        raw.Drain();
        while (!raw.in.empty()) {
            Message m = raw.in.front();
            raw.in.pop_front();
            if (m.type == Type::Welcome) welcomed = true;
            if (m.type == Type::Commit) theirsIn = true;
            if (m.type == Type::Bye) bye = m.reason;
            if (m.type == Type::Reveal && callsCheat) {
                Message b;
                b.type = Type::Bye;
                b.reason = link::Cheated;
                raw.Send(b);
            }
            if (m.type == Type::Answer) {
                ourHits += m.hit;
                ourTurn = false;
            }
            if (m.type == Type::Shot) {
                Message a;
                a.type = Type::Answer;
                a.game = 1;
                a.column = m.column;
                a.row = m.row;
                // The `!=` flips the truth for a listed square. A ship at (3, 1) gives true !=
                // false, a hit; with (3, 1) in `lies` it gives true != true, a miss.
                a.hit = committed.At(m.column, m.row) != bool(lies.count({m.column, m.row}));
                theirHits += a.hit;
                raw.Send(a);
                ourTurn = true;
            }
        }
        if (welcomed && !sentCommit) {
            Message c;
            c.type = Type::Commit;
            c.game = 1;
            c.hash = common::SodiumLinkCrypto()->Sha256(link::CommitmentInput(committed, salt));
            raw.Send(c);
            sentCommit = true;
        }
        // One total serves for both sides, since both fleets are made of the same ships. Without
        // `total > 0` the Reveal would go out at once, as 0 hits equal 0.
        const bool decided = total > 0 && (ourHits == total || theirHits == total);
        if (ourTurn && theirsIn && !decided && next < targets.size()) {
            Message s;
            s.type = Type::Shot;
            s.game = 1;
            s.column = uint8_t(targets[next].first);
            s.row = uint8_t(targets[next].second);
            ++next;
            raw.Send(s);
            ourTurn = false;
        }
        if (decided && !sentReveal) {
            Message r;
            r.type = Type::Reveal;
            r.game = 1;
            r.salt = revealSalt;
            r.fleet = revealed;
            raw.Send(r);
            sentReveal = true;
        }
    }
};

struct Hosting : LinkedGame {
    // The base is built before this member, so a Hosting that exists has already called Host and
    // holds the code its partners must give.
    std::string code = Host();

    RawPeer Call() {
        RawPeer p;
        p.t = peerNet->Connect("127.0.0.1", kLinkDefaultPort);
        return p;
    }
    Message Hello(const std::string& with) {
        Message h;
        h.type = Type::Hello;
        h.version = link::kVersion;
        h.code = with;
        h.name = "Mallory";
        return h;
    }
    // `p` joins, commits a fleet without a word more, and our fleet is placed.
    void JoinedAndPlaced(RawPeer& p) {
        // The hook keeps a reference to `p`, so `p` must live as long as the game is stepped with
        // this hook in place.
        partner = [&p] { p.Drain(); };
        p.Send(Hello(code));
        // A failed ASSERT leaves only this method, not the test, which is why the callers wrap the
        // call in ASSERT_NO_FATAL_FAILURE.
        ASSERT_TRUE(StepUntil([] { return LinkGameOn() && GameState.StatusText == kPlacePrompt; }));
        Message commit;
        // The hash is left as Message makes it, not computed from a fleet. That is enough only for
        // tests that end before a Reveal is compared with it.
        commit.type = Type::Commit;
        commit.game = 1;
        p.Send(commit);
        PlaceFleet(*g);
    }
};

// The game's fleet as its own board shows it.
std::vector<std::pair<int, int>> ShipsOnScreen(Headless& h) {
    // Columns and rows count from 1, and the list runs row by row. A square counts only while it
    // has the plain ship colour, so this is called before the first shot lands.
    std::vector<std::pair<int, int>> out;
    for (int r = 1; r <= 10; ++r)
        for (int c = 1; c <= 10; ++c)
            if (SquareState(h, 1, c, r) == ShipColour) out.push_back({c, r});
    return out;
}

struct LieCase {
    const char* what;
    bool lie, otherSalt, touching;
    const char* announced;
    bool callsCheat = false;
    const char* ending = "";  // in the score file
};

class Exposed : public ::testing::TestWithParam<LieCase> {};

TEST_P(Exposed, AtTheReveal) {
    const LieCase& c = GetParam();
    Hosting h;
    Liar liar;
    liar.raw = h.Call();
    // The touching fleet is revealed just as it was committed, so its hash agrees and only the
    // check of the fleet rules can expose it.
    liar.committed = c.touching ? CornerTouchingFleet(h.fleets[10]) : BandFleetFromBottom(10, h.fleets[10]);
    liar.revealed = liar.committed;
    liar.salt[0] = 1;
    liar.revealSalt = liar.salt;
    if (c.otherSalt) liar.revealSalt[0] = 2;
    liar.callsCheat = c.callsCheat;
    h.partner = [&] { liar.Move(); };
    liar.raw.Send(h.Hello(h.code));
    ASSERT_TRUE(h.StepUntil([] { return LinkGameOn() && GameState.StatusText == kPlacePrompt; }));
    PlaceFleet(*h.g);
    liar.targets = ShipsOnScreen(*h.g);
    liar.total = int(liar.targets.size());
    // We fire at its ships, the first answered falsely when it lies.
    std::vector<std::pair<int, int>> ours;
    for (int r = 1; r <= 10; ++r)
        for (int col = 1; col <= 10; ++col)
            if (liar.committed.At(col, r)) ours.push_back({col, r});
    // Both sides aim at ships only, and we fire first. With n ship squares we win on our n-th
    // shot; with the first one answered as a miss we have n - 1 hits by then, and the liar's n-th
    // shot wins instead.
    if (c.lie) liar.lies.insert(ours.front());
    size_t next = 0;
    ASSERT_TRUE(h.StepUntil([&] {
        if (Decided()) return true;
        // A shot is typed only when the game asks for one and no earlier key is waiting, so each
        // prompt gets one shot. Column 3, row 10 goes in as ColumnLetters[3], "10" and Enter.
        if (h.g->Pending() == 0 && GameState.StatusText == "Zadaj suradnice: " && next < ours.size()) {
            h.g->Keys(std::string(1, ColumnLetters[ours[next].first]) + std::to_string(ours[next].second) + "\r");
            ++next;
        }
        return false;
    })) << GameState.StatusText;
    std::vector<std::string> shown;
    ASSERT_TRUE(h.StepUntil([&] {
        if (shown.empty() || shown.back() != GameState.StatusText) shown.push_back(GameState.StatusText);
        return GameState.StatusText == c.announced;
    })) << ::testing::PrintToString(shown);
    if (std::string(c.announced) == "Your partner cheated") {
        EXPECT_EQ(liar.bye, link::Cheated);
    }
    // The score file says how it ended.
    const ScoreBook book = ReadScores(h.g.dir.File(ScoresFileName));
    ASSERT_EQ(book.Games.size(), 1u);
    // (A lie about a hit leaves us one short: its fire wins on the board.)
    EXPECT_EQ(book.Games[0].Result, c.lie ? GameResult::Lost : GameResult::Won);
    EXPECT_EQ(book.Games[0].Ending, c.ending);
    // Two keys, and the next game is against the computer.
    h.g->Key(13);
    h.Step();
    h.g->Key(13);
    ASSERT_TRUE(h.StepUntil([] { return GameState.StatusText == kPlacePrompt; }));
    // Only the honest partner, whose ending is empty, stays linked for the next game.
    EXPECT_EQ(LinkGameOn(), std::string(c.ending).empty());
}

// The last case turns things round: the liar plays honestly, then answers our Reveal with a Bye
// for cheating. Our win stands, and the score file notes the charge.
INSTANTIATE_TEST_SUITE_P(Link, Exposed,
                         ::testing::Values(LieCase{"honest", false, false, false, "You Win !"},
                                           LieCase{"a hit answered as a miss", true, false, false,
                                                   "Your partner cheated", false, "partner cheated"},
                                           LieCase{"another salt revealed", false, true, false,
                                                   "Your partner cheated", false, "partner cheated"},
                                           LieCase{"a fleet that touches", false, false, true,
                                                   "Your partner cheated", false, "partner cheated"},
                                           LieCase{"our honest fleet called a cheat", false, false, false,
                                                   "You Win !", true, "cheat called"}));

// Messages that must not be: each closes the link with its words, and the
// next game is against the computer.
struct BadCase {
    const char* what;
    std::function<void(RawPeer&)> send;
    const char* said;
};

Message ShotAt(int game, int c, int r) {
    Message s;
    s.type = Type::Shot;
    s.game = uint16_t(game);
    s.column = uint8_t(c);
    s.row = uint8_t(r);
    return s;
}

Message NewGameFor(int game) {
    Message m;
    m.type = Type::NewGame;
    m.game = uint16_t(game);
    return m;
}

TEST(LinkHostile, BadInputClosesTheLinkAndTheGameGoesOn) {
    const std::string notCompatible = "Link: the partner's program is not compatible";
    const std::string brokeRules = "Link: the partner's program broke the rules";
    // Input that cannot be read as a message ends with the first text; a readable message at the
    // wrong time or with a wrong number ends with the second. The unreadable kind goes straight to
    // the transport, past RawPeer's own Send.
    const BadCase cases[] = {
        {"junk", [](RawPeer& p) { p.t->Send("\x63 certainly not a message"); }, notCompatible.c_str()},
        {"an empty message", [](RawPeer& p) { p.t->Send(""); }, notCompatible.c_str()},
        {"oversized", [](RawPeer& p) { p.t->Send(std::string(1, '\x11') + std::string(999, '\x01')); },
         notCompatible.c_str()},
        {"a shot out of turn (the host fires first)", [](RawPeer& p) { p.Send(ShotAt(1, 1, 1)); },
         brokeRules.c_str()},
        {"a shot for another game", [](RawPeer& p) { p.Send(ShotAt(2, 1, 1)); }, brokeRules.c_str()},
        {"a message number skipped",
         [](RawPeer& p) {
             ++p.sent;
             p.Send(ShotAt(1, 1, 1));
         },
         brokeRules.c_str()},
        {"a second hello", [](RawPeer& p) {
             Message h;
             h.type = Type::Hello;
             h.code = "ACDEFH";
             h.name = "Again";
             p.Send(h);
         }, brokeRules.c_str()},
        {"a new game asked for in another game", [](RawPeer& p) { p.Send(NewGameFor(2)); }, brokeRules.c_str()},
        {"a second ask before the first is answered",
         [](RawPeer& p) {
             // Both go out without a step between them, so the host has had no chance to answer
             // the first.
             p.Send(NewGameFor(1));
             p.Send(NewGameFor(1));
         },
         brokeRules.c_str()},
        {"an answer to an ask never made", [](RawPeer& p) {
             Message a;
             a.type = Type::NewGameAnswer;
             a.game = 1;
             a.hit = true;
             p.Send(a);
         }, brokeRules.c_str()},
        {"a reveal before the end", [](RawPeer& p) {
             Message r;
             r.type = Type::Reveal;
             r.game = 1;
             r.fleet.size = 10;
             p.Send(r);
         }, brokeRules.c_str()},
    };
    for (const BadCase& c : cases) {
        SCOPED_TRACE(c.what);
        Hosting h;
        RawPeer p = h.Call();
        ASSERT_NO_FATAL_FAILURE(h.JoinedAndPlaced(p));
        // At this prompt it is the host's turn, which is what makes the partner's shot one out of
        // turn.
        ASSERT_TRUE(h.StepUntil([&] { return GameState.StatusText == "Zadaj suradnice: "; }));
        c.send(p);
        ASSERT_TRUE(h.StepUntil([&] { return LinkLastSaid() == c.said; })) << LinkLastSaid();
        ASSERT_TRUE(h.StepUntil([] { return GameState.StatusText == kPlacePrompt; }));
        EXPECT_FALSE(LinkGameOn());
        EXPECT_TRUE(p.closed || !LinkSession());
    }
}

TEST(LinkHostile, ASquareFiredAtTwiceIsRefused) {
    Hosting h;
    RawPeer p = h.Call();
    ASSERT_NO_FATAL_FAILURE(h.JoinedAndPlaced(p));
    // Waits for the host's Shot and answers for the same square. The queue is emptied so that the
    // next call cannot find the old Shot and answer it again.
    auto answerOurs = [&] {
        ASSERT_TRUE(h.StepUntil([&] {
            for (const Message& m : p.in)
                if (m.type == Type::Shot) return true;
            return false;
        }));
        Message shot;
        for (const Message& m : p.in)
            if (m.type == Type::Shot) shot = m;
        p.in.clear();
        Message a;
        a.type = Type::Answer;
        a.game = 1;
        a.column = shot.column;
        a.row = shot.row;
        p.Send(a);
    };
    h.StepUntil([] { return GameState.StatusText == "Zadaj suradnice: "; });
    h.g->Keys("J1\r");
    answerOurs();
    // A proper shot: the host has fired and been answered, so it is the partner's turn. The second
    // one below also comes in turn, which leaves the repeated square as the only thing wrong with
    // it.
    p.Send(ShotAt(1, 5, 5));
    ASSERT_TRUE(h.StepUntil([] { return GameState.StatusText == "Zadaj suradnice: "; }));
    h.g->Keys("J2\r");
    answerOurs();
    p.Send(ShotAt(1, 5, 5));
    ASSERT_TRUE(h.StepUntil([] { return LinkLastSaid() == "Link: the partner's program broke the rules"; }))
        << LinkLastSaid();
}

// Strangers at the door, one after the other: bytes that are no Hello are
// answered "not compatible" and not counted; wrong codes are refused and
// counted; none of them closes the door on the friend, who joins after all.
TEST(LinkHostile, StrangersAreTurnedAwayAndTheFriendStillJoins) {
    Hosting h;
    Message empty = h.Hello("ACDEFH");
    empty.name.clear();
    // The host's code could happen to be the one picked here; the second choice makes sure that
    // the code is wrong.
    const std::string wrong = h.code == "ACDEFH" ? "ACDEFJ" : "ACDEFH";
    struct Stranger {
        const char* what;
        std::string bytes;
        uint8_t refuse;
    };
    const std::string noName = link::Encode(empty);
    const Stranger strangers[] = {
        {"junk", "\x7fjunk", link::WrongVersion},
        {"a Hello with no name", noName, link::WrongVersion},
        {"a Hello a byte too long", link::Encode(h.Hello(wrong)) + "x", link::WrongVersion},
        {"a heartbeat", link::Encode(Message{}), link::WrongVersion},
        {"a message over 256 bytes", std::string(300, '\x01'), link::WrongVersion},
    };
    // Takes one stranger from the call to the first reply. If nothing comes in time it returns an
    // empty Message, whose type is not Refuse, so the caller's checks fail.
    auto refused = [&](const std::string& bytes) {
        RawPeer p = h.Call();
        h.partner = [&] { p.Drain(); };
        p.t->Send(bytes);
        EXPECT_TRUE(h.StepUntil([&] { return !p.in.empty(); }));
        // `p` ends with this call while the hook still refers to it; a later step would drain a
        // dead peer if the hook stayed.
        h.partner = nullptr;
        return p.in.empty() ? Message{} : p.in.front();
    };
    for (const Stranger& s : strangers) {
        SCOPED_TRACE(s.what);
        const Message m = refused(s.bytes);
        EXPECT_EQ(m.type, Type::Refuse);
        EXPECT_EQ(m.reason, s.refuse);
    }
    // The count begins at 1 here, which shows that the five strangers above were not counted.
    for (int i = 1; i <= 7; ++i) {
        const Message m = refused(link::Encode(h.Hello(wrong)));
        EXPECT_EQ(m.type, Type::Refuse);
        EXPECT_EQ(m.reason, link::RefuseReason::WrongCode);
        // The line keeps what the partner needs beside the count.
        EXPECT_EQ(LinkLastSaid(), "127.0.0.1 28110  code " + h.code + "  " + std::to_string(i) +
                                      (i == 1 ? " code wrong" : " codes wrong"));
    }
    RawPeer friendly = h.Call();
    ASSERT_NO_FATAL_FAILURE(h.JoinedAndPlaced(friendly));
    EXPECT_TRUE(LinkGameOn());
}

}  // namespace
}  // namespace korvo::test
