// Fleet catalogue, start-up and its failures, Ctrl-Break, program end.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>

#include "core/game.h"
#include "input/input.h"
#include "platform/mouse.h"
#include "tests/fake_host.h"
#include "tests/support.h"
#include "testsupport/checks.h"
#include "testsupport/player.h"

namespace korvo::test {
namespace {

TEST(FleetTable, ListsEveryBoardSizeAndNothingElse) {
    FakeHost host;
    InitShapeCatalogue();
    InitFleetTable();
    struct Row {
        int size, ships, squares;
    };
    const Row rows[] = {{5, 2, 3},   {6, 3, 6},   {7, 4, 10},  {8, 4, 10},  {9, 5, 13},  {10, 5, 13},
                        {11, 5, 16}, {12, 6, 23}, {13, 6, 26}, {14, 7, 31}, {15, 7, 31}, {16, 7, 32},
                        {17, 7, 34}, {18, 7, 34}, {19, 7, 36}, {20, 8, 45}};
    for (const Row& r : rows) {
        int ships = 0, squares = 0;
        for (int i = 1; i <= 8 && GameState.FleetTable[r.size][i]; ++i) {
            ++ships;
            const ShipShape& s = GameState.ShapeCatalogue[GameState.FleetTable[r.size][i]];
            for (int y = 1; y <= s.Height; ++y)
                for (int x = 1; x <= s.Width; ++x) squares += s.Cells[y][x];
            if (i > 1) {
                EXPECT_EQ(GameState.FleetTable[r.size][i], GameState.FleetTable[r.size][i - 1] + 1);
            }
        }
        EXPECT_EQ(ships, r.ships) << "size " << r.size;
        EXPECT_EQ(squares, r.squares) << "size " << r.size;
    }
    EXPECT_EQ(GameState.FleetTable[5][3], 0);
    EXPECT_EQ(GameState.FleetTable[20][8], 15);
    EXPECT_EQ(GameState.FleetTable[11][1], 2);
    for (int size = 0; size <= 20; ++size)
        for (int i = 0; i <= 8; ++i)
            if (size < 5 || i == 0) {
                EXPECT_EQ(GameState.FleetTable[size][i], 0);
            }
}

TEST(ShapeCatalogue, CanonicalShapesComeBackAfterChanges) {
    FakeHost host;
    InitShapeCatalogue();
    ShipShape& s14 = GameState.ShapeCatalogue[14];
    s14.Width = 2;
    s14.Cells[3][2] = 0;
    s14.Cells[1][1] = 0;
    InitShapeCatalogue();
    EXPECT_EQ(s14.Width, 3);
    EXPECT_EQ(s14.Height, 3);
    const uint8_t rows[3][3] = {{1, 1, 1}, {1, 1, 1}, {0, 1, 0}};
    for (int r = 1; r <= 3; ++r)
        for (int c = 1; c <= 3; ++c) EXPECT_EQ(s14.Cells[r][c], rows[r - 1][c - 1]);
}

TEST(ColumnLetters, SkipQ) {
    EXPECT_EQ(std::string(ColumnLetters + 1), "ABCDEFGHIJKLMNOPRSTU");
    EXPECT_EQ(ColumnLetters[16], 'P');
    EXPECT_EQ(ColumnLetters[17], 'R');
}

TEST(ProgramDir, EverythingUpToTheLastSeparator) {
    const std::pair<const char*, const char*> cases[] = {
        {"/usr/games/korvo", "/usr/games/"}, {"korvo", ""}, {"/korvo", "/"}, {"", ""}, {"a/b/", "a/b/"},
    };
    for (auto [path, dir] : cases) EXPECT_EQ(ProgramDirFrom(path), dir) << path;
}

struct FailureCase {
    const char* name;
    Headless::Options options;
    const char* starts;  // the console text begins with this
};

TEST(StartUp, FailuresReportAndExitWithOneLeavingNothingBehind) {
    Headless::Options noDisplay, noDriver, noFont;
    noDisplay.display = false;
    noDriver.failDriver = true;
    noFont.failFont = true;
    const FailureCase cases[] = {
        {"no display", noDisplay, "Graphics error:"},
        {"driver", noDriver, "\nEGA-VGA: "},
        {"font", noFont, "\nSmall font: "},
    };
    for (const FailureCase& c : cases) {
        TempDir dir;
        Headless::Options o = c.options;
        o.dir = dir.path;
        Headless h(o);
        EXPECT_EQ(h.Start(), Headless::Stop::Ended) << c.name;
        EXPECT_EQ(h.ExitCode(), 1) << c.name;
        std::string text = h.ConsoleText();
        EXPECT_EQ(text.rfind(c.starts, 0), 0u) << c.name << ": " << text;
        EXPECT_EQ(text.back(), '\n');
        EXPECT_GT(text.size(), std::string(c.starts).size() + 2) << "a message follows";
        EXPECT_TRUE(std::filesystem::is_empty(dir.path)) << c.name;
    }
    Headless::Options o = noDisplay;
    TempDir dir;
    o.dir = dir.path;
    Headless h(o);
    h.Start();
    EXPECT_NE(h.ConsoleText().find("no display"), std::string::npos) << "the cause is named";
    EXPECT_NE(h.ConsoleText().find('\a'), std::string::npos);
}

TEST(StartUp, BreakHookIsGoneWhenStartUpFails) {
    struct sigaction before {};
    sigaction(SIGINT, nullptr, &before);
    TempDir dir;
    Headless::Options o;
    o.dir = dir.path;
    o.display = false;
    Headless h(o);
    h.Start();
    struct sigaction after {};
    sigaction(SIGINT, nullptr, &after);
    EXPECT_EQ(before.sa_handler, after.sa_handler);
}

TEST(CtrlBreak, ChangesNothingAndTheTerminalSignalIsHeldOff) {
    // The game program claims Ctrl-C at the terminal as its Ctrl-Break.
    ClaimTerminalBreak(true);
    Game g(10);
    std::vector<uint8_t> before = g->Screen();
    g->CtrlBreak();
    g->RunUntilIdle();
    EXPECT_FALSE(g->Ended());
    EXPECT_EQ(g->Screen(), before);
    // While the hook is in, Ctrl-C at the terminal does not stop the
    // program: the signal becomes the keyboard's break, handled by the
    // game's own handler at its next poll (which clears bit 7 and the
    // bits with it).
    BiosBreakFlag() = 0xFF;
    std::raise(SIGINT);
    EXPECT_EQ(BiosBreakFlag(), 0xFF) << "nothing of the game runs inside the signal handler";
    g->RunUntilIdle();
    EXPECT_EQ(BiosBreakFlag(), 0x0E);
    EXPECT_FALSE(g->Ended());
    g->CloseWindow();
    EXPECT_EQ(g->RunUntilIdle(), Headless::Stop::Ended);
    EXPECT_EQ(g->ExitCode(), 0);
    struct sigaction now {};
    sigaction(SIGINT, nullptr, &now);
    EXPECT_EQ(now.sa_handler, SIG_DFL) << "the previous handler is back after Exit";
    ClaimTerminalBreak(false);
}

TEST(CtrlBreak, ToolsAndTestsKeepCtrlCForThemselves) {
    // Without the game program's claim the game's hook leaves SIGINT alone.
    Game g(10);
    struct sigaction now {};
    sigaction(SIGINT, nullptr, &now);
    EXPECT_EQ(now.sa_handler, SIG_DFL);
    EXPECT_TRUE(GameState.BreakHookInstalled);
}

// A host hands over the close button and Ctrl-Break from inside its own
// event handling; the game's code runs only later, on the game's own path.
TEST(ProgramEnd, CloseAndBreakRunAtTheGamesNextQueryNotInsideTheHost) {
    struct Case {
        const char* path;
        void (*query)();
    };
    static int closes, breaks;
    const Case cases[] = {
        {"KeyWaiting", [] { (void)KeyWaiting(); }},
        {"MousePress", [] { (void)MousePress(); }},
        {"Delay", [] { Delay(1); }},
        {"ReadRawKey", [] {
             PushKeystroke('k', 0);
             (void)ReadRawKey();
         }},
    };
    for (const Case& c : cases) {
        FakeHost host;
        MouseInit();
        closes = breaks = 0;
        SetCloseHook([] { ++closes; });
        SetIntVec(kBreakVector, [] { ++breaks; });
        RequestClose();
        RequestClose();
        RaiseCtrlBreak();
        EXPECT_EQ(closes + breaks, 0) << c.path << ": nothing runs inside the host's call";
        c.query();
        EXPECT_EQ(closes, 1) << c.path;
        EXPECT_EQ(breaks, 1) << c.path;
        c.query();
        EXPECT_EQ(closes, 1) << c.path << ": once";
        SetCloseHook(nullptr);
    }
}

// The close button pressed while the game waits out a Delay (here the key
// click of the Enter that fires): the program ends when that Delay is over,
// through Exit, before the shot's cue and the computer's turn.
TEST(ProgramEnd, ClosingTheWindowDuringADelayEndsAfterIt) {
    Game g(10, true);
    PlaceFleetByKeys(*g);
    g->ClearSpeakerLog();
    const uint64_t t0 = g->NowMs();
    g->Keys("A1\r");
    g->CloseWindow();  // delivered during the next Delay after a poll
    EXPECT_EQ(g->RunUntilIdle(), Headless::Stop::Ended);
    EXPECT_EQ(g->ExitCode(), 0);
    const auto& log = g->SpeakerLog();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back().hz, 0u) << "the speaker is silenced at the end";
    EXPECT_LT(g->NowMs() - t0, 50u) << "no cue and no computer's turn after the close";
}

TEST(ProgramEnd, ClosingTheWindowExitsWithZeroAndSavesNothing) {
    Game g(12, false);
    std::vector<uint8_t> settings = g.Settings();
    g->CloseWindow();
    EXPECT_EQ(g->RunUntilIdle(), Headless::Stop::Ended);
    EXPECT_EQ(g->ExitCode(), 0);
    EXPECT_EQ(g.Settings(), settings);
}

}  // namespace
}  // namespace korvo::test

