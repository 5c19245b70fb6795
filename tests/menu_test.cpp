// The menu: function keys, clicks on the menu bar, the keyboard menu, the
// board size dialog, the Info window and the Exit command.
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "menu/menu.h"
#include "platform/graph.h"
#include "tests/fake_host.h"
#include "tests/support.h"
#include "testsupport/checks.h"
#include "testsupport/player.h"

namespace korvo::test {
namespace {

// ---- reading the speaker and the screen ----

struct Tone {
    unsigned hz;
    uint64_t ms;
};

std::vector<Tone> Tones(const std::vector<SpeakerEvent>& log) {
    std::vector<Tone> out;
    for (size_t i = 0; i + 1 < log.size(); ++i)
        if (log[i].hz != 0) out.push_back({log[i].hz, (log[i + 1].tUs - log[i].tUs) / 1000});
    return out;
}

bool HasTone(const std::vector<Tone>& tones, unsigned hz, uint64_t ms) {
    for (const Tone& t : tones)
        if (t.hz == hz && t.ms == ms) return true;
    return false;
}

// Pixels of `colour` in a rectangle, both ends included.
int CountColour(const Headless& h, int x1, int y1, int x2, int y2, int colour) {
    int n = 0;
    for (int y = y1; y <= y2; ++y)
        for (int x = x1; x <= x2; ++x) n += h.Pixel(x, y) == colour;
    return n;
}

// Colour of the bar behind menu item i (away from its label).
int ItemBar(const Headless& h, int item) { return h.Pixel((item - 1) * 80 + 12, 17); }

// Drops the first ship (1 x 1 at every size up to 10) on (column, row).
void DropFirstShip(Headless& h, int column, int row) {
    for (int i = 1; i < column; ++i) h.ExtKey(Scan::Right);
    for (int i = 1; i < row; ++i) h.ExtKey(Scan::Down);
    h.Key(kEnter);
    h.RunUntilIdle();
}

// ---- the menu bar's click zones ----

enum class Cmd { None, New, Size, Sound, Info, Exit, Menu };

const char* CmdName(Cmd c) {
    static const char* names[] = {"nothing", "New", "Size", "Sound", "Info", "Exit", "keyboard menu"};
    return names[int(c)];
}

struct ZoneCase {
    int x, y;
    Cmd expected;
};

// MenuClick is called directly with a press position: the pointer itself can
// never reach y 19 (the driver's range starts at 20).
class MenuZones : public ::testing::TestWithParam<ZoneCase> {};

TEST_P(MenuZones, PressRunsTheItemUnderIt) {
    const ZoneCase& z = GetParam();
    FakeHost host;
    TempDir dir;
    InitGraph(EGA, EGAHi, "");
    GameState.ProgramDir = dir.path + "/";
    GameState.BoardSize = 10;
    GameState.SoundOn = true;
    // Two Esc keys: enough to close whatever the press opens.
    PushKeystroke(27, 1);
    PushKeystroke(27, 1);
    GameState.PressX = int16_t(z.x);
    GameState.PressY = int16_t(z.y);

    bool used = false, exited = false;
    try {
        used = MenuClick();
    } catch (const ProgramEnd& end) {
        exited = true;
        EXPECT_EQ(end.code, 0);
    }

    const std::vector<Tone> tones = Tones(host.speaker);
    const int keysLeft = KeystrokesWaiting();
    Cmd ran = Cmd::None;
    if (exited) {
        ran = Cmd::Exit;
    } else if (HasTone(tones, 300, 10)) {
        ran = Cmd::Menu;
    } else if (!HasTone(tones, 300, 20)) {
        ran = Cmd::None;
    } else if (GameState.NewGameRequested) {
        ran = Cmd::New;
    } else if (!GameState.SoundOn) {
        ran = Cmd::Sound;
    } else if (keysLeft == 0) {
        ran = Cmd::Info;
    } else if (keysLeft == 1) {
        ran = Cmd::Size;
    }
    EXPECT_STREQ(CmdName(ran), CmdName(z.expected)) << "press at (" << z.x << ", " << z.y << ")";
    if (!exited) {
        EXPECT_EQ(used, z.y >= 20 && z.y <= 30) << "the band is used up, zone or not";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Edges, MenuZones,
    ::testing::Values(
        // Above and below the band.
        ZoneCase{50, 19, Cmd::None}, ZoneCase{50, 31, Cmd::None}, ZoneCase{130, 19, Cmd::None},
        ZoneCase{370, 31, Cmd::None},
        // Top and bottom rows of the band.
        ZoneCase{50, 20, Cmd::New}, ZoneCase{50, 30, Cmd::New},
        // Each zone's two ends and what lies beside them.
        ZoneCase{19, 25, Cmd::None}, ZoneCase{20, 25, Cmd::New}, ZoneCase{80, 25, Cmd::New},
        ZoneCase{81, 25, Cmd::None}, ZoneCase{90, 25, Cmd::None}, ZoneCase{99, 25, Cmd::None},
        ZoneCase{100, 25, Cmd::Size}, ZoneCase{160, 25, Cmd::Size}, ZoneCase{161, 25, Cmd::None},
        ZoneCase{179, 25, Cmd::None}, ZoneCase{180, 25, Cmd::Sound}, ZoneCase{240, 25, Cmd::Sound},
        ZoneCase{241, 25, Cmd::None}, ZoneCase{259, 25, Cmd::None}, ZoneCase{260, 25, Cmd::Info},
        ZoneCase{320, 25, Cmd::Info}, ZoneCase{321, 25, Cmd::None}, ZoneCase{339, 25, Cmd::None},
        ZoneCase{340, 25, Cmd::Exit}, ZoneCase{400, 25, Cmd::Exit}, ZoneCase{401, 25, Cmd::None},
        ZoneCase{489, 25, Cmd::None}, ZoneCase{490, 25, Cmd::Menu}, ZoneCase{590, 25, Cmd::Menu},
        ZoneCase{591, 25, Cmd::None}, ZoneCase{639, 30, Cmd::None}),
    [](const auto& info) {
        return "x" + std::to_string(info.param.x) + "_y" + std::to_string(info.param.y);
    });

// ---- the keyboard menu ----

TEST(KeyboardMenu, WrapsBothWaysAndEscLeavesTheScreenAsItWas) {
    Game g(10, true);
    const std::vector<uint8_t> before = g->Screen();
    g->ExtKey(Scan::F10);
    g->RunUntilIdle();
    EXPECT_EQ(ItemBar(*g, 1), 9);
    EXPECT_GT(CountColour(*g, 30, 20, 69, 27, 15), 0) << "a white label on the light blue bar";

    g->ExtKey(Scan::Left);
    g->RunUntilIdle();
    EXPECT_EQ(ItemBar(*g, 5), 9) << "Left on item 1 selects item 5";
    EXPECT_EQ(ItemBar(*g, 1), 15);
    g->ExtKey(Scan::Right);
    g->RunUntilIdle();
    EXPECT_EQ(ItemBar(*g, 1), 9) << "Right on item 5 selects item 1";
    EXPECT_EQ(ItemBar(*g, 5), 15);
    for (int i = 0; i < 3; ++i) g->ExtKey(Scan::Right);
    // Up, Down, function keys and clicks do nothing while the menu is open.
    g->ExtKey(Scan::Up);
    g->ExtKey(Scan::F1);
    g->Click(130, 25);
    g->RunUntilIdle();
    EXPECT_EQ(ItemBar(*g, 4), 9);
    EXPECT_FALSE(GameState.NewGameRequested);

    g->Key(kEsc);
    g->RunUntilIdle();
    EXPECT_EQ(CurrentPhase(*g), Phase::Placement);
    EXPECT_TRUE(g->Screen() == before) << "the item is back in its normal look, nothing else changed";
}

TEST(KeyboardMenu, StaysOpenOnTheItemAfterSoundAndEndsWithNew) {
    Game g(10, true);
    DropFirstShip(*g, 5, 5);
    g->ExtKey(Scan::F10);
    g->ExtKey(Scan::Right);
    g->ExtKey(Scan::Right);
    g->Key(kEnter);  // Sound
    g->RunUntilIdle();
    EXPECT_FALSE(GameState.SoundOn);
    EXPECT_EQ(ItemBar(*g, 3), 9) << "still open on Sound";
    EXPECT_EQ(g.Settings(), (std::vector<uint8_t>{10, 0}));

    g->ExtKey(Scan::Left);
    g->ExtKey(Scan::Left);
    g->Key(kEnter);  // New
    g->RunUntilIdle();
    EXPECT_EQ(CurrentPhase(*g), Phase::Placement);
    EXPECT_EQ(SquareState(*g, 1, 5, 5), 7) << "a new game on a fresh board";
    EXPECT_EQ(ItemBar(*g, 1), 15);
}

// ---- the board size dialog ----

struct SizeCase {
    const char* name;
    std::vector<std::pair<uint8_t, uint8_t>> keys;  // (character, scan)
    int written;  // 0: nothing written and no new game
};

std::vector<std::pair<uint8_t, uint8_t>> Typed(const std::string& s) {
    std::vector<std::pair<uint8_t, uint8_t>> k;
    for (unsigned char c : s) k.push_back({c, 0});
    return k;
}

std::vector<std::pair<uint8_t, uint8_t>> operator+(std::vector<std::pair<uint8_t, uint8_t>> a,
                                                   const std::vector<std::pair<uint8_t, uint8_t>>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class SizeDialog : public ::testing::TestWithParam<SizeCase> {};

TEST_P(SizeDialog, WritesAChangedSizeAndStartsTheNextGameWithIt) {
    const SizeCase& p = GetParam();
    Game g(10, true);
    // A third byte survives only as long as nothing writes the file.
    WriteBytes(g.dir.File("Korvo.Cfg"), {10, 1, 0x55});
    DropFirstShip(*g, 5, 5);
    const std::string placementText = GameState.StatusText;

    g->ExtKey(Scan::F2);
    for (auto [c, s] : p.keys) g->Key(c, s);
    g->RunUntilIdle();

    if (p.written == 0) {
        EXPECT_EQ(g.Settings(), (std::vector<uint8_t>{10, 1, 0x55})) << "nothing written";
        EXPECT_EQ(SquareState(*g, 1, 5, 5), 9) << "the same game goes on";
        EXPECT_EQ(GameState.BoardSize, 10);
        EXPECT_EQ(GameState.StatusText, placementText);
        EXPECT_EQ(CurrentPhase(*g), Phase::Placement);
    } else {
        EXPECT_EQ(g.Settings(), (std::vector<uint8_t>{uint8_t(p.written), 1}));
        EXPECT_EQ(CurrentPhase(*g), Phase::Placement);
        EXPECT_EQ(GameState.BoardSize, p.written) << "the next game loads the new size";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, SizeDialog,
    ::testing::Values(
        SizeCase{"Esc", Typed("\x1b"), 0},
        SizeCase{"same size", Typed("10\r"), 0},
        SizeCase{"refused numbers then Esc", Typed("4\r21\r99\r00\r\r\x1b"), 0},
        SizeCase{"leading zero", Typed("05\r"), 5},
        SizeCase{"after refusals", Typed("21\r\r7\r"), 7},
        SizeCase{"third digit ignored", Typed("123\r"), 12},
        SizeCase{"backspace", Typed("1\b\b6\r"), 6},
        SizeCase{"letters and space ignored", Typed("a1 x9\r"), 19},
        // Alt+M arrives as 0 then 50, the code of "2": not a digit. "1" alone
        // is refused, so the dialog asks again.
        SizeCase{"extended key with a digit's code", Typed("1") + std::vector<std::pair<uint8_t, uint8_t>>{{0, 50}} +
                                                         Typed("\r8\r"),
                 8},
        SizeCase{"cursor keys ignored", std::vector<std::pair<uint8_t, uint8_t>>{{0, Scan::Up}} + Typed("2") +
                                            std::vector<std::pair<uint8_t, uint8_t>>{{0, Scan::Left}} + Typed("0\r"),
                 20}),
    [](const auto& info) {
        std::string s;
        for (char c : std::string(info.param.name)) s += std::isalnum((unsigned char)c) ? c : '_';
        return s;
    });

TEST(SizeCommand, FifteenIsWrittenAtOnceAndTheNextGameHasFifteenColumns) {
    Game g(10, false);
    g->ExtKey(Scan::F2);
    g->Keys("15");
    g->RunUntilIdle();
    ASSERT_EQ(g.Settings(), (std::vector<uint8_t>{10, 0})) << "not before Enter";
    g->Key(kEnter);
    g->RunUntilIdle();
    EXPECT_EQ(g.Settings(), (std::vector<uint8_t>{0x0F, 0}));
    ASSERT_EQ(CurrentPhase(*g), Phase::Placement);
    EXPECT_EQ(GameState.BoardSize, 15);
    // Pitch 14, grid 210 wide: left grid from x 55 to 265, top at y 65.
    for (int i = 0; i <= 15; ++i) {
        EXPECT_EQ(g->Pixel(55 + 14 * i, 170), 8) << "left board, grid line " << i;
        EXPECT_EQ(g->Pixel(375 + 14 * i, 170), 8) << "right board, grid line " << i;
        EXPECT_EQ(g->Pixel(160, 65 + 14 * i), 8) << "left board, row line " << i;
    }
    EXPECT_EQ(SquareState(*g, 1, 15, 15), 7);
    EXPECT_NE(g->Pixel(55 + 14 * 16, 170), 8) << "no sixteenth column";
}

// ---- the Sound command ----

TEST(SoundCommand, TogglesPersistsAndSoundsOnlyWhileOn) {
    Game g(10, true);
    const std::string placementText = GameState.StatusText;
    g->ClearSpeakerLog();
    g->ExtKey(Scan::F3);
    g->RunFor(100);  // inside the 200 ms pause
    EXPECT_FALSE(GameState.SoundOn);
    EXPECT_EQ(g.Settings(), (std::vector<uint8_t>{10, 0})) << "written before the pause";
    EXPECT_GT(CountColour(*g, 2, 300, 637, 330, 8), 0) << "\"Sound OFF\" in dark grey";
    g->RunUntilIdle();
    EXPECT_EQ(CountColour(*g, 2, 300, 637, 330, 8), 0) << "the previous message is back";
    EXPECT_EQ(GameState.StatusText, placementText);
    std::vector<Tone> off = Tones(g->SpeakerLog());
    ASSERT_EQ(off.size(), 2u) << "silent after the switch";
    EXPECT_EQ(off[0].hz, 1000u) << "the key click";
    EXPECT_EQ(off[1].hz, 300u);
    EXPECT_EQ(off[1].ms, 20u);

    g->ClearSpeakerLog();
    g->ExtKey(Scan::F3);
    g->RunUntilIdle();
    EXPECT_TRUE(GameState.SoundOn);
    EXPECT_EQ(g.Settings(), (std::vector<uint8_t>{10, 1}));
    std::vector<Tone> on = Tones(g->SpeakerLog());
    // No click and no command beep while off; the placement's redraw click
    // (50 Hz) may follow the command.
    ASSERT_GE(on.size(), 2u);
    EXPECT_EQ(on[0].hz, 1000u);
    EXPECT_EQ(on[0].ms, 10u);
    EXPECT_EQ(on[1].hz, 100u);
    EXPECT_EQ(on[1].ms, 10u);
    EXPECT_EQ(g->SpeakerLog()[3].tUs - g->SpeakerLog()[0].tUs, (10 + 200 + 10) * 1000u);
    for (size_t i = 2; i < on.size(); ++i) EXPECT_EQ(on[i].hz, 50u);

    // Off again, then a new game: the switch comes back from the file.
    g->ExtKey(Scan::F3);
    g->ExtKey(Scan::F1);
    g->RunUntilIdle();
    EXPECT_FALSE(GameState.SoundOn);
    EXPECT_EQ(g.Settings(), (std::vector<uint8_t>{10, 0}));
}

// ---- the Info window ----

// Rows of text centred on y: the 8 x 8 glyphs cover y - 4 .. y + 3.
int TextPixels(const Headless& h, int y, int colour, int x1 = 103, int x2 = 537) {
    return CountColour(h, x1, y - 4, x2, y + 3, colour);
}

// The first x of the line of text centred on y, -1 when there is none.
int TextStart(const Headless& h, int y, int colour) {
    for (int x = 103; x <= 537; ++x)
        for (int yy = y - 4; yy <= y + 3; ++yy)
            if (h.Pixel(x, yy) == colour) return x;
    return -1;
}

TEST(InfoWindow, ShowsBothPagesAndPutsTheScreenBack) {
    Game g(10, true);
    DropFirstShip(*g, 3, 3);
    const std::vector<uint8_t> before = g->Screen();
    g->ClearSpeakerLog();
    g->ExtKey(Scan::F4);
    g->RunUntilIdle();

    ASSERT_EQ(CurrentPhase(*g), Phase::InfoWindow);
    EXPECT_GT(CountColour(*g, 300, 56, 340, 63, 15), 0) << "the title on the blue band";
    for (int y = 80; y <= 290; y += 10) {
        if (y == 200) {
            EXPECT_EQ(TextPixels(*g, y, 15), 0) << "page 1 leaves y 200 empty";
            continue;
        }
        EXPECT_GT(TextPixels(*g, y, 15), 0) << "page 1, line at y " << y;
        // 53 characters centred on 320 cover x 108..531 and no more.
        EXPECT_EQ(TextPixels(*g, y, 15, 103, 107) + TextPixels(*g, y, 15, 532, 537), 0) << "y " << y;
    }
    EXPECT_GT(TextPixels(*g, 79, 8), 0) << "the edition label's copy";
    EXPECT_GT(TextPixels(*g, 209, 8), 0) << "\"About game:\" copy";
    EXPECT_GT(TextPixels(*g, 300, 0), 0) << "the footer in black";
    const std::vector<uint8_t> page1 = g->Screen();

    g->ExtKey(Scan::Right);  // any key ends a page
    g->RunUntilIdle();
    ASSERT_EQ(CurrentPhase(*g), Phase::InfoWindow);
    EXPECT_TRUE(g->Screen() != page1);
    EXPECT_GT(CountColour(*g, 300, 56, 340, 63, 15), 0) << "the title stays";
    for (int y = 80; y <= 290; y += 10) {
        if (y == 220) {
            EXPECT_EQ(TextPixels(*g, y, 15), 0) << "page 2 leaves y 220 empty";
            continue;
        }
        EXPECT_GT(TextPixels(*g, y, 15), 0) << "page 2, line at y " << y;
    }
    // Paragraphs of 53-character lines open with two blanks: their first
    // letter starts in x 124..127 (a 52-character line would put it 4 further right).
    for (int y : {110, 150, 260, 280}) {
        EXPECT_GE(TextStart(*g, y, 15), 124) << "page 2, line at y " << y;
        EXPECT_LE(TextStart(*g, y, 15), 127) << "page 2, line at y " << y;
    }
    EXPECT_EQ(TextPixels(*g, 79, 8), 0);
    EXPECT_GT(TextPixels(*g, 229, 8), 0) << "\"System requirements:\" copy";
    EXPECT_GT(TextPixels(*g, 300, 0), 0);

    g->ExtKey(Scan::Right);  // consumed: the ship must not move
    g->RunUntilIdle();
    EXPECT_EQ(CurrentPhase(*g), Phase::Placement);
    EXPECT_TRUE(g->Screen() == before) << "pixel for pixel";
    std::vector<Tone> tones = Tones(g->SpeakerLog());
    int prompts = 0;
    for (const Tone& t : tones) prompts += t.hz == 100 && t.ms == 10;
    EXPECT_EQ(prompts, 3) << "each page and the closing";

    // Justification is back at left and top: the next message lands where it did.
    g->ExtKey(Scan::F3);
    g->ExtKey(Scan::F3);
    g->RunUntilIdle();
    EXPECT_TRUE(g->Screen() == before);
}

TEST(InfoWindow, ClickInBattleEndsTheFirstPageWithItsRelease) {
    Game g(10, false);
    PlaceFleet(*g);
    ASSERT_EQ(CurrentPhase(*g), Phase::ShotEntry);
    const std::vector<uint8_t> before = g->Screen();
    g->Click(290, 25);
    g->RunUntilIdle();
    ASSERT_EQ(CurrentPhase(*g), Phase::InfoWindow);
    EXPECT_GT(TextPixels(*g, 229, 8), 0) << "already on page 2";
    g->Click(200, 200, /*right button*/ 1);
    g->RunUntilIdle();
    EXPECT_EQ(CurrentPhase(*g), Phase::ShotEntry);
    EXPECT_TRUE(g->Screen() == before);
}

// ---- Exit ----

struct ExitCase {
    const char* name;
    bool battle;
    int how;  // 0 F5, 1 click on Exit, 2 keyboard menu, 3 the window's close button
};

class ExitCommand : public ::testing::TestWithParam<ExitCase> {};

TEST_P(ExitCommand, EndsWithCodeZero) {
    const ExitCase& p = GetParam();
    Game g(10, true);
    if (p.battle) PlaceFleet(*g);
    else g->ExtKey(Scan::Right);  // a ship on the move holds a saved screen area
    switch (p.how) {
    case 0: g->ExtKey(Scan::F5); break;
    case 1: g->Click(370, 25); break;
    case 2:
        g->ExtKey(Scan::F10);
        g->ExtKey(Scan::Left);
        g->Key(kEnter);
        break;
    case 3: g->CloseWindow(); break;
    }
    EXPECT_EQ(g->RunUntilIdle(), Headless::Stop::Ended);
    EXPECT_EQ(g->ExitCode(), 0);
    EXPECT_FALSE(GraphOpen());
    EXPECT_EQ(g.Settings(), (std::vector<uint8_t>{10, 1})) << "nothing saved";
}

INSTANTIATE_TEST_SUITE_P(
    Ways, ExitCommand,
    ::testing::Values(ExitCase{"placement_F5", false, 0}, ExitCase{"placement_click", false, 1},
                      ExitCase{"placement_menu", false, 2}, ExitCase{"placement_close", false, 3},
                      ExitCase{"battle_F5", true, 0}, ExitCase{"battle_click", true, 1},
                      ExitCase{"battle_menu", true, 2}, ExitCase{"battle_close", true, 3}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ExitCommand, CloseButtonWhileTheInfoWindowIsOpen) {
    Game g(10, true);
    g->ExtKey(Scan::F4);
    g->RunUntilIdle();
    ASSERT_EQ(CurrentPhase(*g), Phase::InfoWindow);
    g->CloseWindow();
    EXPECT_EQ(g->RunUntilIdle(), Headless::Stop::Ended);
    EXPECT_EQ(g->ExitCode(), 0);
}

}  // namespace
}  // namespace korvo::test
