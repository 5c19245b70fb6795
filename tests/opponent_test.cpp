// The choice of opponent (F7) and the strong opponent's play: fair, sure to
// finish, and the original's games untouched when nothing was chosen.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "battle/battle.h"
#include "battle/strong.h"
#include "core/game.h"
#include "input/input.h"
#include "menu/menu.h"
#include "placement/placement.h"
#include "platform/graph.h"
#include "platform/mouse.h"
#include "platform/options.h"
#include "scores/scores.h"
#include "screen/screen.h"
#include "tests/fake_host.h"
#include "tests/support.h"
#include "testsupport/checks.h"
#include "testsupport/player.h"

namespace korvo::test {
namespace {

// The prompt names the choice that holds; the answer starts empty.
std::string OpponentPrompt(const char* now) {
    return std::string("Opponent (now ") + now + ")  1 Original 2 Strong 3 Easy : ";
}
const uint8_t kEasy = OpponentIndex("easy");

// ---- the computer's games, called straight on a bare machine ----

// The player's board with a fleet on it, where `fleet` has its ship squares.
struct Sea {
    FakeHost host;
    explicit Sea(int size) {
        InitFleetTable();
        InitShapeCatalogue();
        GameState.SoundOn = false;
        GameState.BoardSize = uint8_t(size);
        PowerOn(0);
    }
    // The machine as switched on at this time of day.
    void PowerOn(uint32_t hundredths) {
        host.now = 0;
        host.startHundredths = hundredths;
        PlatformReset(&host);
        InitGraph(EGA, EGAHi, "");
        MouseInit();
    }
    // The computer's own placement, at this time of day, as the player's fleet.
    std::vector<std::vector<int>> OwnFleet(uint32_t hundredths) {
        PowerOn(hundredths);
        InitShapeCatalogue();
        HideComputerFleet();
        const int n = GameState.BoardSize;
        std::vector<std::vector<int>> f(n + 2, std::vector<int>(n + 2, 0));
        for (int c = 1; c <= n; ++c)
            for (int r = 1; r <= n; ++r) f[c][r] = GameState.EnemyGrid[c][r] != 0;
        return f;
    }
    // Plays the computer against `fleet` from this time of day, at most
    // `limit` shots: the squares it fired at, each checked to be open then.
    std::vector<CellPos> Play(const std::vector<std::vector<int>>& fleet, uint8_t opponent, uint32_t hundredths,
                              int limit = 1000) {
        const int n = GameState.BoardSize;
        GameState.PlayerHits = GameState.ComputerHits = 0;
        for (int s = 1; s <= 9; ++s) GameState.HitMemory[s].Column = 0;
        GameState.Opponent = opponent;
        PowerOn(hundredths);
        BuildScreen();
        int ships = 0;
        for (int c = 1; c <= n; ++c)
            for (int r = 1; r <= n; ++r)
                if (fleet[c][r]) PaintCell(1, c, r, ShipColour), ++ships;
        GameState.TotalShipCells = uint8_t(ships);
        std::vector<CellPos> shots;
        while (GameState.ComputerHits < ships && int(shots.size()) < std::min(limit, n * n)) {
            // Which squares were open, read before the computer looks.
            std::vector<std::vector<int>> open(n + 2, std::vector<int>(n + 2, 0));
            for (int c = 1; c <= n; ++c)
                for (int r = 1; r <= n; ++r) {
                    const int s = CellState(1, c, r);
                    open[c][r] = s == WaterColour || s == ShipColour;
                }
            ComputerShot();
            const CellPos t = GameState.WorkCell;
            EXPECT_TRUE(t.Column >= 1 && t.Column <= n && t.Row >= 1 && t.Row <= n && open[t.Column][t.Row])
                << "shot " << shots.size() + 1 << " at (" << int(t.Column) << ", " << int(t.Row) << ")";
            shots.push_back(t);
            host.speaker.clear();
        }
        return shots;
    }
};

TEST(StrongOpponent, FiresOnlyAtOpenSquaresAndSinksEveryFleet) {
    for (int size : {5, 6, 8, 10, 13, 17, 20}) {
        Sea sea(size);
        for (uint32_t t : {100u, 3000000u}) {
            SCOPED_TRACE("size " + std::to_string(size) + ", time " + std::to_string(t));
            const auto fleet = sea.OwnFleet(t);
            sea.Play(fleet, StrongOpponent, t + 7);
            EXPECT_EQ(GameState.ComputerHits, GameState.TotalShipCells) << "the whole fleet sunk";
        }
    }
}

// The same game against two fleets that agree on every square it fired at:
// the same shots, and the same next shot. It cannot tell water from a ship
// it has not hit.
TEST(StrongOpponent, NeverPeeks) {
    for (int size : {7, 12, 20}) {
        SCOPED_TRACE("size " + std::to_string(size));
        Sea sea(size);
        const int n = size;
        const auto a = sea.OwnFleet(4242);
        // The first turns, while a ship is left untouched.
        const auto shotsA = sea.Play(a, StrongOpponent, 99, n);
        std::vector<std::vector<int>> fired(n + 2, std::vector<int>(n + 2, 0));
        for (CellPos s : shotsA) fired[s.Column][s.Row] = 1;
        // Moves one untouched ship of A onto squares not fired at: fleet B.
        std::vector<std::vector<int>> b;
        for (int c = 1; c <= n && b.empty(); ++c)
            for (int r = 1; r <= n && b.empty(); ++r) {
                if (!a[c][r]) continue;
                // The ship through (c, r), by its side neighbours.
                std::vector<CellPos> ship{{uint8_t(c), uint8_t(r)}};
                std::vector<std::vector<int>> in(n + 2, std::vector<int>(n + 2, 0));
                in[c][r] = 1;
                for (size_t i = 0; i < ship.size(); ++i)
                    for (auto [dc, dr] : {std::pair{-1, 0}, {1, 0}, {0, -1}, {0, 1}}) {
                        const int x = ship[i].Column + dc, y = ship[i].Row + dr;
                        if (a[x][y] && !in[x][y]) in[x][y] = 1, ship.push_back({uint8_t(x), uint8_t(y)});
                    }
                bool touched = false;
                for (CellPos s : ship) touched = touched || fired[s.Column][s.Row];
                if (touched) continue;
                // Without it, find a shift that lands it on unfired water clear of the rest.
                auto rest = a;
                for (CellPos s : ship) rest[s.Column][s.Row] = 0;
                for (int dx = -n; dx <= n && b.empty(); ++dx)
                    for (int dy = -n; dy <= n && b.empty(); ++dy) {
                        if (!dx && !dy) continue;
                        bool ok = true;
                        for (CellPos s : ship) {
                            const int x = s.Column + dx, y = s.Row + dy;
                            if (x < 1 || y < 1 || x > n || y > n || fired[x][y]) {
                                ok = false;
                                break;
                            }
                            for (int i = -1; i <= 1; ++i)
                                for (int j = -1; j <= 1; ++j)
                                    if (x + i >= 0 && y + j >= 0 && rest[x + i][y + j]) ok = false;
                        }
                        if (!ok) continue;
                        b = rest;
                        for (CellPos s : ship) b[s.Column + dx][s.Row + dy] = 1;
                    }
            }
        ASSERT_FALSE(b.empty()) << "no ship could be moved";
        ASSERT_NE(a, b);
        const auto shotsB = sea.Play(b, StrongOpponent, 99, n);
        ASSERT_EQ(shotsA.size(), shotsB.size());
        for (size_t i = 0; i < shotsA.size(); ++i) {
            EXPECT_EQ(shotsA[i].Column, shotsB[i].Column) << "shot " << i + 1;
            EXPECT_EQ(shotsA[i].Row, shotsB[i].Row) << "shot " << i + 1;
        }
    }
}

// The same view and seed give the same square; a new seed may not.
TEST(StrongOpponent, ReplaysFromItsSeed) {
    Sea sea(10);
    SeaView view;
    view.Size = 10;
    view.Fleet = &GameState.FleetTable[10][1];
    view.Square[5][5] = SeaHit;
    view.Square[4][5] = SeaMiss;
    const SeaTarget a = StrongChoice(view, 1234), b = StrongChoice(view, 1234);
    EXPECT_EQ(a.Column, b.Column);
    EXPECT_EQ(a.Row, b.Row);
    // A lone hit: the next shot is beside it, on a side.
    EXPECT_EQ(std::abs(a.Column - 5) + std::abs(a.Row - 5), 1);
}

// With nothing chosen the computer plays the original's chase and search,
// shot for shot: these are the squares it has always fired at from these
// times of day against the computer's own kind of fleet.
TEST(OriginalOpponent, UnchangedShotForShot) {
    struct Case {
        int size;
        uint32_t time;
        uint64_t hash;
        size_t shots;
    };
    const Case cases[] = {{5, 500, 11123401706414599633ull, 14},
                          {10, 12 * 360000, 10936277378577205125ull, 49},
                          {20, 7777777, 15073989360805260597ull, 181}};
    for (const Case& t : cases) {
        SCOPED_TRACE("size " + std::to_string(t.size));
        Sea sea(t.size);
        const auto fleet = sea.OwnFleet(t.time);
        // As a new game leaves it: nothing chosen.
        ResetGameState();
        InitFleetTable();
        InitShapeCatalogue();
        GameState.BoardSize = uint8_t(t.size);
        const auto shots = sea.Play(fleet, GameState.Opponent, t.time + 1);
        uint64_t h = 1469598103934665603ull;
        for (CellPos s : shots) h = (h ^ (s.Column * 32u + s.Row)) * 1099511628211ull;
        EXPECT_EQ(shots.size(), t.shots);
        EXPECT_EQ(h, t.hash) << std::hex << h;
    }
}

// The easy opponent fires at open squares only, sinks every fleet, and
// finishes what it hits as the original does: while a hit has an open square
// beside it, the shot goes beside a hit.
TEST(EasyOpponent, FinishesWhatItHitsAndSinksEveryFleet) {
    for (int size : {5, 7, 10, 14, 20}) {
        Sea sea(size);
        const int n = size;
        for (uint32_t t : {100u, 3000000u, 7654321u}) {
            SCOPED_TRACE("size " + std::to_string(size) + ", time " + std::to_string(t));
            const auto fleet = sea.OwnFleet(t);
            const auto shots = sea.Play(fleet, kEasy, t + 7);
            EXPECT_EQ(GameState.ComputerHits, GameState.TotalShipCells) << "the whole fleet sunk";
            // Replays the game: 0 open, 1 miss, 2 hit.
            std::vector<std::vector<int>> seen(n + 2, std::vector<int>(n + 2, 0));
            auto open = [&](int c, int r) { return c >= 1 && r >= 1 && c <= n && r <= n && !seen[c][r]; };
            const std::pair<int, int> sides[] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}};
            for (size_t i = 0; i < shots.size(); ++i) {
                bool chasing = false, besideHit = false;
                for (int c = 1; c <= n; ++c)
                    for (int r = 1; r <= n; ++r)
                        if (seen[c][r] == 2)
                            for (auto [dc, dr] : sides) {
                                chasing = chasing || open(c + dc, r + dr);
                                besideHit = besideHit || (c + dc == shots[i].Column && r + dr == shots[i].Row);
                            }
                if (chasing) EXPECT_TRUE(besideHit) << "shot " << i + 1 << " left a hit ship unfinished";
                seen[shots[i].Column][shots[i].Row] = fleet[shots[i].Column][shots[i].Row] ? 2 : 1;
            }
        }
    }
}

