// Whole games on the headless host, every board size, with the game's rules
// checked from the screen after every turn.
#include <gtest/gtest.h>

#include "tests/support.h"
#include "testsupport/checks.h"
#include "testsupport/player.h"

namespace korvo::test {
namespace {

// Each broken rule becomes a failure of its own and an empty list passes. ADD_FAILURE doesn't stop
// the test, so the game plays on and later turns are still checked.
void ExpectNoBrokenRules(const std::vector<std::string>& broken, const std::string& when) {
    for (const std::string& b : broken) ADD_FAILURE() << when << ": " << b;
}

// The Info window and the radar sweep put back every pixel they covered
// (the radar's status message aside).
void ExpectWindowsLeaveNoTrace(Headless& h) {
    std::vector<uint8_t> before = h.Screen();
    h.ExtKey(Scan::F4);
    h.Key(kEnter);
    h.Key(kEnter);
    h.RunUntilIdle();
    EXPECT_EQ(h.Screen(), before) << "after the Info window";
    h.ExtKey(Scan::F6);
    h.Keys(" koblixe");
    h.RunUntilIdle();
    std::vector<uint8_t> after = h.Screen();
    // Rows from 300 down hold the status line, which the sweep does change, so the comparison
    // stops at row 299.
    for (int y = 0; y < 300; ++y)
        for (int x = 0; x < 640; ++x)
            if (after[y * 640 + x] != before[y * 640 + x]) {
                // One differing pixel is enough; returning here keeps a bad sweep from reporting
                // thousands.
                ADD_FAILURE() << "the radar sweep left (" << x << ", " << y << ") changed";
                return;
            }
    EXPECT_EQ(GameState.StatusText, "Zadaj suradnice:  ") << "the sweep adds one blank to the entry";
    // Takes back the blank the sweep added, so the player goes on with the entry as it was.
    h.Key(kBackspace);
    h.RunUntilIdle();
}

struct E2ECase {
    int size;
    PlacementStyle style;
    bool mouseShots;
    Aim aim;
};

class WholeGame : public ::testing::TestWithParam<E2ECase> {};

TEST_P(WholeGame, PlaysToTheEndAndStartsTheNext) {
    const E2ECase& p = GetParam();
    Game g(p.size, /*sound*/ p.size % 3 == 0);
    ASSERT_EQ(GameState.BoardSize, p.size);
    PlaceFleet(*g, p.style);
    ASSERT_EQ(CurrentPhase(*g), Phase::ShotEntry);
    ExpectNoBrokenRules(CheckBattle(*g), "after placement");

    int turns = 0;
    int shots = PlayToEnd(*g, p.mouseShots, p.aim, [&] {
        ++turns;
        if (turns == 3 && CurrentPhase(*g) == Phase::ShotEntry) ExpectWindowsLeaveNoTrace(*g);
        if (CurrentPhase(*g) == Phase::ShotEntry || CurrentPhase(*g) == Phase::Announcement)
            ExpectNoBrokenRules(CheckBattle(*g), "turn " + std::to_string(turns));
    });
    // Holds as long as no square is shot at twice: a board of 5 allows at most 25 shots.
    EXPECT_LE(shots, p.size * p.size);
    // The winner's text flashes until a key; it is decided by the counts.
    g->RunFor(2000);
    ASSERT_EQ(CurrentPhase(*g), Phase::Announcement);
    const char* winner = p.aim == Aim::Ships ? "You Win !" : "Computer Wins !";
    // A sweep can end with either side winning, so the text is checked just for the two aims that
    // fix the winner.
    if (p.aim != Aim::Sweep) {
        EXPECT_EQ(GameState.StatusText, winner);
    }
    ExpectNoBrokenRules(CheckBattle(*g), "at the end");

    // First key stops the flashing, the second starts the next game.
    g->Key(kEnter);
    g->RunFor(100);
    EXPECT_EQ(CurrentPhase(*g), Phase::Announcement);
    g->ExtKey(Scan::Right);
    g->RunUntilIdle();
    EXPECT_EQ(CurrentPhase(*g), Phase::Placement);
    BoardCounts right = CountBoard(*g, 2);
    EXPECT_EQ(right.open, p.size * p.size) << "a fresh computer's board";
    EXPECT_EQ(GameState.PlayerHits, 0);

    g->ExtKey(Scan::F5);
    EXPECT_EQ(g->RunUntilIdle(), Headless::Stop::Ended);
    EXPECT_EQ(g->ExitCode(), 0);
}

std::vector<E2ECase> AllSizes() {
    std::vector<E2ECase> cases;
    // The remainders mix the options without running each combination. Size 10 gives mouse
    // placement (10 % 2 = 0), no turns (10 % 4 = 2), no refusals (10 % 3 = 1), aim at ships and
    // mouse shots (10 % 5 = 0).
    for (int size = 5; size <= 20; ++size) {
        PlacementStyle style;
        style.mouse = size % 2 == 0;
        style.turns = size % 4 < 2;
        style.refusals = size % 3 != 1;
        Aim aim = size % 3 == 0 ? Aim::Water : size % 3 == 1 ? Aim::Ships : Aim::Sweep;
        cases.push_back({size, style, size % 5 < 2, aim});
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(EverySize, WholeGame, ::testing::ValuesIn(AllSizes()),
                         [](const auto& info) { return "size" + std::to_string(info.param.size); });

}  // namespace
}  // namespace korvo::test