namespace korvo::test {
namespace {

// The colour the status text shows now: any bar pixel that is not white.
int TextColour(const Headless& h) {
    for (int y = 300; y <= 330; ++y)
        for (int x = 2; x <= 637; ++x)
            if (h.Pixel(x, y) != 15) return h.Pixel(x, y);
    return -1;
}

// Makes the next hit on the computer's fleet the winning one and fires it.
void WinWithTheNextShot(Headless& h, bool mouse) {
    GameState.TotalShipCells = uint8_t(GameState.PlayerHits + 1);
    for (int c = 1; c <= GameState.BoardSize; ++c)
        for (int r = 1; r <= GameState.BoardSize; ++r)
            if (GameState.EnemyGrid[c][r]) {
                FireAt(h, c, r, mouse);
                return;
            }
}

std::vector<SpeakerEvent> Tones(const Headless& h, unsigned hz, uint64_t fromUs) {
    std::vector<SpeakerEvent> out;
    for (const SpeakerEvent& e : h.SpeakerLog())
        if (e.hz == hz && e.tUs >= fromUs) out.push_back(e);
    return out;
}

TEST(AnnounceWinner, FlashesBlackGreysInItsRhythmUntilAKeyThenWaitsForASecond) {
    Game g(5, /*sound*/ true);
    PlaceFleet(*g);
    uint64_t start = g->NowMs() * 1000;
    WinWithTheNextShot(*g, false);
    ASSERT_EQ(GameState.StatusText, "You Win !");
    g->RunFor(3000);
    // Each cycle of four colours ends with the 100 Hz beep: 880 ms + 20 ms.
    std::vector<SpeakerEvent> beeps = Tones(*g, 100, start + 1000000);
    ASSERT_GE(beeps.size(), 2u);
    EXPECT_EQ(beeps[1].tUs - beeps[0].tUs, 900000u);
    // From the end of a beep: black, dark grey, light grey for 240 ms each,
    // dark grey for 160 ms. Sampled in the middle of every 40 ms wait.
    uint64_t cycle = beeps.back().tUs + 20000;
    while (cycle <= g->NowMs() * 1000) cycle += 900000;
    g->RunFor((cycle - g->NowMs() * 1000) / 1000 + 20);
    const int expected[22] = {0, 0, 0, 0, 0, 0, 8, 8, 8, 8, 8, 8, 7, 7, 7, 7, 7, 7, 8, 8, 8, 8};
    for (int step = 0; step < 22; ++step) {
        EXPECT_EQ(TextColour(*g), expected[step]) << "wait " << step;
        g->RunFor(40);
    }
    // A key stops the flashing within one wait; the text stays black.
    g->ExtKey(Scan::Right);
    g->RunFor(45);
    uint64_t stopped = g->NowMs();
    EXPECT_EQ(TextColour(*g), 0);
    EXPECT_EQ(g->RunUntilIdle(), Headless::Stop::Idle) << "waits for the second key";
    EXPECT_EQ(TextColour(*g), 0);
    EXPECT_TRUE(Tones(*g, 100, stopped * 1000 + 50000).empty()) << "no more beeps";
    // The second key, an extended one too, starts the next game and nothing
    // of either key reaches it.
    g->ExtKey(Scan::Down);
    g->RunUntilIdle();
    EXPECT_EQ(CurrentPhase(*g), Phase::Placement);
    EXPECT_EQ(KeystrokesWaiting(), 0);
    uint64_t placed = g->NowMs() * 1000;
    g->RunFor(500);
    EXPECT_TRUE(Tones(*g, 1000, placed).empty()) << "no key of the announcement was read by the next game";
    EXPECT_EQ(SquareState(*g, 1, 1, 1), 9) << "the new game's first ship stands at (1, 1)";
}

TEST(AnnounceWinner, HeldButtonKeepsTheTextStillUntilReleased) {
    Game g(5, /*sound*/ false);
    PlaceFleet(*g);
    GameState.TotalShipCells = uint8_t(GameState.PlayerHits + 1);
    int c = 0, r = 0;
    for (int x = 1; x <= 5 && !c; ++x)
        for (int y = 1; y <= 5 && !c; ++y)
            if (GameState.EnemyGrid[x][y]) c = x, r = y;
    // The winning shot typed, and the button pressed while the hit sounds.
    g->Keys(std::string(1, ColumnLetters[c]) + std::to_string(r) + "\r");
    g->MouseDown();
    g->RunFor(3000);
    EXPECT_EQ(GameState.StatusText, "You Win !");
    EXPECT_EQ(TextColour(*g), 0) << "no flashing while the button is down";
    g->RunFor(1000);
    EXPECT_EQ(TextColour(*g), 0);
    g->MouseUp();
    g->RunFor(300);  // 240 ms of black, then dark grey
    EXPECT_EQ(TextColour(*g), 8) << "the flashing starts once the button is up";
    // A click ends the flashing, another click starts the next game.
    g->MouseDown();
    g->RunFor(100);
    g->MouseUp();
    EXPECT_EQ(g->RunUntilIdle(), Headless::Stop::Idle);
    EXPECT_EQ(TextColour(*g), 0);
    g->Click(320, 250);
    g->RunUntilIdle();
    EXPECT_EQ(CurrentPhase(*g), Phase::Placement);
}

TEST(GameLoop, NewDuringPlacementStillHidesTheComputersFleetAndAnnouncesNothing) {
    Game g(10, /*sound*/ true);
    EXPECT_EQ(GameState.TotalShipCells, 0) << "no computer's fleet before the first game's placement";
    g->Key(kEnter);  // the first ship dropped at (1, 1)
    g->RunUntilIdle();
    g->ClearSpeakerLog();
    g->ExtKey(Scan::F1);
    g->RunUntilIdle();
    EXPECT_EQ(CurrentPhase(*g), Phase::Placement);
    EXPECT_EQ(GameState.TotalShipCells, 13) << "the computer's placement ran for the abandoned game";
    EXPECT_TRUE(CheckEnemyGrid().empty());
    EXPECT_EQ(GameState.PlayerHits, 0);
    EXPECT_EQ(CountBoard(*g, 1).ship, 1) << "a fresh board with only the new first ship";
    // The beeps in order: the command, the computer's notice, the new prompt.
    std::vector<unsigned> beeps;
    for (const SpeakerEvent& e : g->SpeakerLog())
        if (e.hz == 300 || e.hz == 100) beeps.push_back(e.hz);
    EXPECT_EQ(beeps, (std::vector<unsigned>{300, 100, 100}));
}

// A host whose waits wake late, as on a busy machine.
struct LateHost : FakeHost {
    uint64_t lateUs = 0;
    void WaitUntil(uint64_t deadlineUs) override { FakeHost::WaitUntil(deadlineUs + lateUs); }
};

// Beep(1000, 5) then Beep(50, 10): the speaker's changes keep their times
// when the waits wake late, up to what the sound devices' lead absorbs; a
// wait for the player in between (the host idled) starts the clock anew.
TEST(SpeakerTimes, LateWakesAreMadeUpBetweenWaitsButNotAcrossAnIdle) {
    struct Case {
        const char* what;
        uint64_t lateUs;
        bool idleBetween;
        uint64_t toneUs[2];  // how long each tone is stamped to last
    };
    const Case cases[] = {
        {"on time", 0, false, {5000, 10000}},
        {"10 ms late", 10000, false, {5000, 10000}},
        {"30 ms late", 30000, false, {5000, 10000}},
        {"50 ms late: beyond the lead, from the clock", 50000, false, {55000, 60000}},
        {"30 ms late, the player waited for", 30000, true, {35000, 10000}},
    };
    for (const Case& c : cases) {
        LateHost host;
        host.lateUs = c.lateUs;
        Sound(1000);
        Delay(5);
        if (c.idleBetween)
            for (int i = 0; i < 40; ++i) KeyWaiting();
        Sound(50);
        Delay(10);
        NoSound();
        ASSERT_EQ(host.speaker.size(), 3u) << c.what;
        EXPECT_EQ(host.speaker[1].tUs - host.speaker[0].tUs, c.toneUs[0]) << c.what;
        EXPECT_EQ(host.speaker[2].tUs - host.speaker[1].tUs, c.toneUs[1]) << c.what;
        if (c.idleBetween) EXPECT_GT(host.idles, 0) << c.what;
    }
}

TEST(RunError, ReportsItsNumberAndEndsWithIt) {
    FakeHost host;
    try {
        RunError(203);
        FAIL() << "RunError returned";
    } catch (const ProgramEnd& end) {
        EXPECT_EQ(end.code, 203);
    }
    EXPECT_EQ(host.console, "Runtime error 203\n");
}

TEST(HeapBlocks, GivingBackABlockNeverHandedOutStopsATestRunButNotTheGame) {
    FakeHost host;
    static char notABlock[16];
    void* const held = GetMem(16);
    FreeMem(held, 16);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(FreeMem(notABlock, 16), "never handed out");
    EXPECT_DEATH(FreeMem(held, 16), "given back already");
    // The game people play passes over it.
    StrictBlocks(false);
    FreeMem(notABlock, 16);
    StrictBlocks(true);
}

TEST(ProgramEnd, ARunEndedInTheInfoWindowLeavesNothingToTheNextRun) {
    {
        Game g(10, true);
        g->ExtKey(Scan::F4);
        g->RunUntilIdle();
        ASSERT_EQ(CurrentPhase(*g), Phase::InfoWindow);
    }  // ends with the window open: the program's blocks go back
    Game g(10, true);
    EXPECT_EQ(CurrentPhase(*g), Phase::Placement);
    // Exit gives back what it holds: the old run's window block is not among it.
    g->ExtKey(Scan::F5);
    EXPECT_EQ(g->RunUntilIdle(), Headless::Stop::Ended);
    EXPECT_EQ(g->ExitCode(), 0);
}

}  // namespace
}  // namespace korvo::test

namespace korvo::test {
namespace {

// Found by the fuzzer: a button held on the menu band between two items,
// sound off, restarts the shot entry again and again without ever waiting;
// the test host must still hand control back and deliver the release.
TEST(HeldMenuPress, BetweenItemsWithSoundOffStillLetsGo) {
    Game g(10, /*sound*/ false);
    PlaceFleet(*g);
    g->MouseMove(90, 25);
    g->MouseDown();
    EXPECT_EQ(g->RunUntilIdle(), Headless::Stop::Idle);
    EXPECT_EQ(GameState.StatusText, "Zadaj suradnice: ");
    g->MouseUp();
    g->Keys("A1\r");
    g->RunUntilIdle(10000);
    EXPECT_FALSE(g->Ended());
    EXPECT_EQ(CountBoard(*g, 2).known(), 1) << "the entry works again after the release";
}

}  // namespace
}  // namespace korvo::test