// Easy is easier: on the same fleets it needs more shots than the original,
// which looks for open water all round.
TEST(EasyOpponent, NeedsMoreShotsThanTheOriginal) {
    for (int size : {8, 15}) {
        SCOPED_TRACE("size " + std::to_string(size));
        Sea sea(size);
        size_t easy = 0, original = 0;
        for (uint32_t g = 0; g < 12; ++g) {
            const uint32_t t = 100 + g * 654321;
            const auto fleet = sea.OwnFleet(t);
            easy += sea.Play(fleet, kEasy, t + 7).size();
            original += sea.Play(fleet, OriginalOpponent, t + 7).size();
        }
        EXPECT_GT(easy, original);
    }
}

// ---- F7, as the player meets it ----

// A program's own folder with its settings (this size, sound off), for runs
// one after another.
Headless::Options InFolder(const TempDir& dir, uint8_t size) {
    WriteBytes(dir.File("Korvo.Cfg"), {size, 0});
    Headless::Options o;
    o.dir = dir.path;
    return o;
}

// The options store keeps its values for the process; each test starts clean.
class OpponentCommand : public ::testing::Test {
protected:
    void TearDown() override { SetOptionsDir(std::string()); }
};

TEST_F(OpponentCommand, EscLeavesNoTraceAndAnAnswerIsConfirmed) {
    Game g(10, true);
    for (int phase = 0; phase < 2; ++phase) {
        SCOPED_TRACE(phase ? "shot entry" : "placement");
        if (phase) PlaceFleetByKeys(*g);
        const Phase before = CurrentPhase(*g);
        const std::vector<uint8_t> screen = g->Screen();
        const std::string text = GameState.StatusText;
        const std::string stored = GetOption(OpponentOption, "none");

        g->ExtKey(Scan::F7);
        g->RunUntilIdle();
        EXPECT_TRUE(BarShows(*g, OpponentPrompt("Original")));
        g->Keys("4x2");  // only 1 to 3 answer
        g->RunUntilIdle();
        EXPECT_TRUE(BarShows(*g, OpponentPrompt("Original") + "2"));
        g->Keys("1");  // another digit changes the answer
        g->RunUntilIdle();
        EXPECT_TRUE(BarShows(*g, OpponentPrompt("Original") + "1"));
        g->Key(kEsc);
        g->RunUntilIdle();
        EXPECT_EQ(g->Screen(), screen) << "Esc: the screen as it was";
        EXPECT_EQ(GameState.StatusText, text);
        EXPECT_EQ(CurrentPhase(*g), before);
        EXPECT_EQ(GetOption(OpponentOption, "none"), stored) << "nothing stored";

        // The choice that holds, confirmed: the game goes on, and the Enter
        // neither drops the ship nor fires.
        g->ExtKey(Scan::F7);
        g->Keys("1\r");
        g->RunFor(500);
        EXPECT_TRUE(BarShows(*g, "Original plays, as before"));
        g->RunUntilIdle();
        EXPECT_EQ(g->Screen(), screen) << "Enter: the screen as it was";
        EXPECT_EQ(CurrentPhase(*g), before);
        EXPECT_EQ(GameState.Opponent, OriginalOpponent);
    }
}

