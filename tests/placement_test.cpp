// The fleet placement: the player's ships moved, turned, mirrored and
// dropped by keys and mouse and read back from the screen; the computer's
// hidden fleet checked over every board size and many times of day.
#include <gtest/gtest.h>

#include "hosts/virtual_host.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <ostream>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "core/game_state.h"
#include "input/input.h"
#include "placement/placement.h"
#include "platform/console.h"
#include "platform/graph.h"
#include "platform/host.h"
#include "platform/mouse.h"
#include "tests/support.h"

namespace korvo::test {
namespace {

using Square = std::pair<int, int>;  // column, row
using Squares = std::set<Square>;

// Ship squares of the fleet per board size.
constexpr int kFleetSquares[21] = {0, 0, 0, 0, 0, 3, 6, 10, 10, 13, 13, 16, 23, 26, 31, 31, 32, 34, 34, 36, 45};

// Light blue squares of the player's board, by their centre pixels.
Squares BlueSquares(const Headless& h) {
    // The size is taken from the running game, so the result follows the board that is on the
    // screen. The first argument of CentreX picks the board, 1 for the player's and 2 for the
    // computer's.
    const int n = GameState.BoardSize;
    Squares out;
    for (int c = 1; c <= n; ++c)
        for (int r = 1; r <= n; ++r)
            if (h.Pixel(CentreX(1, c, n), CentreY(r, n)) == 9) out.insert({c, r});
    return out;
}

// Squares are not clipped to the board, so a wrong shift shows up as a mismatch and is not hidden.
Squares Shifted(const Squares& cells, int dc, int dr) {
    Squares out;
    for (auto [c, r] : cells) out.insert({c + dc, r + dr});
    return out;
}

// Ship squares of a picture given as rows, '1' a ship square, with its
// top-left corner on (column, row).
Squares Picture(std::vector<std::string> rows, int column = 1, int row = 1) {
    Squares out;
    for (int r = 0; r < int(rows.size()); ++r)
        for (int c = 0; c < int(rows[r].size()); ++c)
            if (rows[r][c] == '1') out.insert({column + c, row + r});
    return out;
}

// The reverse of Picture: it writes a catalogue entry as rows of '1' and '0'. Cells is indexed row
// first and from 1, while the strings count from 0.
std::vector<std::string> Rows(const ShipShape& s) {
    std::vector<std::string> rows;
    for (int r = 1; r <= s.Height; ++r) {
        std::string line;
        for (int c = 1; c <= s.Width; ++c) line += s.Cells[r][c] ? '1' : '0';
        rows.push_back(line);
    }
    return rows;
}

// A negative count moves left or up: the loop for the other direction then has nothing to do.
// Columns go before rows, and a step the game refuses at an edge is lost and not made up for.
void MoveBy(Headless& h, int columns, int rows) {
    for (int i = 0; i < columns; ++i) h.ExtKey(Scan::Right);
    for (int i = 0; i < -columns; ++i) h.ExtKey(Scan::Left);
    for (int i = 0; i < rows; ++i) h.ExtKey(Scan::Down);
    for (int i = 0; i < -rows; ++i) h.ExtKey(Scan::Up);
    h.RunUntilIdle();
}

// The frequencies the speaker went through, 0 for silence.
std::vector<unsigned> Tones(const Headless& h) {
    // Durations are dropped, so expected lists name the pitches alone; Buzzed looks at the time as
    // well.
    std::vector<unsigned> out;
    for (const SpeakerEvent& e : h.SpeakerLog()) out.push_back(e.hz);
    return out;
}

bool Buzzed(const Headless& h) {
    const auto& log = h.SpeakerLog();
    // The buzz is 500 Hz followed by silence exactly 20,000 microseconds later. Writing the bound
    // as i + 1 < size keeps an empty log from wrapping below zero.
    for (size_t i = 0; i + 1 < log.size(); ++i)
        if (log[i].hz == 500 && log[i + 1].hz == 0 && log[i + 1].tUs - log[i].tUs == 20000) return true;
    return false;
}

// Drops ships, each from (1, 1), in bands along the bottom of the board,
// far from square (1, 1), with water between them.
struct BottomBands {
    // The next free column, the lowest row of the band in use and its tallest ship so far. The
    // board size is read when the object is made, so the game must already be running.
    int column = 1, bottom = GameState.BoardSize, bandHeight = 0;
    void DropShipInPlay(Headless& h, uint8_t shape) {
        const ShipShape& s = GameState.ShapeCatalogue[shape];
        // A ship that would reach past the right edge opens a new band above the tallest ship of
        // this one, with one row of water between.
        if (column + s.Width - 1 > GameState.BoardSize) {
            bottom -= bandHeight + 1;
            column = 1;
            bandHeight = 0;
        }
        // The ship in play starts at (1, 1). On a board of 10, a ship one high takes 9 steps to
        // row 10 and one two high takes 8, so its lower row ends on row 10.
        MoveBy(h, column - 1, bottom - s.Height);
        h.Key(kEnter);
        h.RunUntilIdle();
        // The extra column is the water the drop rule asks for between neighbours.
        column += s.Width + 1;
        bandHeight = std::max<int>(bandHeight, s.Height);
    }
};

void DropShipsAlongBottom(Headless& h, int count) {
    BottomBands bands;
    // The fleet list is read from index 1, in the order in which the game brings the ships into
    // play. On size 10 the first four fill one band, starting at columns 1, 3, 6 and 9.
    for (int i = 1; i <= count; ++i) bands.DropShipInPlay(h, GameState.FleetTable[GameState.BoardSize][i]);
}

// ---------------------------------------------------------------------------
// Presses on the board

struct PressCase {
    const char* name;
    int size;
    // A screen pixel. On size 10 the press at (80, 90) lies 20 pixels into the grid both ways, and
    // 20 / 20 + 1 makes it square (2, 2).
    int x, y;
    int column, row;  // where the ship's box goes; 0 = it stays at (3, 3)
};

void PrintTo(const PressCase& p, std::ostream* os) { *os << p.name; }

class BoardPress : public ::testing::TestWithParam<PressCase> {};

TEST_P(BoardPress, PutsTheBoxOnThePressedSquareOrLeavesIt) {
    const PressCase& p = GetParam();
    Game g(p.size);
    // The ship first leaves (1, 1), so that a press on square 1 shows as a move and a refused
    // press shows as no move.
    MoveBy(*g, 2, 2);
    const Squares first = BlueSquares(*g);
    ASSERT_EQ(GameState.WorkCell.Column, 3);
    g->Click(p.x, p.y);
    g->RunUntilIdle();
    // A zero column stands for the whole position: the row is then not looked at, and both stay 3.
    const int column = p.column ? p.column : 3, row = p.column ? p.row : 3;
    EXPECT_EQ(GameState.WorkCell.Column, column);
    EXPECT_EQ(GameState.WorkCell.Row, row);
    // The complete ship has to follow its box, with its old squares cleared, and not just the
    // stored position.
    EXPECT_EQ(BlueSquares(*g), Shifted(first, column - 3, row - 3));
}

// Size 10: pitch 20, grid origin (60, 70). Size 11: pitch 14, origin (83, 93);
// its first ship is two squares wide.
INSTANTIATE_TEST_SUITE_P(
    Mapping, BoardPress,
    ::testing::Values(PressCase{"GridCornerIsSquare1", 10, 60, 70, 1, 1},
                      PressCase{"LastPixelOfSquare1", 10, 79, 89, 1, 1},
                      PressCase{"FirstPixelOfSquare2", 10, 80, 90, 2, 2},
                      PressCase{"LeftOfAndAboveTheGrid", 10, 59, 69, 0, 0},
                      PressCase{"LeftOfTheGridOnly", 10, 59, 150, 0, 0},
                      PressCase{"LastPixelOfTheBoard", 10, 259, 269, 10, 10},
                      PressCase{"RightOfTheBoard", 10, 260, 269, 0, 0},
                      PressCase{"BelowTheBoard", 10, 100, 270, 0, 0},
                      PressCase{"Size11LastPixelOfColumn1", 11, 96, 100, 1, 1},
                      PressCase{"Size11FirstPixelOfColumn2", 11, 97, 107, 2, 2},
                      PressCase{"Size11WideBoxFitsAtColumn10", 11, 215, 107, 10, 2},
                      PressCase{"Size11WideBoxWouldStickOut", 11, 225, 107, 0, 0},
                      PressCase{"Size20BoxAgainstTheCorner", 20, 239, 259, 18, 19},
                      PressCase{"Size20OneColumnTooFar", 20, 240, 259, 0, 0},
                      PressCase{"BetweenTheBoards", 5, 300, 150, 0, 0},
                      PressCase{"RightBoard", 10, 420, 150, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BoardPress, TheSquareWhereTheButtonWentDownCounts) {
    Game g(10);
    // The pointer is on (4, 6) when the button goes down and on (8, 2) when it comes up; the ship
    // must land on the first of the two.
    g->MouseMove(CentreX(1, 4, 10), CentreY(6, 10));
    g->MouseDown();
    g->MouseMove(CentreX(1, 8, 10), CentreY(2, 10));
    g->MouseUp();
    g->RunUntilIdle();
    EXPECT_EQ(BlueSquares(*g), Squares({{4, 6}}));
}

TEST(BoardPress, StraightShipOfThreeGoesOnlyWhereItFits) {
    Game g(10);
    // Four ships are out of the way in rows 9 and 10, so the fifth, three squares in a row, is now
    // in play at (1, 1).
    DropShipsAlongBottom(*g, 4);
    ASSERT_EQ(GameState.FleetTable[10][5], 5);
    const Squares dropped = BlueSquares(*g);
    const Squares atStart = Picture({"111"});
    // From column 9 a ship three wide would need column 11, and from column 10 column 12, so both
    // presses leave the ship at its place.
    for (int column : {9, 10}) {
        g->Click(CentreX(1, column, 10), CentreY(3, 10));
        g->RunUntilIdle();
        EXPECT_EQ(GameState.WorkCell.Column, 1) << "column " << column;
    }
    // Column 8 is the last one that fits: 8 + 3 - 1 = 10.
    g->Click(CentreX(1, 8, 10), CentreY(3, 10));
    g->RunUntilIdle();
    EXPECT_EQ(GameState.WorkCell.Column, 8);
    EXPECT_EQ(GameState.WorkCell.Row, 3);
    // The expected picture is the old one with the ship's three starting squares taken away and
    // its three new ones added, so a press that disturbs the dropped ships fails too.
    Squares expected = dropped;
    for (auto sq : atStart) expected.erase(sq);
    for (auto sq : Picture({"111"}, 8, 3)) expected.insert(sq);
    EXPECT_EQ(BlueSquares(*g), expected);
}

// ---------------------------------------------------------------------------
// The Place button

struct PlacePressCase {
    const char* name;
    int x, y;
    bool drops;
};

void PrintTo(const PlacePressCase& p, std::ostream* os) { *os << p.name; }

class PlaceButton : public ::testing::TestWithParam<PlacePressCase> {};

TEST_P(PlaceButton, OnlyPressesInsideItsFrameDrop) {
    const PlacePressCase& p = GetParam();
    Game g(10);
    // At (3, 3) a dropped ship stays clear of the next one, which starts at (1, 1), and the two
    // can be told apart.
    MoveBy(*g, 2, 2);
    g->Click(p.x, p.y);
    g->RunUntilIdle();
    if (p.drops) {
        // The next ship, two squares wide, is in play at (1, 1).
        EXPECT_EQ(BlueSquares(*g), Squares({{3, 3}, {1, 1}, {2, 1}}));
    } else {
        EXPECT_EQ(BlueSquares(*g), Squares({{3, 3}}));
        EXPECT_EQ(GameState.WorkCell.Column, 3);
        EXPECT_EQ(GameState.WorkCell.Row, 3);
    }
}

// The presses that count run from x 291 to 349 and from y 160 to 180. The side outlines at 290 and
// 350 are outside, while the top and bottom rows belong to the button.
INSTANTIATE_TEST_SUITE_P(Zone, PlaceButton,
                         ::testing::Values(PlacePressCase{"LeftEdge", 291, 170, true},
                                           PlacePressCase{"TopRightCorner", 349, 160, true},
                                           PlacePressCase{"BottomEdge", 320, 180, true},
                                           PlacePressCase{"OnTheLeftOutline", 290, 170, false},
                                           PlacePressCase{"OnTheRightOutline", 350, 170, false},
                                           PlacePressCase{"BelowIt", 320, 181, false},
                                           PlacePressCase{"FarRight", 500, 170, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PlaceButton, IsDrawnWithADriverAndWipedAfterThePlacement) {
    Game g(5);
    EXPECT_EQ(g->Pixel(290, 160), 0) << "outline";
    EXPECT_EQ(g->Pixel(300, 161), 15) << "highlight along the top";
    EXPECT_EQ(g->Pixel(292, 170), 15) << "highlight along the left";
    EXPECT_EQ(g->Pixel(300, 179), 8) << "shadow along the bottom";
    EXPECT_EQ(g->Pixel(348, 170), 8) << "shadow along the right";
    EXPECT_EQ(g->Pixel(320, 163), 7) << "face";
    // Counting black pixels in the middle of the button shows that a label is there without tying
    // the test to its letters. The area holds 40 by 8 pixels, and more than 20 of them must be
    // black.
    int black = 0;
    for (int y = 167; y <= 174; ++y)
        for (int x = 300; x <= 339; ++x) black += g->Pixel(x, y) == 0;
    EXPECT_GT(black, 20) << "the label";
    PlaceFleetByKeys(*g);
    // After the last ship the whole rectangle, outline included, has to be back to white, pixel by
    // pixel.
    for (int y = 160; y <= 180; ++y)
        for (int x = 290; x <= 350; ++x) ASSERT_EQ(g->Pixel(x, y), 15) << x << "," << y;
}

TEST(PlaceButton, WithoutADriverNoneIsDrawnAndTheKeysPlaceTheFleet) {
    Headless::Options o;
    o.mouseDriver = false;
    Game g(12, true, o);
    // Asked before and after the placement: without a mouse driver nothing may be drawn there at
    // either time.
    auto buttonAreaWhite = [&] {
        for (int y = 160; y <= 180; ++y)
            for (int x = 290; x <= 350; ++x)
                if (g->Pixel(x, y) != 15) return false;
        return true;
    };
    EXPECT_TRUE(buttonAreaWhite());
    g->Click(CentreX(1, 5, 12), CentreY(5, 12));
    g->RunUntilIdle();
    EXPECT_EQ(GameState.WorkCell.Column, 1) << "no driver, no press";
    PlaceFleetByKeys(*g);
    EXPECT_TRUE(buttonAreaWhite());
    // With no ship left in play, the blue squares are the complete fleet of size 12.
    EXPECT_EQ(BlueSquares(*g).size(), 23u);
    EXPECT_EQ(GameState.TotalShipCells, 23);
}

// ---------------------------------------------------------------------------
// Keeping the box on the board

TEST(KeepOnBoard, CursorKeysStopAtTheEdges) {
    Game g(11);  // first ship two squares wide, one high
    // The box is already in the top left corner, so both steps are refused and the ship stays
    // where it was drawn.
    MoveBy(*g, -1, -1);
    EXPECT_EQ(BlueSquares(*g), Picture({"11"}));
    // Fourteen steps are more than the board has, and the surplus is refused. A box two wide ends
    // in column 10, since 10 + 2 - 1 = 11, and one row high it reaches row 11.
    MoveBy(*g, 14, 14);
    EXPECT_EQ(GameState.WorkCell.Column, 10);
    EXPECT_EQ(GameState.WorkCell.Row, 11);
    EXPECT_EQ(BlueSquares(*g), Picture({"11"}, 10, 11));
    // Turned upright it stays in column 10 and moves up a row to fit.
    g->Key(' ');
    g->RunUntilIdle();
    EXPECT_EQ(GameState.WorkCell.Column, 10);
    EXPECT_EQ(GameState.WorkCell.Row, 10);
    EXPECT_EQ(BlueSquares(*g), Picture({"1", "1"}, 10, 10));
    // Turned back it lies flat again with its left end where the top was.
    g->Key(' ');
    // Turning back does not undo the upward shift: the box keeps row 10, although row 11 would fit
    // again.
    g->RunUntilIdle();
    EXPECT_EQ(BlueSquares(*g), Picture({"11"}, 10, 10));
}

TEST(KeepOnBoard, TurnedStraightShipMovesUpToFit) {
    Game g(10);
    DropShipsAlongBottom(*g, 4);
    Squares dropped = BlueSquares(*g);
    // The ship in play is taken out of the picture, which leaves the four dropped ones to compare
    // with at the end.
    for (auto sq : Picture({"111"})) dropped.erase(sq);
    // This puts the flat ship on columns 8 to 10 of row 10, over two squares of the block dropped
    // at column 9. Those squares must reappear once the ship is turned upright.
    MoveBy(*g, 7, 9);
    ASSERT_EQ(GameState.WorkCell.Column, 8);
    ASSERT_EQ(GameState.WorkCell.Row, 10);
    g->Key(' ');
    g->RunUntilIdle();
    EXPECT_EQ(GameState.WorkCell.Column, 8);
    // Three high, the box cannot start below row 8, since 8 + 3 - 1 = 10; the column still fits
    // and stays.
    EXPECT_EQ(GameState.WorkCell.Row, 8);
    Squares expected = dropped;
    for (auto sq : Picture({"1", "1", "1"}, 8, 8)) expected.insert(sq);
    EXPECT_EQ(BlueSquares(*g), expected) << "the dropped ships under the old box came back";
    // The box now needs three rows: Down is refused.
    MoveBy(*g, 0, 1);
    EXPECT_EQ(GameState.WorkCell.Row, 8);
}

// ---------------------------------------------------------------------------
// Turning and mirroring from the keyboard and the mouse

struct TurnCase {
    const char* name;
    // Called with the running game; the test itself lets the game work through the input
    // afterwards.
    std::function<void(Headless&)> input;
    std::vector<std::string> picture;  // the ship afterwards, at (1, 1)
};

// Size 17: the first ship is shape 6, rows 100 and 111.
const std::vector<std::string> kShape6 = {"100", "111"};
// A turn goes counter-clockwise: the cell in row r, column c moves to row 4 - c, column r. The
// right end of the long row, row 2 column 3, so comes to row 1 column 2.
const std::vector<std::string> kShape6Turned = {"01", "01", "11"};
// A mirror swaps left and right: the single square of the upper row goes from column 1 to column
// 3.
const std::vector<std::string> kShape6Mirrored = {"001", "111"};

void PrintTo(const TurnCase& p, std::ostream* os) { *os << p.name; }

class TurnAndMirror : public ::testing::TestWithParam<TurnCase> {};

// The picture is checked twice, on the screen and in the shape catalogue, because turning rewrites
// the catalogue entry that later steps read.
TEST_P(TurnAndMirror, ShowsTheShipInItsNewOrientation) {
    Game g(17);
    ASSERT_EQ(BlueSquares(*g), Picture(kShape6));
    g->ClearSpeakerLog();
    GetParam().input(*g);
    g->RunUntilIdle();
    EXPECT_EQ(BlueSquares(*g), Picture(GetParam().picture));
    EXPECT_EQ(Rows(GameState.ShapeCatalogue[6]), GetParam().picture);
    // Every step redraws the ship with its short click.
    const std::vector<unsigned> tones = Tones(*g);
    EXPECT_NE(std::find(tones.begin(), tones.end(), 50u), tones.end());
}

// Button 1 and button 2 both turn, wherever the pointer is. The extended key mirrors because its
// scan code 102 equals the character code of 'f'. Inputs that change nothing must still redraw the
// ship, so the click is expected of them too.
INSTANTIATE_TEST_SUITE_P(
    Inputs, TurnAndMirror,
    ::testing::Values(
        TurnCase{"Space", [](Headless& h) { h.Key(' '); }, kShape6Turned},
        TurnCase{"RightButton", [](Headless& h) { h.Click(400, 100, 1); }, kShape6Turned},
        TurnCase{"MiddleButton", [](Headless& h) { h.Click(400, 100, 2); }, kShape6Turned},
        TurnCase{"RightButtonOnTheBoard",
                 [](Headless& h) { h.Click(CentreX(1, 9, 17), CentreY(9, 17), 1); }, kShape6Turned},
        TurnCase{"CapitalF", [](Headless& h) { h.Key('F'); }, kShape6Mirrored},
        TurnCase{"SmallF", [](Headless& h) { h.Key('f'); }, kShape6Mirrored},
        TurnCase{"ExtendedKeyWithScanCode102", [](Headless& h) { h.ExtKey(102); }, kShape6Mirrored},
        TurnCase{"FourTurns", [](Headless& h) { h.Keys("    "); }, kShape6},
        TurnCase{"TwoMirrors", [](Headless& h) { h.Keys("fF"); }, kShape6},
        TurnCase{"TurnThenMirror", [](Headless& h) { h.Keys(" f"); },
                 std::vector<std::string>{"10", "10", "11"}},
        TurnCase{"OtherLetter", [](Headless& h) { h.Key('g'); }, kShape6},
        TurnCase{"Esc", [](Headless& h) { h.Key(kEsc); }, kShape6},
        // F7 asks for the opponent; Esc puts the ship back as it was.
        TurnCase{"F7ThenEsc", [](Headless& h) { h.ExtKey(Scan::F7); h.Key(kEsc); }, kShape6}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TurnAndMirror, LeftAndMiddleHeldTogetherDoNothing) {
    Game g(17);
    g->ClearSpeakerLog();
    // Both go down between two polls of the game.
    MouseButton(0, true);
    MouseButton(2, true);
    // The game runs with both buttons down, and then again after both are up, so neither the press
    // nor the release may count as a turn or a drop.
    g->RunUntilIdle();
    MouseButton(2, false);
    MouseButton(0, false);
    g->RunUntilIdle();
    EXPECT_EQ(BlueSquares(*g), Picture(kShape6));
    EXPECT_TRUE(g->SpeakerLog().empty()) << "not even a redraw";
}

TEST(TurnAndMirror, TheMirroredShipIsDroppedAsShown) {
    Game g(17);
    // The mirror has to outlast the move and the drop: the squares left at (5, 5) must be those of
    // the mirrored ship and not of the catalogue's starting form.
    g->Key('F');
    MoveBy(*g, 4, 4);
    g->Key(kEnter);
    g->RunUntilIdle();
    // Next ship (shape 7) at (1, 1); the mirrored one stays where dropped.
    EXPECT_EQ(BlueSquares(*g), [] {
        Squares s = Picture(kShape6Mirrored, 5, 5);
        for (auto sq : Picture({"010", "111"})) s.insert(sq);
        return s;
    }());
}

// ---------------------------------------------------------------------------
// TransformShape on its own

class TransformShapeTest : public ::testing::Test {
protected:
    // These tests call the function without a running game, so they supply what it reads: a fresh
    // catalogue, a board size and a box position. The reset comes first, so that it cannot wipe
    // the values set after it.
    void SetUp() override {
        ResetGameState();
        InitShapeCatalogue();
        GameState.BoardSize = 10;
        GameState.WorkCell = {1, 1};
    }
    // The function takes its orders from the game state: the Space flag asks for the turn and the
    // last key 'F' for the mirror. A blank as last key asks for no mirror.
    void Transform(uint8_t shape, bool turn, bool mirror) {
        GameState.KeyFlags.Space = turn;
        GameState.LastKey = mirror ? 'F' : ' ';
        TransformShape(shape);
    }
};

TEST_F(TransformShapeTest, QuarterTurnAndMirrorOfShape6) {
    Transform(6, true, false);
    EXPECT_EQ(Rows(GameState.ShapeCatalogue[6]), kShape6Turned);
    // A transform changes the catalogue entry in place, so the mirror needs a fresh one to start
    // from.
    InitShapeCatalogue();
    Transform(6, false, true);
    EXPECT_EQ(Rows(GameState.ShapeCatalogue[6]), kShape6Mirrored);
}

TEST_F(TransformShapeTest, FourTurnsOrTwoMirrorsGiveEveryShapeBack) {
    for (uint8_t s = 1; s <= 15; ++s) {
        // A copy as rows of text, since the catalogue entry itself changes under the calls that
        // follow.
        const auto start = Rows(GameState.ShapeCatalogue[s]);
        for (int i = 0; i < 4; ++i) Transform(s, true, false);
        EXPECT_EQ(Rows(GameState.ShapeCatalogue[s]), start) << "turns, shape " << int(s);
        for (int i = 0; i < 2; ++i) Transform(s, false, true);
        EXPECT_EQ(Rows(GameState.ShapeCatalogue[s]), start) << "mirrors, shape " << int(s);
        // Both in one call: the turn first, then the mirror of the turned shape.
        Transform(s, true, true);
        // The order shows in the result. Shape 6 turned and then mirrored gives 10, 10, 11;
        // mirrored and then turned it would give 11, 01, 01.
        const auto both = Rows(GameState.ShapeCatalogue[s]);
        InitShapeCatalogue();
        Transform(s, true, false);
        Transform(s, false, true);
        EXPECT_EQ(Rows(GameState.ShapeCatalogue[s]), both) << "turn and mirror, shape " << int(s);
        InitShapeCatalogue();
    }
}

TEST_F(TransformShapeTest, TurnsAndMirrorsReachEightOrientationsOfAnAsymmetricShape) {
    for (uint8_t shape : {6, 8}) {
        std::set<std::vector<std::string>> seen;
        // Two mirror states times four turns make eight combinations, each started from a fresh
        // catalogue. The set merges equal pictures, so a shape with a symmetry would leave fewer
        // than eight.
        for (int flip = 0; flip < 2; ++flip)
            for (int turns = 0; turns < 4; ++turns) {
                InitShapeCatalogue();
                if (flip) Transform(shape, false, true);
                for (int t = 0; t < turns; ++t) Transform(shape, true, false);
                seen.insert(Rows(GameState.ShapeCatalogue[shape]));
            }
        EXPECT_EQ(seen.size(), 8u) << "shape " << int(shape);
    }
}

TEST_F(TransformShapeTest, TurnKeepsTheBoxOnTheBoard) {
    // For the turned box, 2 wide and 3 high, the last column that fits is 9 and the last row 8, so
    // the position is pulled back from 10 in both directions.
    GameState.WorkCell = {10, 10};
    Transform(9, true, false);  // 3 x 2 becomes 2 x 3
    EXPECT_EQ(GameState.WorkCell.Column, 9);
    EXPECT_EQ(GameState.WorkCell.Row, 8);
    // The shape is still 2 x 3 from the turn, and from row 10 it would reach row 12. The mirror
    // leaves the position alone even so, as it cannot change the size of the box.
    GameState.WorkCell = {4, 10};
    Transform(9, false, true);  // a mirror never moves it
    EXPECT_EQ(GameState.WorkCell.Column, 4);
    EXPECT_EQ(GameState.WorkCell.Row, 10);
}

// ---------------------------------------------------------------------------
// Dropping

struct DropCase {
    const char* name;
    int firstColumn, firstRow;   // where the single square (ship 1) was dropped
    int secondColumn, secondRow; // where ship 2 (two squares side by side) is dropped
    bool accepted;
};

void PrintTo(const DropCase& p, std::ostream* os) { *os << p.name; }

class Drop : public ::testing::TestWithParam<DropCase> {};

TEST_P(Drop, NeedsWaterAllRoundTheEarlierShips) {
    const DropCase& p = GetParam();
    Game g(10);
    // Ships start at (1, 1), so reaching a column or row takes one step fewer than its number.
    MoveBy(*g, p.firstColumn - 1, p.firstRow - 1);
    g->Key(kEnter);
    g->RunUntilIdle();
    // Ship 2 is already in play at (1, 1). Where ship 1 was dropped on that very square, the set
    // holds it once, which matches the screen, where ship 2 covers it.
    Squares atStart = Picture({"11"});
    atStart.insert({p.firstColumn, p.firstRow});
    ASSERT_EQ(BlueSquares(*g), atStart);
    MoveBy(*g, p.secondColumn - 1, p.secondRow - 1);
    // The clicks of the moves are cleared away, so the log holds the sounds of this drop alone.
    g->ClearSpeakerLog();
    g->Key(kEnter);
    g->RunUntilIdle();
    Squares both = Picture({"11"}, p.secondColumn, p.secondRow);
    both.insert({p.firstColumn, p.firstRow});
    // The buzz is tied to the refusal both ways: it must sound for a refused drop and must not for
    // an accepted one.
    EXPECT_EQ(Buzzed(*g), !p.accepted);
    if (p.accepted) {
        // The third ship (shape 3) is in play at (1, 1).
        for (auto sq : Picture({"10", "11"})) both.insert(sq);
        EXPECT_EQ(BlueSquares(*g), both);
        EXPECT_EQ(GameState.WorkCell.Column, 1);
    } else {
        // Key click, the redraw's click, the drop test's click, then the buzz.
        EXPECT_EQ(Tones(*g), (std::vector<unsigned>{1000, 0, 50, 0, 50, 0, 500, 0}));
        EXPECT_EQ(BlueSquares(*g), both) << "the ship stays in play where it is";
        EXPECT_EQ(GameState.WorkCell.Column, p.secondColumn);
        EXPECT_EQ(GameState.WorkCell.Row, p.secondRow);
    }
}

// Touching at a corner counts as touching: with ship 1 on (5, 5), ship 2 at (3, 4) covers (4, 4)
// and is refused, while at (7, 7) a full square lies between them. The edge cases show that the
// border of the board does not count as a neighbour.
INSTANTIATE_TEST_SUITE_P(
    Rule, Drop,
    ::testing::Values(DropCase{"DiagonalBelowRight", 5, 5, 6, 6, false},
                      DropCase{"DiagonalAboveLeft", 5, 5, 3, 4, false},
                      DropCase{"SideBySide", 5, 5, 6, 5, false},
                      DropCase{"Overlapping", 5, 5, 4, 5, false},
                      DropCase{"WaterToTheRight", 5, 5, 7, 5, true},
                      DropCase{"WaterBelow", 5, 5, 5, 7, true},
                      DropCase{"WaterDiagonally", 5, 5, 7, 7, true},
                      DropCase{"TopEdge", 10, 10, 5, 1, true},
                      DropCase{"LeftEdgeCorner", 10, 10, 1, 1, true},
                      DropCase{"RightEdge", 1, 1, 9, 5, true},
                      DropCase{"BottomRightCorner", 1, 1, 9, 10, true},
                      DropCase{"FirstShipInTheCorners", 10, 1, 1, 10, true},
                      DropCase{"FirstShipOnTheBottomEdge", 5, 10, 5, 1, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Drop, EnterOnAFreeSpotClicksWithoutTheBuzz) {
    Game g(10);
    g->ClearSpeakerLog();
    // Up to the drop test the tones match those of a refused drop; the last pair is then the 50 Hz
    // click of the next ship and not the 500 Hz buzz.
    g->Key(kEnter);
    g->RunUntilIdle();
    // Key click, redraw, drop test, then the next ship drawn at (1, 1).
    EXPECT_EQ(Tones(*g), (std::vector<unsigned>{1000, 0, 50, 0, 50, 0, 50, 0}));
}

TEST(Drop, NextShipAppearsOverTheDroppedOneAndLeavesItIntact) {
    Game g(10);
    // At this moment ship 1 is still in play on (1, 1). The comparison at the end so also says
    // that a dropped ship looks like the same ship in play.
    const std::vector<uint8_t> before = g->Screen();
    g->Key(kEnter);
    g->RunUntilIdle();
    EXPECT_EQ(BlueSquares(*g), Picture({"11"}));
    // Moving the second ship off uncovers the first, which can only look right if the background
    // saved under the new ship already contained the dropped one.
    MoveBy(*g, 0, 3);
    EXPECT_EQ(BlueSquares(*g), Squares({{1, 1}, {1, 4}, {2, 4}}));
    // The first two rows of the board are exactly as before the drop.
    const std::vector<uint8_t> after = g->Screen();
    // At 20 pixels a square from the origin (60, 70), y 70 to 109 are rows 1 and 2, and x 60 to
    // 259 are the ten columns.
    for (int y = 70; y < 110; ++y)
        for (int x = 60; x < 260; ++x)
            ASSERT_EQ(after[y * ScreenWidth + x], before[y * ScreenWidth + x]) << x << "," << y;
}

TEST(Drop, WholeFleetByMouseAndPlaceButton) {
    Game g(9);
    const int n = 9;
    // Spots chosen by hand, each ship at least one square of water apart.
    const Square spots[] = {{1, 1}, {3, 1}, {6, 1}, {1, 4}, {5, 5}};
    for (auto [c, r] : spots) {
        // The press on the board moves the ship, and the press on the Place button that follows
        // drops it there. Both are waiting when the game runs, so it must take them in order.
        g->Click(CentreX(1, c, n), CentreY(r, n));
        g->Click(320, 170);
        g->RunUntilIdle();
    }
    // All five ships have to be accepted for this count; one refused drop would leave its squares
    // missing or a later ship out of place.
    EXPECT_EQ(BlueSquares(*g).size(), 13u);
    EXPECT_EQ(GameState.TotalShipCells, 13) << "the computer's placement ran";
}

TEST(Drop, MenuCommandDuringThePlacementLeavesTheShipInPlay) {
    Game g(10);
    MoveBy(*g, 3, 3);
    const bool sound = GameState.SoundOn;
    // A press on the menu bar during the placement must reach the menu and must not be taken as a
    // press on the board or as a drop.
    g->Click(200, 25);  // Sound on the menu bar
    g->RunUntilIdle();
    EXPECT_NE(GameState.SoundOn, sound);
    g->ExtKey(Scan::F3);  // and back by key
    g->RunUntilIdle();
    EXPECT_EQ(GameState.SoundOn, sound);
    EXPECT_EQ(BlueSquares(*g), Squares({{4, 4}}));
    // The commands may use the status line for themselves, so the prompt for the placement has to
    // be there again afterwards.
    EXPECT_EQ(GameState.StatusText, "Use arrow keys , space , F & Enter to place boat");
}

TEST(SavedBackground, BlockHoldsTheBoxTurnedEitherWay) {
    for (int size : {5, 10, 11, 20}) {
        Game g(size);
        const int c = CellPitch(size);
        BottomBands bands;
        // A fleet has at most eight ships, and a zero ends a shorter list.
        for (int i = 1; i <= 8 && GameState.FleetTable[size][i]; ++i) {
            const uint8_t shape = GameState.FleetTable[size][i];
            // A reference into the live catalogue, so the sizes are those of the shape as it lies
            // now; they are measured before the turns below.
            const ShipShape& s = GameState.ShapeCatalogue[shape];
            // The box spans w x C - 1 by h x C - 1 pixels.
            const unsigned flat = ImageSize(0, 0, s.Width * c - 2, s.Height * c - 2);
            // The box with width and height exchanged. The corners count as part of the image: at
            // 20 pixels a square, three squares give 3 * 20 - 2 = 58, which is pixels 0 to 58, or
            // 59 in all.
            const unsigned upright = ImageSize(0, 0, s.Height * c - 2, s.Width * c - 2);
            // The block has to hold the larger of the two from the start, as a turn during play
            // changes which of them is needed.
            EXPECT_GE(GameState.SavedImageSize, std::max(flat, upright)) << size << " ship " << i;
            // Turned both ways, then dropped out of the way.
            g->Keys("  ");
            g->RunUntilIdle();
            // Two turns leave width and height as they were, so the bands work with the same box,
            // and the drop brings the next ship into play for the next round.
            bands.DropShipInPlay(*g, shape);
        }
        EXPECT_EQ(GameState.TotalShipCells, kFleetSquares[size]);
    }
}

// ---------------------------------------------------------------------------
// The computer's fleet

// Keeps a DOS time of day that moves on every 55 ms of virtual time, and
// stops a placement that keeps drawing from the same seeds.
class ClockHost : public VirtualHost {
public:
    int seedings = 0;
    void TimeOfDay(uint64_t nowUs, int& h, int& m, int& s, int& hs) override {
        // Each reading of the time of day counts as one seeding. The limit turns a placement that
        // would repeat for ever into an exception and so into a failed test.
        if (++seedings > 20000) throw std::runtime_error("the placement never ends");
        VirtualHost::TimeOfDay(nowUs, h, m, s, hs);
    }
};

using Cells = std::vector<Square>;

Cells Normalised(Cells cells) {
    // 99 is above any board coordinate, so the first square replaces it. After the shift the
    // smallest column and row are 0, and sorting makes lists equal whatever order the squares were
    // found in: (5, 7), (4, 7) becomes (0, 0), (1, 0).
    int mc = 99, mr = 99;
    for (auto [c, r] : cells) mc = std::min(mc, c), mr = std::min(mr, r);
    for (auto& [c, r] : cells) c -= mc, r -= mr;
    std::sort(cells.begin(), cells.end());
    return cells;
}

// The set of squares in each of the eight orientations, turned and mirrored.
std::set<Cells> Orientations(const Cells& cells) {
    std::set<Cells> out;
    // The three bits of t are independent: 1 reverses the columns, 2 reverses the rows and 4 swaps
    // the two, which gives all eight orientations. The set merges equal ones, so a 2 x 2 block has
    // one and a straight ship of three has two.
    for (int t = 0; t < 8; ++t) {
        Cells v;
        for (auto [c, r] : cells) {
            int x = t & 1 ? -c : c, y = t & 2 ? -r : r;
            if (t & 4) std::swap(x, y);
            v.push_back({x, y});
        }
        out.insert(Normalised(v));
    }
    return out;
}

// The same form for every orientation of a set of squares.
Cells Canonical(const Cells& cells) { return *Orientations(cells).begin(); }

// Cells is indexed row first, while a square is written column first, hence the exchange.
Cells RecordCells(const ShipShape& s) {
    Cells out;
    for (int r = 1; r <= s.Height; ++r)
        for (int c = 1; c <= s.Width; ++c)
            if (s.Cells[r][c]) out.push_back({c, r});
    return out;
}

// The ships of EnemyGrid: squares joined side by side or corner to corner.
std::vector<Cells> HiddenShips(int n) {
    std::vector<Cells> ships;
    bool seen[22][22] = {};
    for (int c = 1; c <= n; ++c)
        for (int r = 1; r <= n; ++r) {
            // Squares are taken column first in EnemyGrid. One that belongs to a ship already
            // collected is skipped, so a ship is reported once.
            if (!GameState.EnemyGrid[c][r] || seen[c][r]) continue;
            Cells ship, todo = {{c, r}};
            seen[c][r] = true;
            while (!todo.empty()) {
                auto [x, y] = todo.back();
                todo.pop_back();
                ship.push_back({x, y});
                // All eight neighbours count, corners too, so ships that touch diagonally come out
                // as one. The middle step, dx and dy both 0, is the square itself and is already
                // marked.
                for (int dx = -1; dx <= 1; ++dx)
                    for (int dy = -1; dy <= 1; ++dy) {
                        int u = x + dx, v = y + dy;
                        if (u >= 1 && u <= n && v >= 1 && v <= n && GameState.EnemyGrid[u][v] && !seen[u][v]) {
                            // Marked when it is put on the list and not when it is taken off, or a
                            // square with two neighbours in the ship would be collected twice.
                            seen[u][v] = true;
                            todo.push_back({u, v});
                        }
                    }
            }
            ships.push_back(ship);
        }
    return ships;
}

class ComputerFleet : public ::testing::Test {
protected:
    ClockHost host;
    void SetUp() override {
        ResetGameState();
        // This puts the counting clock in the place of the normal host, so the seeds of the
        // placement come from the times a test chooses.
        PlatformReset(&host);
        InitFleetTable();
    }
    // One of the tests writes a fleet of its own into the shared table, and later tests need the
    // normal one back.
    void TearDown() override { InitFleetTable(); }
    // Prepares one placement. The catalogue is renewed because the placement before may have left
    // shapes turned, and the seeding count starts at 0 so that its limit applies to this placement
    // alone.
    void StartAt(int size, uint32_t hundredths) {
        GameState.BoardSize = uint8_t(size);
        host.startHundredths = hundredths;
        host.seedings = 0;
        InitShapeCatalogue();
    }
    // Checks the fleet just placed; records each ship's lay-out on the board.
    void CheckFleet(int n, std::map<int, std::set<Cells>>* layouts = nullptr) {
        SCOPED_TRACE("size " + std::to_string(n) + " at " + std::to_string(host.startHundredths));
        // The ring around the board, column and row 0 and n + 1, has to be empty after a
        // placement.
        for (int i = 0; i <= n + 1; ++i) {
            ASSERT_EQ(GameState.EnemyGrid[0][i], 0);
            ASSERT_EQ(GameState.EnemyGrid[n + 1][i], 0);
            ASSERT_EQ(GameState.EnemyGrid[i][0], 0);
            ASSERT_EQ(GameState.EnemyGrid[i][n + 1], 0);
        }
        int count = 0;
        for (int c = 1; c <= n; ++c)
            for (int r = 1; r <= n; ++r) count += GameState.EnemyGrid[c][r];
        // Squares count as 1, so the sum is the number of ship squares. An overlap of two ships
        // would make it too small.
        EXPECT_EQ(count, kFleetSquares[n]);
        EXPECT_EQ(GameState.TotalShipCells, kFleetSquares[n]);
        // Ships that touched would merge into one shape that is not in the fleet.
        std::map<Cells, int> wanted;  // canonical form -> shape
        for (int i = 1; i <= 8 && GameState.FleetTable[n][i]; ++i) {
            const ShipShape& record = GameState.ShapeCatalogue[GameState.FleetTable[n][i]];
            // The key is the same for a shape in every orientation, so a hidden ship is recognised
            // however it was turned. This relies on a fleet not holding the same form twice; the
            // comparison of the counts below would fail otherwise.
            wanted[Canonical(RecordCells(record))] = GameState.FleetTable[n][i];
        }
        std::vector<Cells> ships = HiddenShips(n);
        ASSERT_EQ(ships.size(), wanted.size());
        for (const Cells& ship : ships) {
            auto it = wanted.find(Canonical(ship));
            // The drawing of the board is built only when the check fails, as the text after an
            // ASSERT is not evaluated before.
            ASSERT_NE(it, wanted.end()) << "a ship of no fleet shape" << [&] {
                std::string t = "\n";
                for (int r = 1; r <= n; ++r) {
                    for (int c = 1; c <= n; ++c) t += GameState.EnemyGrid[c][r] ? '#' : '.';
                    t += "\n";
                }
                for (auto [c, r] : ship) t += "(" + std::to_string(c) + "," + std::to_string(r) + ")";
                return t;
            }();
            const int shape = it->second;
            // A shape is crossed off once found, so a second ship of the same form has nothing
            // left to match.
            wanted.erase(it);
            // The record, reflected in its main diagonal: cell [r][c] lies on
            // column + r - 1, row + c - 1.
            Cells reflected;
            // Column and row are exchanged to follow the board: a record one row high and three
            // wide stands there as three squares below one another.
            for (auto [c, r] : RecordCells(GameState.ShapeCatalogue[shape])) reflected.push_back({r, c});
            EXPECT_EQ(Normalised(ship), Normalised(reflected)) << "shape " << shape;
            if (layouts) (*layouts)[shape].insert(Normalised(ship));
        }
    }
};

TEST_F(ComputerFleet, EverySizeManyTimesOfDayGiveAValidFleetInEveryOrientation) {
    std::map<int, std::set<Cells>> layouts;
    for (int n = 5; n <= 20; ++n)
        for (uint32_t k = 0; k < 300; ++k) {
            // A day has 8,640,000 hundredths of a second. The 300 starts lie 28,807 apart, just
            // under five minutes, and the last is at 8,613,293, so they cover nearly the whole
            // day.
            StartAt(n, k * 28807 % 8640000);
            // Old contents everywhere, also beyond the ring, where nothing may
            // be read or cleared.
            std::memset(GameState.EnemyGrid, 1, sizeof GameState.EnemyGrid);
            HideComputerFleet();
            CheckFleet(n, &layouts);
            // The squares past the ring must still hold the old 1. On a board of 20 the ring ends
            // at index 21 and this loop has nothing to look at.
            for (int c = 0; c < 22; ++c)
                for (int r = n + 2; r < 22; ++r) {
                    ASSERT_EQ(GameState.EnemyGrid[c][r], 1);
                    ASSERT_EQ(GameState.EnemyGrid[r][c], 1);
                }
            // A failed ASSERT in CheckFleet leaves that function only. Stopping here avoids
            // repeating the failure for the thousands of fleets that follow.
            if (HasFatalFailure()) return;
        }
    ASSERT_EQ(layouts.size(), 15u) << "every shape was placed";
    for (auto& [shape, seen] : layouts) {
        // Equality works both ways: each possible orientation must have turned up at least once,
        // and nothing else may have.
        EXPECT_EQ(seen, Orientations(RecordCells(GameState.ShapeCatalogue[shape]))) << "shape " << shape;
    }
}

TEST_F(ComputerFleet, ShipsCanLieAlongEveryEdge) {
    int edges[4] = {};
    for (uint32_t k = 0; k < 200; ++k) {
        // The starts are about 5.5 hundredths apart, one step of the DOS clock: 0, 5, 10, 16 and
        // so on.
        StartAt(5, k * 54925 / 10000);
        HideComputerFleet();
        for (int i = 1; i <= 5; ++i) {
            // The four sums are for the first and last column and the first and last row. One left
            // at 0 would mean that the positions drawn do not reach that edge.
            edges[0] += GameState.EnemyGrid[1][i];
            edges[1] += GameState.EnemyGrid[5][i];
            edges[2] += GameState.EnemyGrid[i][1];
            edges[3] += GameState.EnemyGrid[i][5];
        }
    }
    for (int e : edges) EXPECT_GT(e, 0);
}

TEST_F(ComputerFleet, StraightShipWithoutTurnsStandsInOneColumn) {
    StartAt(10, 0);
    // The ship is placed by a direct call, so the test empties the board itself.
    std::memset(GameState.EnemyGrid, 0, sizeof GameState.EnemyGrid);
    // No mirror or turn: draw until the seed gives flip even and no turns.
    for (uint32_t k = 0;; k += 6) {
        host.startHundredths = k;
        host.now = 0;
        Randomize();
        // The same two draws in the same order as in the placement: first the mirror, set by an
        // odd number below 100, then the turns, 0 to 3. The search ends at a start time that gives
        // neither.
        const bool flip = Random(100) % 2 == 1;
        if (!flip && Random(4) == 0) break;
    }
    // Setting the clock back lets the placement seed itself from the time just found and so draw
    // the same two numbers again.
    host.now = 0;
    PlaceComputerShip(5);
    const CellPos at = GameState.WorkCell;
    EXPECT_EQ(GameState.ShapeCatalogue[5].Width, 3);
    // The ship covers three rows, so its first row may be 8 at most on a board of 10.
    EXPECT_LE(at.Row, 8);
    for (int d = 0; d < 3; ++d) EXPECT_EQ(GameState.EnemyGrid[at.Column][at.Row + d], 1);
}

TEST_F(ComputerFleet, ShipWithNoFreePositionLeavesTheBoardAlone) {
    CountedPlay play;
    StartAt(8, 0);
    std::memset(GameState.EnemyGrid, 0, sizeof GameState.EnemyGrid);
    // Ship squares on each odd column and row leave no square of the 8 x 8 board without a ship on
    // it or next to it; even the corner (8, 8) touches (7, 7).
    for (int c = 1; c <= 8; c += 2)
        for (int r = 1; r <= 8; r += 2) GameState.EnemyGrid[c][r] = 1;
    uint8_t before[22][22];
    std::memcpy(before, GameState.EnemyGrid, sizeof before);
    PlaceComputerShip(1);
    // Column and row 21 lie outside any board and mark that no position was found.
    EXPECT_EQ(GameState.WorkCell.Column, 21);
    EXPECT_EQ(GameState.WorkCell.Row, 21);
    EXPECT_EQ(std::memcmp(before, GameState.EnemyGrid, sizeof before), 0);
    // The search gives up only after using all its draws, and the limit depends on the size of the
    // box, here 1 by 1.
    EXPECT_EQ(play.stats.LastShipDraws, PositionDrawLimit(1, 1));
    // With one ship square gone, the four squares of the far corner are free.
    GameState.EnemyGrid[7][7] = 0;
    PlaceComputerShip(1);
    const CellPos at = GameState.WorkCell;
    // With (7, 7) cleared, the nearest ships are in column 5 and row 5, so the free squares are
    // (7, 7), (7, 8), (8, 7) and (8, 8), and one of them must be chosen.
    EXPECT_GE(at.Column, 7);
    EXPECT_GE(at.Row, 7);
    EXPECT_EQ(GameState.EnemyGrid[at.Column][at.Row], 1);
    EXPECT_LT(play.stats.LastShipDraws, PositionDrawLimit(1, 1));
}

TEST_F(ComputerFleet, DeadEndStartsTheFleetAgainFromALaterTimeOfDay) {
    // A 3 x 3 ship with a notch and a 2 x 2 block fit on a 5 x 5 board only
    // when the big one lies in a corner with its notch inwards.
    std::memset(GameState.FleetTable[5], 0, sizeof GameState.FleetTable[5]);
    // The row was cleared first, so the zero after these two entries ends the fleet. StartAt
    // renews the shapes but not this table, and the special fleet stays for all the starts below.
    GameState.FleetTable[5][1] = 14;
    GameState.FleetTable[5][2] = 4;
    CountedPlay play;
    unsigned long restarts = 0;
    for (uint32_t k = 0; k < 40; ++k) {
        StartAt(5, k * 1000);
        const unsigned long before = play.stats.FleetRestarts;
        const uint64_t t0 = PlatformNowUs();
        ASSERT_NO_THROW(HideComputerFleet());
        const unsigned long r = play.stats.FleetRestarts - before;
        restarts += r;
        // The seed comes from the clock, so a new start before it has moved on would draw the same
        // dead end again. One step is 55 ms, so three restarts must take at least 165 ms of
        // virtual time.
        EXPECT_GE(PlatformNowUs() - t0, r * 55000) << "waited for the clock before each new start";
        EXPECT_EQ(GameState.TotalShipCells, 11);
        std::vector<Cells> ships = HiddenShips(5);
        EXPECT_EQ(ships.size(), 2u);
        for (int i = 0; i <= 6; ++i)
            EXPECT_EQ(GameState.EnemyGrid[0][i] + GameState.EnemyGrid[6][i] + GameState.EnemyGrid[i][0] +
                          GameState.EnemyGrid[i][6],
                      0);
    }
    // If none of the 40 starts ran into a dead end, the restart would not have been tried at all
    // and the test would prove nothing.
    EXPECT_GT(restarts, 0u);
}

TEST(ComputerFleetInTheGame, PlacedAfterThePlayersFleetAtManyTimesOfDay) {
    for (int size : {5, 13, 20})
        for (uint32_t start : {0u, 12u * 360000, 5000017u}) {
            Headless::Options o;
            // The starts are midnight, noon, as an hour has 360,000 hundredths, and a time shortly
            // before two in the afternoon.
            o.startHundredths = start;
            Game g(size, false, o);
            PlaceFleetByKeys(*g);
            SCOPED_TRACE("size " + std::to_string(size));
            EXPECT_EQ(GameState.TotalShipCells, kFleetSquares[size]);
            // Size 20 has eight ships, size 13 six and size 5 two. Ships that touched would be
            // counted as one and make the number too small.
            EXPECT_EQ(HiddenShips(size).size(), size_t(size == 20 ? 8 : size == 13 ? 6 : 2));
            const PointerOverlay p = CurrentPointer();
            EXPECT_TRUE(p.visible);
            // The pointer's picture is compared byte for byte with the hand, so another shape left
            // over from the placement would be noticed.
            EXPECT_EQ(std::memcmp(p.shape, HandShape, sizeof HandShape), 0) << "the hand is back";
            // Nothing of the hidden fleet is drawn.
            for (int c = 1; c <= size; ++c)
                for (int r = 1; r <= size; ++r)
                    ASSERT_EQ(g->Pixel(CentreX(2, c, size), CentreY(r, size)), 7);
        }
}

}  // namespace
}  // namespace korvo::test
