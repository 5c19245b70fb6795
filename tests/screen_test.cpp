// The screen layout, the board squares as the game's memory, the target
// cursor and the status line, read back from the headless screen.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "core/game_state.h"
#include "input/input.h"
#include "platform/fonts.h"
#include "platform/graph.h"
#include "platform/mouse.h"
#include "screen/screen.h"
#include "tests/support.h"

namespace korvo::test {
namespace {

using Pixels = std::set<std::pair<int, int>>;

struct Geometry {
    int size, pitch, x, y;  // grid origin of the left board
};
// Every pitch, its smallest and largest board, and size 15 whose frame
// sticks out of the usual copy rectangle.
const Geometry kSizes[] = {
    {5, 20, 110, 120}, {10, 20, 60, 70}, {11, 14, 83, 93},
    {15, 14, 55, 65},  {16, 10, 80, 90}, {20, 10, 60, 70},
};

// The screen built again at `size` over the parked game (it drops the ship
// the placement has drawn at square (1, 1)).
void Rebuild(int size) {
    GameState.BoardSize = uint8_t(size);
    BuildScreen();
}

// Pixels that differ between two screens.
Pixels Changed(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    Pixels out;
    for (int y = 0; y < ScreenHeight; ++y)
        for (int x = 0; x < ScreenWidth; ++x)
            if (a[y * ScreenWidth + x] != b[y * ScreenWidth + x]) out.insert({x, y});
    return out;
}

Pixels Box(int x1, int y1, int x2, int y2) {
    Pixels out;
    for (int y = y1; y <= y2; ++y)
        for (int x = x1; x <= x2; ++x) out.insert({x, y});
    return out;
}

Pixels Outline(int x1, int y1, int x2, int y2) {
    Pixels out;
    for (int x = x1; x <= x2; ++x) out.insert({x, y1}), out.insert({x, y2});
    for (int y = y1; y <= y2; ++y) out.insert({x1, y}), out.insert({x2, y});
    return out;
}

Pixels InColour(Headless& h, int colour, int x1, int y1, int x2, int y2) {
    Pixels out;
    for (int y = y1; y <= y2; ++y)
        for (int x = x1; x <= x2; ++x)
            if (h.Pixel(x, y) == colour) out.insert({x, y});
    return out;
}

bool GlyphInk(const std::string& text, int dx, int dy) {
    if (dx < 0 || dy < 0 || dy > 7 || dx >= 8 * int(text.size())) return false;
    const unsigned char ch = text[dx / 8];
    return Font8x8[ch - FirstGlyph][dy][dx % 8] == '#';
}

// 8 x 8 text with its top-left at (x, y): exactly the glyph pixels in `ink`,
// every other pixel of the box in `paper`.
void ExpectText(Headless& h, int x, int y, const std::string& text, int ink, int paper) {
    for (int dy = 0; dy < 8; ++dy)
        for (int dx = 0; dx < 8 * int(text.size()); ++dx)
            ASSERT_EQ(h.Pixel(x + dx, y + dy), GlyphInk(text, dx, dy) ? ink : paper)
                << '"' << text << "\" at (" << x << ", " << y << ") pixel " << dx << ", " << dy;
}

// A board label: white text at (x, y) with a black copy one pixel right and
// down on top of it.
void ExpectLabel(Headless& h, int x, int y, const std::string& text) {
    bool sawWhite = false;
    for (int dy = 0; dy <= 8; ++dy)
        for (int dx = 0; dx <= 8 * int(text.size()); ++dx) {
            const int p = h.Pixel(x + dx, y + dy);
            if (GlyphInk(text, dx - 1, dy - 1)) {
                ASSERT_EQ(p, 0) << "label " << text << " at (" << x << ", " << y << ") pixel " << dx << ", " << dy;
            } else if (GlyphInk(text, dx, dy)) {
                ASSERT_EQ(p, 15) << "label " << text << " at (" << x << ", " << y << ") pixel " << dx << ", " << dy;
                sawWhite = true;
            }
        }
    EXPECT_TRUE(sawWhite) << text;
}

// Top-left grid corner of a square.
int Left(const Geometry& g, int side, int column) { return g.x + (side == 1 ? 0 : 320) + (column - 1) * g.pitch; }
int Top(const Geometry& g, int row) { return g.y + (row - 1) * g.pitch; }

TEST(ScreenLayout, GridFrameAndSquaresAtEveryPitch) {
    for (const Geometry& s : kSizes) {
        SCOPED_TRACE("size " + std::to_string(s.size));
        Game g(s.size);
        const int n = s.size, c = s.pitch, w = n * c, X = s.x, Y = s.y;
        // As the game built it (the far corner is clear of the first ship).
        EXPECT_EQ(GameState.CellSize, c);
        EXPECT_EQ(g->Pixel(X + w, Y + w), 8);
        EXPECT_EQ(g->Pixel(X + w + 320, Y + w), 8);
        EXPECT_FALSE(DisplayBlanked());

        Rebuild(n);
        EXPECT_EQ(BoardGridX(1), X);
        EXPECT_EQ(BoardGridX(2), X + 320);
        EXPECT_EQ(BoardGridY(), Y);
        for (int i = 0; i <= n; ++i) {
            // Dark grid lines through the frame, each with its white relief.
            EXPECT_EQ(g->Pixel(X + i * c, Y + c / 2), 8) << i;
            EXPECT_EQ(g->Pixel(X + i * c + 1, Y + c / 2), 15) << i;
            EXPECT_EQ(g->Pixel(X + c / 2, Y + i * c), 8) << i;
            EXPECT_EQ(g->Pixel(X + c / 2, Y + i * c + 1), 15) << i;
            EXPECT_EQ(g->Pixel(X - 19, Y + i * c), 8) << "lines cross the side strips " << i;
            EXPECT_EQ(g->Pixel(X + i * c, Y + w + 9), 8) << "lines cross the bottom strip " << i;
        }
        // Frame outline, light grey strips, white corners, white outside.
        EXPECT_EQ(g->Pixel(X - 20, Y + c / 2), 8);
        EXPECT_EQ(g->Pixel(X + w + 20, Y + c / 2), 8);
        EXPECT_EQ(g->Pixel(X + c / 2, Y - 10), 8);
        EXPECT_EQ(g->Pixel(X + c / 2, Y + w + 10), 8);
        EXPECT_EQ(g->Pixel(X - 19, Y + c / 2), 7);
        EXPECT_EQ(g->Pixel(X + c / 2, Y + w + 9), 7);
        for (auto [x, y] : {std::pair{X - 20, Y - 10}, {X - 1, Y - 1}, {X + w + 1, Y - 1}, {X + w + 20, Y - 10},
                            {X - 20, Y + w + 10}, {X - 1, Y + w + 1}, {X + w + 20, Y + w + 10}, {X - 21, Y},
                            {X + w + 21, Y + c / 2}, {X + c / 2, Y - 11}, {X + c / 2, Y + w + 11}})
            EXPECT_EQ(g->Pixel(x, y), 15) << x << ", " << y;
        // Every square of both boards reads "not yet shot at".
        for (int side = 1; side <= 2; ++side)
            for (int r = 1; r <= n; ++r)
                for (int col = 1; col <= n; ++col) {
                    ASSERT_EQ(g->Pixel(CentreX(side, col, n), CentreY(r, n)), 7) << side << ": " << col << ", " << r;
                    ASSERT_EQ(CellState(side, col, r), 7) << side << ": " << col << ", " << r;
                }
    }
}

TEST(ScreenLayout, LabelsInLineWithTheSquares) {
    for (const Geometry& s : kSizes) {
        SCOPED_TRACE("size " + std::to_string(s.size));
        Game g(s.size);
        Rebuild(s.size);
        const int n = s.size, c = s.pitch, w = n * c, X = s.x, Y = s.y;
        std::vector<int> columns = {1, n}, rows = {1, n};
        if (n >= 9) rows.push_back(9);
        if (n >= 10) rows.push_back(10);
        if (n >= 17) columns.push_back(17);
        for (int i : columns) {
            const std::string letter(1, ColumnLetters[i]);
            const int x = X - (c + 8) / 2 + i * c;
            ExpectLabel(*g, x, Y - 9, letter);
            ExpectLabel(*g, x, Y + w + 1, letter);
        }
        for (int i : rows) {
            const std::string number = std::to_string(i);
            const int y = Y - (c + 8) / 2 + i * c;
            // Two-digit numbers start 8 pixels further left, ending where one digit does.
            ExpectLabel(*g, i < 10 ? X - 10 : X - 18, y, number);
            ExpectLabel(*g, X + w + 1, y, number);
        }
    }
    EXPECT_EQ(ColumnLetters[17], 'R');
}

TEST(ScreenLayout, RightBoardIsTheLeftOneCopiedAtEverySize) {
    Game g(10);
    for (int n = 5; n <= 20; ++n) {
        Rebuild(n);
        const int c = CellPitch(n), w = n * c, X = GridLeft(1, n), Y = GridTop(n);
        // The frame (at size 15 it reaches 5 pixels beyond the copy rectangle
        // on three sides) and the rest of the copy rectangle.
        const int x1 = std::min(40, X - 20), y1 = std::min(60, Y - 10), x2 = std::max(280, X + w + 20);
        int frame = 0;
        for (int y = y1; y <= 300; ++y)
            for (int x = x1; x <= x2; ++x) {
                ASSERT_EQ(g->Pixel(x + 320, y), g->Pixel(x, y)) << "size " << n << " at " << x << ", " << y;
                if (g->Pixel(x, y) == 8 && (x < 40 || x > 280 || y < 60)) ++frame;
            }
        if (n == 15) {
            EXPECT_GT(frame, 0) << "the outer frame lines were compared";
        }
        // Between and beside the boards only background.
        for (int y = 40; y <= 295; ++y) {
            ASSERT_EQ(g->Pixel(320, y), 15) << y;
            ASSERT_EQ(g->Pixel(x1 - 1, y), 15) << y;
            ASSERT_EQ(g->Pixel(x2 + 321, y), 15) << y;
        }
    }
}

TEST(ScreenLayout, TitleMenuAndOuterFrame) {
    Game g(10);
    // The screen as the game built it, before anything is redrawn.
    EXPECT_EQ(g->Pixel(0, 0), 7);
    EXPECT_EQ(g->Pixel(639, 349), 7);
    EXPECT_EQ(g->Pixel(1, 1), 0);
    EXPECT_EQ(g->Pixel(638, 348), 0);
    EXPECT_EQ(g->Pixel(1, 15), 0);
    EXPECT_EQ(g->Pixel(638, 30), 0);
    EXPECT_EQ(g->Pixel(320, 15), 0);
    EXPECT_EQ(g->Pixel(320, 30), 0);
    EXPECT_EQ(g->Pixel(2, 2), 1);
    EXPECT_EQ(g->Pixel(637, 14), 1);
    EXPECT_EQ(g->Pixel(2, 16), 15);
    EXPECT_EQ(g->Pixel(637, 347), 15);
    ExpectText(*g, 280, 5, "Korvo", 15, 1);
    const char* labels[] = {" New ", " Size", "Sound", " Info", " Exit"};
    for (int i = 1; i <= 5; ++i) {
        EXPECT_STREQ(MenuItems[i], labels[i - 1]);
        ExpectText(*g, 30 + 80 * (i - 1), 20, MenuItems[i], 0, 15);
    }
    ExpectText(*g, 500, 20, "F10-Menu", 0, 15);
    // Nothing else in the title bar but the title.
    EXPECT_EQ(InColour(*g, 15, 2, 2, 637, 14), InColour(*g, 15, 280, 5, 319, 12));
}

TEST(ScreenLayout, SequencerBitFiveBlanksAndLeavesTheOtherBits) {
    Game g(10);
    PortOut(0x3C4, 1);
    PortOut(0x3C5, 0x03);
    ScreenOff();
    EXPECT_TRUE(DisplayBlanked());
    PortOut(0x3C4, 1);
    EXPECT_EQ(PortIn(0x3C5), 0x23);
    ScreenOff();
    PortOut(0x3C4, 1);
    EXPECT_EQ(PortIn(0x3C5), 0x23);
    ScreenOn();
    EXPECT_FALSE(DisplayBlanked());
    PortOut(0x3C4, 1);
    EXPECT_EQ(PortIn(0x3C5), 0x03);
    // A build leaves the display on even when it started blanked.
    ScreenOff();
    Rebuild(12);
    EXPECT_FALSE(DisplayBlanked());
}

TEST(BoardSquares, PaintFillsExactlyTheInnerArea) {
    for (const Geometry& s : kSizes) {
        SCOPED_TRACE("size " + std::to_string(s.size));
        Game g(s.size);
        Rebuild(s.size);
        const int n = s.size, c = s.pitch;
        const struct {
            int side, column, row, colour;
        } paints[] = {{1, n, n, 9}, {2, 1, 1, 12}, {2, n, 2, 12}, {1, 3, n, 12}};
        for (const auto& p : paints) {
            const std::vector<uint8_t> before = g->Screen();
            PaintCell(p.side, p.column, p.row, p.colour);
            const int l = Left(s, p.side, p.column), t = Top(s, p.row);
            EXPECT_EQ(Changed(before, g->Screen()), Box(l + 2, t + 2, l + c - 1, t + c - 1));
            EXPECT_EQ(InColour(*g, p.colour, l, t, l + c, t + c), Box(l + 2, t + 2, l + c - 1, t + c - 1));
            EXPECT_EQ(CellState(p.side, p.column, p.row), p.colour);
        }
    }
    Game g(10);
    Rebuild(10);
    PaintCell(1, 1, 1, 12);
    PaintCell(2, 1, 1, 12);
    EXPECT_EQ(InColour(*g, 12, 0, 0, 639, 349), []() {
        Pixels both = Box(62, 72, 79, 89);
        both.merge(Box(382, 72, 399, 89));
        return both;
    }());
}

TEST(BoardSquares, CrossReadsOneAtEveryPitch) {
    for (int n : {10, 15, 20}) {
        SCOPED_TRACE("size " + std::to_string(n));
        Game g(n);
        Rebuild(n);
        const Geometry s{n, CellPitch(n), GridLeft(1, n), GridTop(n)};
        const int c = s.pitch;
        for (auto [side, column, row] : {std::tuple{1, 2, 3}, {2, n, n}, {2, 1, 1}}) {
            const std::vector<uint8_t> before = g->Screen();
            CrossCell(side, column, row);
            EXPECT_EQ(CellState(side, column, row), 1);
            const int l = Left(s, side, column), t = Top(s, row);
            Pixels diagonals;
            for (int k = 0; k <= c - 2; ++k) diagonals.insert({l + 2 + k, t + 2 + k}), diagonals.insert({l + c - k, t + 2 + k});
            EXPECT_EQ(InColour(*g, 1, l, t, l + c, t + c), diagonals);
            // Only the cross changed; it ends on the right and bottom grid lines.
            for (auto p : Changed(before, g->Screen())) EXPECT_TRUE(diagonals.count(p)) << p.first << ", " << p.second;
            EXPECT_EQ(g->Pixel(l + c, t + c), 1);
            EXPECT_EQ(g->Pixel(l + 2, t + c), 1);
        }
    }
}

TEST(BoardSquares, CellStateHidesThePointerOnlyOnTheComputersBoard) {
    Game g(10);
    Rebuild(10);
    while (!CurrentPointer().visible) ShowPointer();
    uint64_t before = FrameGeneration();
    EXPECT_EQ(CellState(1, 5, 5), 7);
    EXPECT_EQ(FrameGeneration(), before) << "side 1 leaves the pointer alone";
    EXPECT_EQ(CellState(2, 5, 5), 7);
    EXPECT_EQ(FrameGeneration(), before + 2) << "side 2 hides and shows it";
    EXPECT_TRUE(CurrentPointer().visible);
    // Drawing routines give the pointer back as they found it.
    PaintCell(1, 2, 2, 9);
    CrossCell(2, 3, 3);
    GameState.TargetCursor = {1, 1};
    MoveTargetCursor(4, 4);
    StatusLine("Splash !", 0);
    EXPECT_TRUE(CurrentPointer().visible);
    HidePointer();
    PaintCell(1, 2, 3, 9);
    StatusLine("Wait...", 0);
    EXPECT_FALSE(CurrentPointer().visible);
    ShowPointer();
    EXPECT_TRUE(CurrentPointer().visible);
}

TEST(TargetCursor, LeavesEverySquareAsItFoundItButTheMissRing) {
    for (int n : {10, 15, 20}) {
        SCOPED_TRACE("size " + std::to_string(n));
        Game g(n);
        Rebuild(n);
        const int c = CellPitch(n);
        const Geometry s{n, c, GridLeft(1, n), GridTop(n)};
        auto l = [&](int column) { return Left(s, 2, column); };
        auto t = [&](int row) { return Top(s, row); };
        const Pixels hidden;
        GameState.TargetCursor = {1, 1};

        // Water: the ring is drawn in 9 and taken away without a trace.
        std::vector<uint8_t> clean = g->Screen();
        MoveTargetCursor(3, 4);
        EXPECT_EQ(GameState.TargetCursor.Column, 3);
        EXPECT_EQ(GameState.TargetCursor.Row, 4);
        EXPECT_EQ(InColour(*g, 9, 0, 0, 639, 349), Outline(l(3) + 1, t(4) + 1, l(3) + c - 1, t(4) + c - 1));
        EXPECT_EQ(CellState(2, 3, 4), 7);
        MoveTargetCursor(5, 5);
        std::vector<uint8_t> now = g->Screen();
        EXPECT_EQ(Changed(clean, now), Outline(l(5) + 1, t(5) + 1, l(5) + c - 1, t(5) + c - 1));

        // A hit: passed by the cursor it still reads 12 and shows nothing of it.
        PaintCell(2, 6, 6, 12);
        clean = g->Screen();
        MoveTargetCursor(6, 6);
        EXPECT_EQ(CellState(2, 6, 6), 12);
        EXPECT_EQ(g->Pixel(l(6) + 1, t(6) + c / 2), 9);
        EXPECT_EQ(g->Pixel(l(6) + c - 1, t(6) + c / 2), 9);
        // The shot paints under the cursor, then draws the cursor again.
        PaintCell(2, 6, 6, 12);
        MoveTargetCursor(6, 6);
        EXPECT_EQ(InColour(*g, 9, l(6), t(6), l(6) + c, t(6) + c),
                  Outline(l(6) + 1, t(6) + 1, l(6) + c - 1, t(6) + c - 1));
        MoveTargetCursor(7, 6);
        EXPECT_EQ(CellState(2, 6, 6), 12);
        now = g->Screen();
        for (auto [x, y] : Changed(clean, now))
            EXPECT_FALSE(x >= l(6) && x <= l(6) + c && y >= t(6) && y <= t(6) + c) << "trace at " << x << ", " << y;

        // A miss: the cursor leaves the cross without its four ring pixels.
        CrossCell(2, 8, 7);
        MoveTargetCursor(8, 7);
        EXPECT_EQ(CellState(2, 8, 7), 1);
        MoveTargetCursor(1, 1);
        const int L = l(8), T = t(7);
        for (auto [x, y] : {std::pair{L + 2, T + 2}, {L + c - 1, T + c - 1}, {L + c - 1, T + 3}, {L + 3, T + c - 1}})
            EXPECT_EQ(g->Pixel(x, y), 7) << x - L << ", " << y - T;
        EXPECT_EQ(CellState(2, 8, 7), 1);
        EXPECT_EQ(g->Pixel(L + 3, T + 3), 1);
        EXPECT_EQ(g->Pixel(L + c - 2, T + 4), 1);
        EXPECT_EQ(g->Pixel(L + c, T + c), 1) << "the ends on the grid lines stay";
        EXPECT_EQ(g->Pixel(L + c, T + 2), 1);
        EXPECT_EQ(InColour(*g, 9, 0, 0, 639, 349), Outline(l(1) + 1, t(1) + 1, l(1) + c - 1, t(1) + c - 1));
    }
}

struct DecidedCase {
    uint8_t total, player, computer;
    bool clears;
};

TEST(StatusLine, ClearsTheBarOnlyWhileTheGameIsUndecided) {
    const DecidedCase cases[] = {
        {0, 0, 0, true},  // the first game before the fleet is known
        {13, 0, 0, true}, {13, 12, 12, true}, {13, 13, 0, false}, {13, 0, 13, false}, {13, 13, 13, false},
    };
    Game g(10);
    Rebuild(10);
    for (const DecidedCase& k : cases) {
        SCOPED_TRACE(std::to_string(k.total) + " " + std::to_string(k.player) + " " + std::to_string(k.computer));
        // Green over and around the bar, to see what is cleared.
        SetFillStyle(SolidFill, 2);
        Bar(1, 299, 638, 331);
        const std::vector<uint8_t> before = g->Screen();
        GameState.TotalShipCells = k.total;
        GameState.PlayerHits = k.player;
        GameState.ComputerHits = k.computer;
        EXPECT_EQ(GameDecided(), !k.clears);
        StatusLine("", 0);  // the empty text draws nothing
        EXPECT_EQ(Changed(before, g->Screen()), k.clears ? Box(2, 300, 637, 330) : Pixels{});
        EXPECT_EQ(InColour(*g, 15, 0, 299, 639, 331), k.clears ? Box(2, 300, 637, 330) : Pixels{});
    }
}

TEST(StatusLine, DoubleDrawnCentredTextFitsTheBar) {
    Game g(10);
    Rebuild(10);
    GameState.TotalShipCells = 0;
    const char* texts[] = {"Use arrow keys , space , F & Enter to place boat", "Booom ! You hit a boat !",
                           "Enter New Size [5..20] : ", "Zadaj suradnice: B7", "Computer Wins !",
                           "T20 : I hit your boat !", "Wait...", "i", "W"};
    for (const std::string text : texts) {
        SCOPED_TRACE(text);
        SetTextStyle(SmallFont, HorizDir, 7);
        const int w = TextWidth(text), x = (639 - w) / 2;
        // One plain drawing at the centred place, for comparison.
        SetFillStyle(SolidFill, 15);
        Bar(2, 300, 637, 330);
        SetColor(12);
        OutTextXY(x, 300, text);
        const Pixels once = InColour(*g, 12, 0, 0, 639, 349);
        ASSERT_FALSE(once.empty());

        const std::vector<uint8_t> before = g->Screen();
        StatusLine(text, 12);
        const Pixels ink = InColour(*g, 12, 0, 0, 639, 349);
        Pixels twice = once;
        for (auto [px, py] : once) twice.insert({px + 1, py});
        EXPECT_EQ(ink, twice);
        for (auto [px, py] : ink) {
            ASSERT_TRUE(px >= 2 && px <= 637 && py >= 300 && py <= 330) << px << ", " << py;
            ASSERT_TRUE(px >= x && px <= x + w + 1) << px << " outside " << x << ".." << x + w;
        }
        // Everything else on the screen stays.
        for (auto [px, py] : Changed(before, g->Screen())) ASSERT_TRUE(ink.count({px, py}) || (py >= 300 && py <= 330));
    }
}

TEST(StatusLine, DecidedGameRedrawsOnlyTheTextsOwnPixels) {
    Game g(10);
    Rebuild(10);
    GameState.TotalShipCells = 13;
    GameState.PlayerHits = 12;
    StatusLine("Booom ! You hit a boat !", 12);  // shown before the hit is counted
    GameState.PlayerHits = 13;
    // The winner's flash: one clearing call, then colour changes only.
    ++GameState.TotalShipCells;
    StatusLine("You Win !", 0);
    --GameState.TotalShipCells;
    EXPECT_TRUE(InColour(*g, 12, 2, 300, 637, 330).empty());
    const Pixels black = InColour(*g, 0, 2, 300, 637, 330);
    ASSERT_FALSE(black.empty());
    const std::vector<uint8_t> before = g->Screen();
    StatusLine("You Win !", 8);
    EXPECT_EQ(Changed(before, g->Screen()), black);
    EXPECT_EQ(InColour(*g, 8, 2, 300, 637, 330), black);
    StatusLine("You Win !", 0);
    EXPECT_EQ(g->Screen(), before);
}

}  // namespace
}  // namespace korvo::test