// The way a person first tries it: F7, 2, Enter, in the shot entry after a
// shot: Strong is said, plays from a new game at once, and the game given
// up is in the scores as abandoned against the Original.
TEST_F(OpponentCommand, TwoAndEnterStartsANewGameAgainstStrong) {
    Game g(10, true);
    PlaceFleetByKeys(*g);
    FireAt(*g, 1, 1);
    g->ExtKey(Scan::F7);
    g->Keys("2\r");
    g->RunFor(500);
    EXPECT_TRUE(BarShows(*g, "Strong plays, from this new game on"));
    g->RunUntilIdle();
    EXPECT_EQ(CurrentPhase(*g), Phase::Placement) << "a new game";
    EXPECT_EQ(GameState.Opponent, StrongOpponent);
    EXPECT_EQ(GetOption(OpponentOption), "strong");
    const ScoreBook book = ReadScores(g.dir.File(ScoresFileName));
    ASSERT_EQ(book.Games.size(), 1u);
    EXPECT_EQ(book.Games[0].Result, GameResult::Abandoned);
    EXPECT_EQ(book.Games[0].Opponent, "Original");
    g->ExtKey(Scan::F7);
    g->RunUntilIdle();
    EXPECT_TRUE(BarShows(*g, OpponentPrompt("Strong")));
    g->Key(kEsc);
    // A whole game against it, to the computer's win, recorded as Strong's.
    PlaceFleetByKeys(*g);
    PlayToEnd(*g, false, Aim::Water);
    EXPECT_EQ(CurrentPhase(*g), Phase::Announcement);
    EXPECT_EQ(GameState.ComputerHits, GameState.TotalShipCells);
    const ScoreBook after = ReadScores(g.dir.File(ScoresFileName));
    ASSERT_EQ(after.Games.size(), 2u);
    EXPECT_EQ(after.Games[1].Opponent, "Strong");
    EXPECT_EQ(after.Games[1].Result, GameResult::Lost);
}

