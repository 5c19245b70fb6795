// Fleet catalogue, start-up and its failures, Ctrl-Break, program end.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>

#include "core/game.h"
#include "tests/fake_host.h"
#include "tests/support.h"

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
    Game g(10);
    std::vector<uint8_t> before = g->Screen();
    g->CtrlBreak();
    g->RunUntilIdle();
    EXPECT_FALSE(g->Ended());
    EXPECT_EQ(g->Screen(), before);
    // While the hook is in, Ctrl-C at the terminal does not stop the program.
    std::raise(SIGINT);
    EXPECT_EQ(BiosBreakFlag() & 0x80, 0);
    g->CloseWindow();
    EXPECT_EQ(g->RunUntilIdle(), Headless::Stop::Ended);
    EXPECT_EQ(g->ExitCode(), 0);
    struct sigaction now {};
    sigaction(SIGINT, nullptr, &now);
    EXPECT_EQ(now.sa_handler, SIG_DFL) << "the previous handler is back after Exit";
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
