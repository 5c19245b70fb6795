// The player's shot, the computer's shot and the radar, driven through the
// game where a player would, and the computer's choice of target directly.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "battle/battle.h"
#include "input/input.h"
#include "platform/graph.h"
#include "platform/mouse.h"
#include "screen/screen.h"
#include "tests/fake_host.h"
#include "tests/support.h"
#include "testsupport/checks.h"
#include "testsupport/player.h"

namespace korvo::test {
namespace {

const std::string kPrompt = "Zadaj suradnice: ";

struct Square {
    int column = 0, row = 0;
    bool operator==(const Square&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Square& s) {
    return os << "(" << s.column << ", " << s.row << ")";
}

// Square states of one board, [column][row] from 1.
using Board = std::vector<std::vector<int>>;

Board ReadBoard(const Headless& h, int side) {
    const int n = GameState.BoardSize;
    Board b(n + 1, std::vector<int>(n + 1, 0));
    for (int c = 1; c <= n; ++c)
        for (int r = 1; r <= n; ++r) b[c][r] = SquareState(h, side, c, r);
    return b;
}

std::vector<Square> Changed(const Board& before, const Board& after) {
    std::vector<Square> out;
    for (size_t c = 1; c < before.size(); ++c)
        for (size_t r = 1; r < before.size(); ++r)
            if (before[c][r] != after[c][r]) out.push_back({int(c), int(r)});
    return out;
}

// Does the status bar show exactly what StatusLine(text, colour) draws on a
// cleared bar? Draws the reference into the parked game's screen and puts
// the bar back afterwards.
bool StatusShows(const Headless& h, const std::string& text, uint8_t colour) {
    auto bar = [&] {
        std::vector<uint8_t> px;
        for (int y = 300; y <= 330; ++y)
            for (int x = 2; x <= 637; ++x) px.push_back(uint8_t(h.Pixel(x, y)));
        return px;
    };
    const std::vector<uint8_t> shown = bar();
    std::vector<uint8_t> saved(ImageSize(2, 300, 637, 330));
    GetImage(2, 300, 637, 330, saved.data());
    const int drawColour = GetColor();
    const uint8_t total = GameState.TotalShipCells;
    GameState.TotalShipCells = 0;  // undecided: the bar is cleared first
    StatusLine(text, colour);
    GameState.TotalShipCells = total;
    const std::vector<uint8_t> reference = bar();
    PutImage(2, 300, saved.data(), CopyPut);
    SetColor(drawColour);
    return shown == reference;
}

// A square of the computer's board, not yet shot at, with a ship or not.
Square EnemySquare(const Headless& h, bool ship) {
    const int n = GameState.BoardSize;
    for (int r = 1; r <= n; ++r)
        for (int c = 1; c <= n; ++c) {
            if ((GameState.EnemyGrid[c][r] != 0) == ship && SquareState(h, 2, c, r) == 7) return {c, r};
        }
    return {};
}

// A game waiting in its first shot entry.
struct Battle {
    Game g;
    explicit Battle(int size, bool sound = false) : g(size, sound) {
        PlaceFleetByKeys(*g);
        EXPECT_EQ(GameState.StatusText, kPrompt);
    }
    Headless& h() { return *g; }
};

// ---- typed coordinates ----

struct TypedCase {
    int size;
    std::string typed;  // before Enter
    const char* entry;  // StatusText after typing, nullptr: the prompt and typed
    Square target;      // {0, 0}: no shot, the prompt comes again
};

TEST(ShotEntryTyping, ReadsColumnAndRowOrAsksAgain) {
    const TypedCase cases[] = {
        {10, "B7", nullptr, {2, 7}},
        {10, "7b", nullptr, {2, 7}},
        {10, "AB5", nullptr, {2, 5}},   // the last letter wins
        {10, "B 7", nullptr, {2, 7}},   // blanks are skipped
        {10, "Q5", nullptr, {}},        // no column Q
        {10, "K3", nullptr, {}},        // K is column 11
        {11, "K3", nullptr, {11, 3}},
        {10, "AK3", nullptr, {1, 3}},   // K ignored on 10 x 10
        {17, "r2", nullptr, {17, 2}},   // R follows P
        {16, "p16", nullptr, {16, 16}},
        {12, "1A2", nullptr, {1, 12}},  // digits joined across the letter
        {10, "1A2", nullptr, {}},
        {10, "A0", nullptr, {}},
        {10, "A11", nullptr, {}},
        {10, "C", nullptr, {}},
        {10, "5", nullptr, {}},
        {10, "  ", nullptr, {}},        // blanks only
        {10, "", nullptr, {1, 1}},      // nothing typed: the target cursor
        {10, "A105", "Zadaj suradnice: A10", {1, 10}},  // the 4th character refused
        {10, "\b", "Zadaj suradnice:", {}},             // the erased blank: nothing typed
        {10, "\bA105", "Zadaj suradnice:A105", {}},     // then four fit: row 105
        {10, "\b\b\bB7", "Zadaj suradnice:B7", {2, 7}}, // no further than the blank
        {10, "XY\b\b7\bD4", "Zadaj suradnice: D4", {4, 4}},
    };
    for (const TypedCase& t : cases) {
        SCOPED_TRACE("size " + std::to_string(t.size) + " typed \"" + t.typed + "\"");
        Battle b(t.size);
        Headless& h = b.h();
        const Board left = ReadBoard(h, 1), right = ReadBoard(h, 2);
        h.Keys(t.typed);
        h.RunUntilIdle();
        std::string entry = t.entry ? t.entry : kPrompt + t.typed;
        EXPECT_EQ(GameState.StatusText, entry);
        EXPECT_TRUE(StatusShows(h, entry, 0));
        h.Key(kEnter);
        h.RunUntilIdle();
        const std::vector<Square> shot = Changed(right, ReadBoard(h, 2));
        const std::vector<Square> answer = Changed(left, ReadBoard(h, 1));
        EXPECT_EQ(GameState.StatusText, kPrompt);
        if (t.target == Square{}) {
            EXPECT_TRUE(shot.empty()) << shot.front();
            EXPECT_TRUE(answer.empty()) << "the computer shot without a player's shot";
        } else {
            ASSERT_EQ(shot.size(), 1u);
            EXPECT_EQ(shot[0], t.target);
            EXPECT_EQ(answer.size(), 1u) << "one computer shot answers";
        }
    }
}

TEST(ShotEntryTyping, LongDigitRunsNeverWrapIntoTheBoard) {
    FakeHost host;
    GameState.BoardSize = 20;
    const std::pair<const char*, Square> cases[] = {
        {"A4294967297", {1, 0}},  // 2^32 + 1 would wrap to row 1
        {"B0000000000000000007", {2, 7}},
        {"99999999999999999999", {21, 0}},
    };
    for (auto [text, want] : cases) {
        uint8_t c = 0;
        unsigned r = 0;
        ParseCoordinates(text, c, r);
        EXPECT_EQ(c, want.column) << text;
        if (want.row) {
            EXPECT_EQ(r, unsigned(want.row)) << text;
        } else {
            EXPECT_GT(r, 20u) << text;
        }
    }
}

// ---- the target cursor ----

TEST(ShotEntryCursor, ArrowKeysWrapAndEnterFiresAtTheCursor) {
    Battle b(7);
    Headless& h = b.h();
    struct Step {
        uint8_t scan;
        Square at;
    };
    const Step steps[] = {{Scan::Up, {1, 7}},   {Scan::Left, {7, 7}}, {Scan::Down, {7, 1}},
                          {Scan::Right, {1, 1}}, {Scan::Right, {2, 1}}, {Scan::Down, {2, 2}},
                          {Scan::Left, {1, 2}},  {Scan::Up, {1, 1}},    {Scan::Left, {7, 1}}};
    const int pitch = CellPitch(7), left = GridLeft(2, 7), top = GridTop(7);
    for (const Step& s : steps) {
        h.ExtKey(s.scan);
        h.RunUntilIdle();
        EXPECT_EQ(GameState.TargetCursor.Column, s.at.column);
        EXPECT_EQ(GameState.TargetCursor.Row, s.at.row);
        // The cursor's ring one pixel inside the square's top-left grid corner.
        EXPECT_EQ(h.Pixel(left + (s.at.column - 1) * pitch + 1, top + (s.at.row - 1) * pitch + 1), 9);
    }
    EXPECT_EQ(GameState.StatusText, kPrompt) << "cursor keys type nothing";
    const Board right = ReadBoard(h, 2);
    h.Key(kEnter);
    h.RunUntilIdle();
    EXPECT_EQ(Changed(right, ReadBoard(h, 2)), (std::vector<Square>{{7, 1}}));
}

// ---- mouse shots ----

struct ClickCase {
    int x, y;
    Square target;  // {0, 0}: beside the board, no shot
};

TEST(ShotEntryMouse, PressesMapToSquaresGridLinesToTheRightAndBelow) {
    struct SizeCases {
        int size;
        // A press on the menu band restarts the entry at once, without
        // waiting; only a wait (here the prompt's beep) lets the headless
        // host deliver the release.
        bool sound;
        std::vector<ClickCase> clicks;
    };
    // Size 10 and 20: left grid line x 380, top y 70, 200 wide.
    // Size 11: left 403, top 93, pitch 14, 154 wide.
    // Beside-the-board presses aim at rows not shot yet, so that a wrong
    // mapping would fire rather than meet a known square.
    const SizeCases sizes[] = {
        {10, true,
         {{390, 80, {1, 1}},
          {379, 180, {}},          // one pixel left of the board
          {400, 110, {2, 3}},      // on the grid lines: right of and below them
          {399, 129, {1, 3}},
          {380, 150, {1, 5}},      // the left grid line itself
          {579, 269, {10, 10}},
          {580, 200, {}},          // the right grid line ends the board
          {450, 270, {}},          // and the bottom one
          {450, 69, {}},
          {370, 200, {}},          // the row labels
          {150, 150, {}},          // the player's board
          {330, 25, {}},           // the menu band between Info and Exit: no zone
          {330, 31, {}}}},         // just below the band: beside the board
        {20, false, {{380, 70, {1, 1}}, {390, 80, {2, 2}}, {389, 89, {1, 2}}, {579, 269, {20, 20}}, {580, 269, {}}}},
        {11, false, {{417, 107, {2, 2}}, {416, 106, {1, 1}}, {556, 246, {11, 11}}, {557, 200, {}}, {402, 150, {}}}},
    };
    for (const SizeCases& s : sizes) {
        Battle b(s.size, s.sound);
        Headless& h = b.h();
        for (const ClickCase& k : s.clicks) {
            SCOPED_TRACE("size " + std::to_string(s.size) + " click " + std::to_string(k.x) + ", " +
                         std::to_string(k.y));
            const Board left = ReadBoard(h, 1), right = ReadBoard(h, 2);
            h.Click(k.x, k.y);
            h.RunUntilIdle();
            const std::vector<Square> shot = Changed(right, ReadBoard(h, 2));
            EXPECT_EQ(GameState.StatusText, kPrompt);
            if (k.target == Square{}) {
                EXPECT_TRUE(shot.empty());
                EXPECT_TRUE(Changed(left, ReadBoard(h, 1)).empty());
            } else {
                EXPECT_EQ(shot, std::vector<Square>{k.target});
                EXPECT_EQ(Changed(left, ReadBoard(h, 1)).size(), 1u);
            }
        }
    }
}

TEST(ShotEntryMouse, BoardPressFiresOnReleaseAtThePressMenuPressRunsAtOnce) {
    Battle b(10);
    Headless& h = b.h();
    const Board right = ReadBoard(h, 2);
    h.MouseMove(CentreX(2, 3, 10), CentreY(4, 10));
    h.MouseDown();
    h.RunUntilIdle();
    EXPECT_TRUE(Changed(right, ReadBoard(h, 2)).empty()) << "fired before the release";
    h.MouseMove(CentreX(2, 8, 10), CentreY(8, 10));
    h.MouseUp();
    h.RunUntilIdle();
    EXPECT_EQ(Changed(right, ReadBoard(h, 2)), (std::vector<Square>{{3, 4}}));

    // Sound sits at x 180..240 of the menu band: it toggles while the button
    // is still down, and again in every cycle for as long as it stays down.
    const bool sound = GameState.SoundOn;
    h.MouseMove(200, 25);
    h.MouseDown();
    h.RunFor(100);
    EXPECT_NE(GameState.SoundOn, sound);
    h.RunFor(250);
    EXPECT_EQ(GameState.SoundOn, sound) << "a held menu press repeats";
    h.MouseUp();
    h.RunUntilIdle();
    EXPECT_EQ(GameState.StatusText, kPrompt);
    EXPECT_EQ(Changed(right, ReadBoard(h, 2)), (std::vector<Square>{{3, 4}})) << "no shot from the menu";
}

// ---- resolving a shot ----

TEST(ResolveShot, KnownSquaresAreRefusedWithTheirMessageAndTheTurnStays) {
    for (bool ship : {true, false}) {
        SCOPED_TRACE(ship ? "hit square" : "missed square");
        Battle b(10, /*sound*/ true);
        Headless& h = b.h();
        const Square s = EnemySquare(h, ship);
        FireAt(h, s.column, s.row);
        EXPECT_EQ(SquareState(h, 2, s.column, s.row), ship ? 12 : 1);
        const Board left = ReadBoard(h, 1);
        const uint8_t hits = GameState.PlayerHits;

        h.ClearSpeakerLog();
        const uint64_t start = h.NowMs();
        h.Keys(std::string(1, ColumnLetters[s.column]) + std::to_string(s.row) + "\r");
        h.RunFor(200);
        EXPECT_TRUE(StatusShows(h, ship ? "There is already a known part of boat"
                                        : "There is already a known part of sea", 0));
        bool buzz = false;
        for (const SpeakerEvent& e : h.SpeakerLog()) buzz |= e.hz == 500;
        EXPECT_TRUE(buzz) << "the refusal's 500 Hz buzz";
        h.RunUntilIdle();
        EXPECT_GE(h.NowMs() - start, 400u) << "the refusal pauses 400 ms";
        EXPECT_EQ(GameState.StatusText, kPrompt);
        EXPECT_EQ(GameState.PlayerHits, hits);
        EXPECT_TRUE(Changed(left, ReadBoard(h, 1)).empty()) << "the computer does not shoot";
    }
}

TEST(ResolveShot, HitAndMissAreShownMarkedAndCounted) {
    Battle b(10);
    Headless& h = b.h();
    // Hit the cursor's own square: the cursor is drawn again over the paint.
    const Square ship = EnemySquare(h, true);
    for (int i = 1; i < ship.column; ++i) h.ExtKey(Scan::Right);
    for (int i = 1; i < ship.row; ++i) h.ExtKey(Scan::Down);
    h.RunUntilIdle();
    h.Key(kEnter);
    h.RunFor(200);
    EXPECT_TRUE(StatusShows(h, "Booom ! You hit a boat !", 12));
    EXPECT_EQ(GameState.PlayerHits, 1);
    const int pitch = 20, left = 380 + (ship.column - 1) * pitch, top = 70 + (ship.row - 1) * pitch;
    // The paint covered the cursor's right and bottom edges; they are back.
    EXPECT_EQ(h.Pixel(left + pitch - 1, top + pitch / 2), 9) << "cursor over the hit";
    EXPECT_EQ(h.Pixel(left + pitch / 2, top + pitch - 1), 9);
    EXPECT_EQ(h.Pixel(left + 2, top + 2), 12);
    EXPECT_EQ(h.Pixel(left + pitch / 2, top + pitch / 2), 12);
    h.RunUntilIdle();

    const Square water = EnemySquare(h, false);
    h.Keys(std::string(1, ColumnLetters[water.column]) + std::to_string(water.row) + "\r");
    h.RunFor(200);
    EXPECT_TRUE(StatusShows(h, "Splash !", 0));
    EXPECT_EQ(SquareState(h, 2, water.column, water.row), 1);
    EXPECT_EQ(GameState.PlayerHits, 1);
    h.RunUntilIdle();
    EXPECT_TRUE(CheckBattle(h).empty());
}

// ---- routines called directly on a screen of their own ----

// The computer's view: a screen with the board and squares painted on it,
// and the routines called directly.
struct ComputerView {
    FakeHost host;
    explicit ComputerView(int size) {
        InitFleetTable();
        InitGraph(EGA, EGAHi, "");
        GameState.BoardSize = uint8_t(size);
        BuildScreen();
    }
    ~ComputerView() { CloseGraph(); }
    int State(Square s) const { return CellState(1, s.column, s.row); }
};

TEST(ResolveShot, NoSquareFiresNothing) {
    // What the turn loop resolves after an entry left for a new game: the
    // point read for (21, 21) lies off the screen or on the white margin.
    for (int size : {5, 10, 11, 15, 16, 20}) {
        ComputerView v(size);
        const std::vector<uint8_t> before(Framebuffer(), Framebuffer() + ScreenWidth * ScreenHeight);
        GameState.WorkCell = {21, 21};
        EXPECT_FALSE(ResolveShot()) << "size " << size;
        EXPECT_EQ(GameState.PlayerHits, 0);
        EXPECT_TRUE(std::equal(before.begin(), before.end(), Framebuffer())) << "size " << size;
    }
}

struct ChaseCase {
    const char* name;
    int size;
    std::vector<Square> slots;   // remembered hits, slot 1 first (all painted 12)
    std::vector<Square> misses;  // crossed squares
    std::vector<Square> ships;   // unhit ship squares (9)
    Square target;               // {0, 0}: no target left, all slots emptied
    int firstSlotLeft;           // the lowest slot still occupied afterwards
};

TEST(ComputerChase, TriesLeftUpDownRightSkippingClosedAndOffBoard) {
    const ChaseCase cases[] = {
        {"left first", 10, {{5, 5}}, {}, {}, {4, 5}, 1},
        {"then up", 10, {{5, 5}}, {{4, 5}}, {}, {5, 4}, 1},
        {"then down", 10, {{5, 5}}, {{4, 5}, {5, 4}}, {}, {5, 6}, 1},
        {"then right", 10, {{5, 5}}, {{4, 5}, {5, 4}, {5, 6}}, {}, {6, 5}, 1},
        {"a ship square is open", 10, {{5, 5}}, {}, {{4, 5}}, {4, 5}, 1},
        {"column 1: no left", 10, {{1, 5}}, {}, {}, {1, 4}, 1},
        {"corner: no left, no up", 10, {{1, 1}}, {}, {}, {1, 2}, 1},
        {"far corner", 10, {{10, 10}}, {{9, 10}, {10, 9}}, {}, {}, 0},
        {"closed slot emptied, next slot", 10, {{3, 3}, {3, 4}}, {{2, 3}, {3, 2}, {4, 3}}, {}, {2, 4}, 2},
        {"lower slot first", 12, {{6, 6}, {7, 6}}, {{5, 6}}, {}, {6, 5}, 1},
        {"every slot closed", 5, {{2, 2}, {2, 3}}, {{1, 2}, {2, 1}, {3, 2}, {1, 3}, {2, 4}, {3, 3}}, {}, {}, 0},
        {"no slots, a stale count", 10, {}, {}, {}, {}, 0},
        {"bottom edge of a 20 board", 20, {{20, 20}, {20, 19}}, {{19, 20}, {19, 19}, {20, 18}}, {}, {}, 0},
    };
    for (const ChaseCase& t : cases) {
        SCOPED_TRACE(t.name);
        ComputerView v(t.size);
        for (int s = 1; s <= 9; ++s) GameState.HitMemory[s] = {0, 77};
        int slot = 0;
        for (Square s : t.slots) {
            PaintCell(1, s.column, s.row, 12);
            GameState.HitMemory[++slot] = {uint8_t(s.column), uint8_t(s.row)};
        }
        GameState.HitMemoryCount = uint16_t(slot ? slot : 7);
        for (Square s : t.misses) CrossCell(1, s.column, s.row);
        for (Square s : t.ships) PaintCell(1, s.column, s.row, 9);

        const bool found = ChaseTarget();
        EXPECT_EQ(found, t.target != Square{});
        if (found) {
            EXPECT_EQ((Square{GameState.WorkCell.Column, GameState.WorkCell.Row}), t.target);
            EXPECT_EQ(GameState.HitMemoryCount, slot) << "the count stays while a slot is held";
        } else {
            EXPECT_EQ(GameState.HitMemoryCount, 0);
        }
        for (int s = 1; s <= slot; ++s) {
            EXPECT_EQ(GameState.HitMemory[s].Column == 0, t.firstSlotLeft == 0 || s < t.firstSlotLeft) << "slot " << s;
            EXPECT_EQ(GameState.HitMemory[s].Row, t.slots[s - 1].row) << "an emptied slot keeps its row";
        }
    }
}

// The 3 x 3 block around a square: the squares on the board with a hit, and
// those still open.
void Block(const ComputerView& v, Square s, int& hits, int& open) {
    hits = open = 0;
    const int n = GameState.BoardSize;
    for (int i = -1; i <= 1; ++i)
        for (int j = -1; j <= 1; ++j) {
            Square b{s.column + i, s.row + j};
            if (b.column < 1 || b.row < 1 || b.column > n || b.row > n) continue;
            int st = v.State(b);
            hits += st == 12;
            open += st == 7 || st == 9;
        }
}

int Demand(unsigned long tries) {
    const unsigned k = tries % 256;
    if (k >= 50 && k <= 89) return 8;
    if (k >= 90 && k <= 129) return 7;
    if (k >= 130 && k <= 169) return 6;
    if (k >= 170 && k <= 209) return 5;
    if (k >= 210 && k <= 250) return 4;
    return 9;
}

TEST(ComputerSearch, NeverKnownSquaresNeverBesideAHitBeforeTry251) {
    // Random boards with hits and misses; the search reseeded each time.
    CountedPlay play;
    unsigned beside = 0, relaxed = 0;
    for (int board = 0; board < 60; ++board) {
        const int n = 5 + board % 16;
        ComputerView v(n);
        std::srand(unsigned(board) + 1);
        bool passable = false;
        for (int c = 1; c <= n; ++c)
            for (int r = 1; r <= n; ++r) {
                int roll = std::rand() % 100;
                // Crowded: few squares pass the hit test, and few of those
                // have much open water round them.
                if (roll < 12) {
                    PaintCell(1, c, r, 12);
                } else if (roll < 60) {
                    CrossCell(1, c, r);
                } else if (roll < 70) {
                    PaintCell(1, c, r, 9);
                }
            }
        // The search needs squares with no hit around them to count its tries.
        for (int c = 1; c <= n && !passable; ++c)
            for (int r = 1; r <= n && !passable; ++r) {
                int hits, open;
                Block(v, {c, r}, hits, open);
                passable = hits == 0;
            }
        if (!passable) PaintCell(1, 1, 1, 7), PaintCell(1, 1, 2, 7), PaintCell(1, 2, 1, 7), PaintCell(1, 2, 2, 7);
        for (uint32_t seed = 1; seed <= 40; ++seed) {
            // Replay the same draws by the rules: which candidate is taken,
            // after how many tries that passed the hit test.
            RandSeed(seed * 7919u + uint32_t(board));
            Square expected;
            unsigned long counted = 0;
            for (;;) {
                Square c;
                c.column = int(Random(unsigned(n))) + 1;
                c.row = int(Random(unsigned(n))) + 1;
                int hits, open;
                Block(v, c, hits, open);
                if (hits == 0) ++counted;
                const int own = v.State(c);
                const bool ok = hits == 0 && open >= Demand(counted);
                if ((own == 7 || own == 9) && (ok || counted % 256 == 251)) {
                    expected = c;
                    break;
                }
            }
            RandSeed(seed * 7919u + uint32_t(board));
            SearchTarget();
            const Square t{GameState.WorkCell.Column, GameState.WorkCell.Row};
            ASSERT_TRUE(t.column >= 1 && t.column <= n && t.row >= 1 && t.row <= n);
            const int own = v.State(t);
            ASSERT_TRUE(own == 7 || own == 9) << "fired at a known square " << t;
            int hits, open;
            Block(v, t, hits, open);
            const unsigned long tries = play.stats.SearchCountedTries;
            EXPECT_EQ(t, expected);
            EXPECT_EQ(tries, counted);
            if (hits) {
                ++beside;
                EXPECT_EQ(tries % 256, 251u) << "beside a hit at " << t << " after " << tries << " tries";
            } else if (tries % 256 != 251) {
                EXPECT_GE(open, Demand(tries)) << t << " after " << tries << " tries";
                relaxed += tries >= 50;
            }
        }
    }
    // The boards are crowded enough to reach both the relaxed demands and the 251 rule.
    EXPECT_GT(beside, 0u);
    EXPECT_GT(relaxed, 0u);
}

TEST(ComputerSearch, OnlySquaresBesideAHitLeftTakeTheCountersWrap) {
    // 5 x 5, a hit in the middle and the edge all crossed: the edge squares
    // pass the hit test and count, but are closed; the open ones all lie
    // beside the hit. Only try 251 (or 507, 763, ... after the 8-bit counter
    // wraps) can take one.
    CountedPlay play;
    ComputerView v(5);
    PaintCell(1, 3, 3, 12);
    for (int i = 1; i <= 5; ++i) {
        CrossCell(1, i, 1), CrossCell(1, i, 5), CrossCell(1, 1, i), CrossCell(1, 5, i);
    }
    bool wrapped = false;
    for (uint32_t seed = 1; seed <= 200; ++seed) {
        RandSeed(seed);
        SearchTarget();
        const Square t{GameState.WorkCell.Column, GameState.WorkCell.Row};
        EXPECT_TRUE(t.column >= 2 && t.column <= 4 && t.row >= 2 && t.row <= 4 && !(t == Square{3, 3})) << t;
        EXPECT_EQ(play.stats.SearchCountedTries % 256, 251u);
        wrapped |= play.stats.SearchCountedTries > 256;
    }
    EXPECT_TRUE(wrapped) << "some search should miss the window at 251 and go round";
}

// Through the game: a remembered hit on a ship of three, chased to the end.
TEST(ComputerChase, ChasesAShipTurnByTurnThenSearchesAwayFromIt) {
    Battle b(20);
    Headless& h = b.h();
    // A ship of three in open water at the bottom right, its middle already hit.
    for (int c = 14; c <= 20; ++c)
        for (int r = 15; r <= 19; ++r) ASSERT_EQ(SquareState(h, 1, c, r), 7) << "open water expected";
    for (int c = 16; c <= 18; ++c) PaintCell(1, c, 17, c == 17 ? 12 : 9);
    GameState.HitMemory[1] = {17, 17};
    GameState.HitMemoryCount = 1;
    GameState.ComputerHits = 1;

    struct Turn {
        Square at;
        bool hit;
    };
    const Turn turns[] = {
        {{16, 17}, true},  {{17, 16}, false}, {{17, 18}, false}, {{18, 17}, true},  {{15, 17}, false},
        {{16, 16}, false}, {{16, 18}, false}, {{18, 16}, false}, {{18, 18}, false}, {{19, 17}, false},
    };
    for (const Turn& t : turns) {
        SCOPED_TRACE(::testing::Message() << "expected " << t.at);
        const Board left = ReadBoard(h, 1);
        const Square water = EnemySquare(h, false);
        FireAt(h, water.column, water.row);
        ASSERT_EQ(Changed(left, ReadBoard(h, 1)), std::vector<Square>{t.at});
        EXPECT_EQ(SquareState(h, 1, t.at.column, t.at.row), t.hit ? 12 : 1);
        if (t.at == Square{16, 17}) {
            EXPECT_EQ(GameState.HitMemoryCount, 2);
            EXPECT_EQ(GameState.HitMemory[2].Column, 16);
        }
    }
    // The ship is finished: the next shot searches, and not beside the ship.
    const Board left = ReadBoard(h, 1);
    const Square water = EnemySquare(h, false);
    FireAt(h, water.column, water.row);
    const std::vector<Square> next = Changed(left, ReadBoard(h, 1));
    ASSERT_EQ(next.size(), 1u);
    EXPECT_FALSE(next[0].column >= 15 && next[0].column <= 19 && next[0].row >= 16 && next[0].row <= 18) << next[0];
    for (int s = 1; s <= 3; ++s) EXPECT_EQ(GameState.HitMemory[s].Column, 0) << "slot " << s;
}

TEST(ComputerShot, MessagesAndPointer) {
    Battle b(10);
    Headless& h = b.h();
    // The pointer left on the player's board comes back there.
    h.MouseMove(120, 150);
    h.RunUntilIdle();
    // Only the corner square (10, 10) is left open: the shot must go there,
    // though the search takes it only at its 251st counted try.
    for (int c = 1; c <= 10; ++c)
        for (int r = 1; r <= 10; ++r)
            if (!(c == 10 && r == 10)) CrossCell(1, c, r);
    const Square water = EnemySquare(h, false);
    h.Keys(std::string(1, ColumnLetters[water.column]) + std::to_string(water.row) + "\r");
    h.RunFor(600);  // the player's splash takes 400 ms; then the computer's turn
    EXPECT_TRUE(StatusShows(h, "J10 : I splashed !", 0));
    h.RunUntilIdle();
    EXPECT_EQ(SquareState(h, 1, 10, 10), 1);
    const PointerOverlay p = CurrentPointer();
    EXPECT_EQ(p.x, 120);
    EXPECT_EQ(p.y, 150);
    EXPECT_TRUE(p.visible);
    EXPECT_TRUE(std::equal(HandShape, HandShape + 32, p.shape)) << "the hand again";
}

// ---- the radar ----

struct RadarCase {
    const char* name;
    std::vector<std::pair<uint8_t, uint8_t>> keys;  // (character, scan)
    bool sweep;
    std::string entry;  // StatusText afterwards
    Square cursor;
    bool fired;  // Enter submitted the entry "B7" typed before
};

std::vector<std::pair<uint8_t, uint8_t>> Word(const std::string& s) {
    std::vector<std::pair<uint8_t, uint8_t>> k;
    for (char ch : s) k.push_back({uint8_t(ch), 0});
    return k;
}

template <typename... V>
std::vector<std::pair<uint8_t, uint8_t>> Join(V... parts) {
    std::vector<std::pair<uint8_t, uint8_t>> out;
    (out.insert(out.end(), parts.begin(), parts.end()), ...);
    return out;
}

TEST(Radar, KeySequenceEndings) {
    const std::vector<std::pair<uint8_t, uint8_t>> f6 = {{0, Scan::F6}};
    const RadarCase cases[] = {
        {"upper case word", Join(f6, Word(" KOBLIXE")), true, kPrompt + "B7 ", {1, 1}, false},
        {"lower case word", Join(f6, Word(" koblixe")), true, kPrompt + "B7 ", {1, 1}, false},
        {"mixed case word", Join(f6, Word(" kObLiXe")), true, kPrompt + "B7 ", {1, 1}, false},
        {"wrong letter is typed", Join(f6, Word(" KOBX")), false, kPrompt + "B7X", {1, 1}, false},
        {"Enter submits", Join(f6, Word(" KO\r")), false, kPrompt, {1, 1}, true},
        {"cursor key moves", Join(f6, Word(" KOB"), std::vector<std::pair<uint8_t, uint8_t>>{{0, Scan::Down}}),
         false, kPrompt + "B7", {1, 2}, false},
        // Left's scan code 75 is the code of K, the word's first letter.
        {"Left where K is due", Join(f6, Word(" "), std::vector<std::pair<uint8_t, uint8_t>>{{0, Scan::Left}}),
         false, kPrompt + "B7", {10, 1}, false},
        {"F6 then a letter", Join(f6, Word("Z")), false, kPrompt + "B7Z", {1, 1}, false},
        {"F6 then Enter", Join(f6, Word("\r")), false, kPrompt, {1, 1}, true},
        {"F6 then Right", Join(f6, std::vector<std::pair<uint8_t, uint8_t>>{{0, Scan::Right}}), false,
         kPrompt + "B7", {2, 1}, false},
        {"F6 then Backspace", Join(f6, Word("\b")), false, kPrompt + "B", {1, 1}, false},
    };
    for (const RadarCase& t : cases) {
        SCOPED_TRACE(t.name);
        Battle b(10);
        Headless& h = b.h();
        h.Keys("B7");
        h.RunUntilIdle();
        const Board right = ReadBoard(h, 2);
        const uint64_t start = h.NowMs();
        for (auto [ch, scan] : t.keys) h.Key(ch, scan);
        h.RunUntilIdle();
        const uint64_t took = h.NowMs() - start;
        if (t.sweep) {
            EXPECT_GE(took, 200u * 20) << "200 steps of 20 ms";
        } else if (!t.fired) {
            EXPECT_LT(took, 20u) << "no sweep";
        }
        EXPECT_EQ(GameState.StatusText, t.fired ? kPrompt : t.entry);
        EXPECT_EQ(GameState.TargetCursor.Column, t.cursor.column);
        EXPECT_EQ(GameState.TargetCursor.Row, t.cursor.row);
        const std::vector<Square> shot = Changed(right, ReadBoard(h, 2));
        if (t.fired) {
            EXPECT_EQ(shot, (std::vector<Square>{{2, 7}}));
        } else {
            EXPECT_TRUE(shot.empty());
        }
        EXPECT_EQ(GameState.SavedImageSize, 0);
    }
}

TEST(Radar, SweepShowsShipColumnsAndLeavesTheBoardExactlyAsItWas) {
    for (int size : {5, 15, 20}) {
        SCOPED_TRACE("size " + std::to_string(size));
        Battle b(size);
        Headless& h = b.h();
        // Marks of both kinds and a moved cursor under the sweep.
        const Square ship = EnemySquare(h, true), water = EnemySquare(h, false);
        FireAt(h, ship.column, ship.row);
        FireAt(h, water.column, water.row);
        h.ExtKey(Scan::Down);
        h.ExtKey(Scan::Right);
        h.RunUntilIdle();
        const std::vector<uint8_t> before = h.Screen();

        const int pitch = CellPitch(size), w = size * pitch;
        const int x0 = GridLeft(2, size), y0 = GridTop(size);
        h.ExtKey(Scan::F6);
        h.Keys(" koblixe");
        const uint64_t start = h.NowMs();
        // Stop half way down and look at the band.
        h.RunFor(uint64_t(w / 2) * 20 + 10);
        int top = -1;
        for (int y = y0 - 2; y <= y0 + w + 2 && top < 0; ++y) {
            int c = h.Pixel(x0 + pitch / 2, y);
            if (c == 2 || c == 10) top = y;
        }
        ASSERT_GE(top, 0) << "no band on the board";
        const int centre = top + 2;
        const int r = (centre - y0) / pitch + 1;
        for (int c = 1; c <= size; ++c) {
            const int x = x0 + (c - 1) * pitch + pitch / 2;
            for (int y = centre - 2; y <= centre + 2; ++y)
                EXPECT_EQ(h.Pixel(x, y), GameState.EnemyGrid[c][r] ? 10 : 2) << "column " << c << " row " << r;
            EXPECT_NE(h.Pixel(x, centre + 3), 2);
        }
        EXPECT_TRUE(StatusShows(h, "Radar mode", 2));

        h.RunUntilIdle();
        EXPECT_GE(h.NowMs() - start, uint64_t(w) * 20);
        const std::vector<uint8_t> after = h.Screen();
        int differ = 0;
        for (int y = 0; y < ScreenHeight; ++y)
            for (int x = 0; x < ScreenWidth; ++x)
                if ((y < 300 || y > 330) && before[y * ScreenWidth + x] != after[y * ScreenWidth + x]) ++differ;
        EXPECT_EQ(differ, 0) << "pixels changed outside the status line";
        EXPECT_EQ(GameState.StatusText, kPrompt + " ");
        EXPECT_TRUE(StatusShows(h, kPrompt + " ", 0));
        EXPECT_TRUE(CurrentPointer().visible);
        // The blank the sweep adds makes an empty entry yield no square.
        const Board right = ReadBoard(h, 2);
        h.Key(kEnter);
        h.RunUntilIdle();
        EXPECT_TRUE(Changed(right, ReadBoard(h, 2)).empty());
    }
}

// ---- whole games ----

struct GameCase {
    int size;
    bool mouse;
    bool playerWins;
};

TEST(BattleGame, PlayedToTheEndByKeysOrByMouse) {
    const GameCase cases[] = {
        {5, false, true}, {5, false, false}, {5, true, true},   {5, true, false},
        {20, false, true}, {20, false, false}, {20, true, true}, {20, true, false},
    };
    for (const GameCase& t : cases) {
        SCOPED_TRACE(::testing::Message() << "size " << t.size << (t.mouse ? " mouse" : " keys")
                                          << (t.playerWins ? " player wins" : " computer wins"));
        Game g(t.size, /*sound*/ false);
        Headless& h = *g;
        PlacementStyle style;
        style.mouse = t.mouse;
        PlaceFleet(h, style);
        ASSERT_EQ(GameState.StatusText, kPrompt);
        const int n = t.size;
        int turns = 0;
        for (;;) {
            const bool last = GameState.PlayerHits + 1 == GameState.TotalShipCells;
            Square aim = EnemySquare(h, t.playerWins);
            if (aim == Square{}) aim = EnemySquare(h, !t.playerWins);  // no water left
            ASSERT_NE(aim, Square{});
            const Board left = ReadBoard(h, 1);
            if (t.mouse)
                h.Click(CentreX(2, aim.column, n), CentreY(aim.row, n));
            else
                h.Keys(std::string(1, ColumnLetters[aim.column]) + std::to_string(aim.row) + "\r");
            if (last && GameState.EnemyGrid[aim.column][aim.row]) {
                // The winning hit's message is drawn before the hit counts,
                // so its bar is still cleared.
                h.RunFor(200);
                EXPECT_TRUE(StatusShows(h, "Booom ! You hit a boat !", 12));
            }
            h.RunUntilIdle(5000);
            ++turns;
            ASSERT_LE(turns, n * n);
            const bool won = GameState.PlayerHits == GameState.TotalShipCells;
            const bool lost = GameState.ComputerHits == GameState.TotalShipCells;
            // One computer shot per player shot, never at a known square,
            // and none after the player's winning shot.
            EXPECT_EQ(Changed(left, ReadBoard(h, 1)).size(), won ? 0u : 1u);
            if (won || lost) break;
        }
        const char* winner = t.playerWins ? "You Win !" : "Computer Wins !";
        EXPECT_EQ(GameState.StatusText, winner);
        EXPECT_TRUE(CheckBattle(h).empty());
        // Stop the flashing; the text stays in black. Then the next game.
        for (int round = 0; round < 2; ++round) {
            if (t.mouse) {
                // Held across the game's next wait: the flashing checks the
                // button twice in a row, and a release delivered at the
                // host's idle between them would hide the press.
                h.MouseMove(300, 200);
                h.MouseDown();
                h.MouseMove(301, 200);
                h.MouseUp();
            } else {
                h.Key('x');
            }
            h.RunUntilIdle();
            if (round == 0) {
                EXPECT_TRUE(StatusShows(h, winner, 0));
            }
        }
        EXPECT_EQ(GameState.PlayerHits, 0) << "the next game has begun";
    }
}

}  // namespace
}  // namespace korvo::test