TEST_F(OpponentCommand, TheChoiceSurvivesARestartADamagedFileGivesTheOriginal) {
    TempDir dir;
    const Headless::Options o = InFolder(dir, 8);
    {
        Headless h(o);
        h.Start();
        h.ExtKey(Scan::F7);
        h.Keys("2\r");
        h.ExtKey(Scan::F5);
        ASSERT_EQ(h.RunUntilIdle(), Headless::Stop::Ended);
    }
    {
        Headless h(o);
        h.Start();
        EXPECT_EQ(GameState.Opponent, StrongOpponent) << "after a restart";
        h.ExtKey(Scan::F5);
        h.RunUntilIdle();
    }
    // Each word keeps its meaning (a file written before a new opponent came
    // reads as it did); in damaged options files, whatever they hold, the
    // original plays.
    auto text = [](const std::string& t) { return std::vector<uint8_t>(t.begin(), t.end()); };
    const struct {
        std::vector<uint8_t> bytes;
        uint8_t opponent;
    } files[] = {
        {text("opponent=original\n"), OriginalOpponent},
        {text("opponent=strong\n"), StrongOpponent},
        {text("opponent=easy\n"), kEasy},
        {text("name=Jana\nopponent=strong\n"), StrongOpponent},
        {text("opponent=Easy\n"), OriginalOpponent},
        {text("opponent=\n"), OriginalOpponent},
        {{0xFF, 0xFE, 0x00, 'o', 'p'}, OriginalOpponent},
        {{'o', 'p', 'p', 'o', 'n', 'e', 'n', 't', '=', 's', 't', 'r', 'o', 'n', 'g', 'e', 's', 't', '\n'},
         OriginalOpponent},
        {std::vector<uint8_t>(70000, 'x'), OriginalOpponent},
    };
    for (const auto& f : files) {
        SCOPED_TRACE(std::string(f.bytes.begin(), f.bytes.begin() + std::min<size_t>(f.bytes.size(), 30)));
        SetOptionsDir(std::string());
        WriteBytes(dir.File(OptionsFileName), f.bytes);
        Headless h(o);
        h.Start();
        EXPECT_EQ(GameState.Opponent, f.opponent);
        h.ExtKey(Scan::F7);
        h.RunUntilIdle();
        EXPECT_TRUE(BarShows(h, OpponentPrompt(Opponents[f.opponent].Label)));
        h.Key(kEsc);
        h.ExtKey(Scan::F5);
        h.RunUntilIdle();
    }
}

// Easy as a person chooses it: F7, 3, Enter starts a new game against it;
// whole games against it, one after another, each kept in the score file
// under its name, and the choice kept over a restart.
TEST_F(OpponentCommand, ThreeAndEnterPlaysWholeGamesAgainstEasy) {
    TempDir dir;
    const Headless::Options o = InFolder(dir, 5);
    {
        Headless h(o);
        h.Start();
        h.ExtKey(Scan::F7);
        h.Keys("3");
        h.RunUntilIdle();
        EXPECT_TRUE(BarShows(h, OpponentPrompt("Original") + "3"));
        h.Key(kEnter);
        h.RunFor(500);
        EXPECT_TRUE(BarShows(h, "Easy plays, from this new game on"));
        h.RunUntilIdle();
        EXPECT_EQ(CurrentPhase(h), Phase::Placement) << "a new game";
        EXPECT_EQ(GameState.Opponent, kEasy);
        for (int game = 0; game < 2; ++game) {
            SCOPED_TRACE("game " + std::to_string(game + 1));
            PlaceFleetByKeys(h);
            PlayToEnd(h, false, game ? Aim::Ships : Aim::Water);
            ASSERT_EQ(CurrentPhase(h), Phase::Announcement);
            EXPECT_EQ(game ? GameState.PlayerHits : GameState.ComputerHits, GameState.TotalShipCells);
            // A key stops the flashing, the next starts the next game.
            h.Key(kEnter);
            h.RunFor(100);
            h.Key(kEnter);
            h.RunUntilIdle();
            EXPECT_EQ(GameState.Opponent, kEasy);
        }
        h.ExtKey(Scan::F5);
        ASSERT_EQ(h.RunUntilIdle(), Headless::Stop::Ended);
    }
    const ScoreBook book = ReadScores(dir.File(ScoresFileName));
    ASSERT_EQ(book.Games.size(), 2u);
    for (const ScoreRecord& r : book.Games) EXPECT_EQ(r.Opponent, "Easy");
    EXPECT_EQ(book.Games[0].Result, GameResult::Lost);
    EXPECT_EQ(book.Games[1].Result, GameResult::Won);
    {
        Headless h(o);
        h.Start();
        EXPECT_EQ(GameState.Opponent, kEasy) << "after a restart";
        h.ExtKey(Scan::F7);
        h.RunUntilIdle();
        EXPECT_TRUE(BarShows(h, OpponentPrompt("Easy")));
        h.Key(kEsc);
        h.ExtKey(Scan::F5);
        h.RunUntilIdle();
    }
}

}  // namespace
}  // namespace korvo::test
