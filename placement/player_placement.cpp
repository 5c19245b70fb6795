// The player's fleet placement: one ship at a time moved, turned, mirrored
// and dropped on the left board. The fleet lives only as colour-9 squares.
#include <algorithm>

#include "core/game_state.h"
#include "input/input.h"
#include "link/link_game.h"
#include "menu/menu.h"
#include "placement/placement.h"
#include "platform/console.h"
#include "platform/graph.h"
#include "platform/mouse.h"
#include "screen/screen.h"

namespace korvo {

// Takes the player through the fleet ship by ship, with the screen itself as the record of what
// was placed. PlacePlayerShip owns the background buffer while MoveShip runs the input loop: put
// the background back, change position or shape, save the new background, draw again. WorkCell,
// SavedImage and the shape's size must agree whenever the background is restored, so change them
// only between restoring and saving.
const char PlacePrompt[] = "Use arrow keys , space , F & Enter to place boat";

namespace {

// The Place button's frame between the boards, both end points included.
constexpr int PlaceLeft = 290, PlaceTop = 160, PlaceRight = 350, PlaceBottom = 180;

// The pixels under the ship's box go back; the ship in play is off the screen.
void RestoreBackground() {
    HidePointer();
    // WorkCell must still be the square the image was taken at, so this runs before any move or
    // turn.
    PutImage(SquareLeft(1, GameState.WorkCell.Column) + 2, SquareTop(GameState.WorkCell.Row) + 2,
             GameState.SavedImage, CopyPut);
    ShowPointer();
}

// Step 5 of the loop: a button is down.
void HandleButtons(uint16_t buttons, uint8_t shape) {
    if (buttons != 1) {
        while (MousePress() != 0) {
        }
        GameState.KeyFlags.Space = true;
        return;
    }
    while (MousePress() != 0) {
    }
    // Where the left button went down counts, not where it came up.
    const int x = GameState.PressX, y = GameState.PressY;
    // Within its height, between its left and right edges.
    if (y >= PlaceTop && y <= PlaceBottom && x > PlaceLeft && x < PlaceRight) GameState.KeyFlags.Enter = true;
    if (y >= 20 && y <= 30 && MenuClick()) return;
    const int n = GameState.BoardSize, c = GameState.CellSize;
    const ShipShape& s = GameState.ShapeCatalogue[shape];
    const int column = DivRoundHalfAway(x - BoardGridX(1) + c / 2, c);
    const int row = DivRoundHalfAway(y - BoardGridY() + c / 2, c);
    if (column >= 1 && row >= 1 && column <= n + 1 - s.Width && row <= n + 1 - s.Height)
        GameState.WorkCell = {uint8_t(column), uint8_t(row)};
}

void HandleCursorKeys(uint8_t shape) {
    const TKeyFlags& k = GameState.KeyFlags;
    const ShipShape& s = GameState.ShapeCatalogue[shape];
    const int n = GameState.BoardSize;
    CellPos& w = GameState.WorkCell;
    if (k.Up && w.Row > 1) --w.Row;
    if (k.Down && w.Row < n + 1 - s.Height) ++w.Row;
    if (k.Left && w.Column > 1) --w.Column;
    if (k.Right && w.Column < n + 1 - s.Width) ++w.Column;
}

bool IsLetterF(uint8_t key) { return key == 'F' || key == 'f'; }

}  // namespace

void PlacePlayerFleet() {
    DrawPlaceButton();
    GameState.StatusText = PlacePrompt;
    StatusLine(GameState.StatusText, 0);
    Beep(100, 10);
    for (int i = 1; i <= 8 && GameState.FleetTable[GameState.BoardSize][i] != 0 &&
                    !GameState.NewGameRequested;
         ++i)
        PlacePlayerShip(GameState.FleetTable[GameState.BoardSize][i]);
    StatusLine("", 0);
    // Wiped also when no button was drawn.
    SetFillStyle(SolidFill, 15);
    HidePointer();
    Bar(PlaceLeft, PlaceTop, PlaceRight, PlaceBottom);
    ShowPointer();
}

void DrawPlaceButton() {
    // An unanswered query leaves the function number in AX.
    MouseRegs r;
    r.ax = MouseFn::PressInfo;
    r.bx = 0;
    Int33(r);
    if (r.ax == 5) return;
    HidePointer();
    SetFillStyle(SolidFill, 7);
    Bar(PlaceLeft, PlaceTop, PlaceRight, PlaceBottom);
    SetColor(0);
    Rectangle(PlaceLeft, PlaceTop, PlaceRight, PlaceBottom);
    // Raised: white at the top and left, dark grey at the bottom and right.
    SetColor(15);
    Line(PlaceLeft + 1, PlaceTop + 1, PlaceRight - 1, PlaceTop + 1);
    Rectangle(PlaceLeft + 1, PlaceTop + 1, PlaceLeft + 2, PlaceBottom - 1);
    SetTextStyle(DefaultFont, HorizDir, 1);
    OutTextXY(PlaceLeft + 9, PlaceTop + 6, "Place");
    SetColor(8);
    Line(PlaceLeft + 3, PlaceBottom - 1, PlaceRight - 1, PlaceBottom - 1);
    Rectangle(PlaceRight - 2, PlaceTop + 1, PlaceRight - 1, PlaceBottom - 1);
    SetColor(0);
    Rectangle(PlaceLeft, PlaceTop, PlaceRight, PlaceBottom);
    OutTextXY(PlaceLeft + 10, PlaceTop + 7, "Place");
    ShowPointer();
}

void PlacePlayerShip(uint8_t shape) {
    const ShipShape& s = GameState.ShapeCatalogue[shape];
    const int c = GameState.CellSize, x0 = BoardGridX(1), y0 = BoardGridY();
    // Big enough for the box turned either way.
    const int side = std::max(s.Width, s.Height) * c;
    HidePointer();
    GameState.SavedImageSize = uint16_t(ImageSize(x0 + 2, y0 + 2, x0 + side, y0 + side));
    GameState.SavedImage = GetMem(GameState.SavedImageSize);
    // Taken before the first DrawShip, or the ship's own squares would count as background.
    // MoveShip starts at the same square, (1, 1), and reuses the buffer for each later save.
    GetImage(x0 + 2, y0 + 2, x0 + s.Width * c, y0 + s.Height * c, GameState.SavedImage);
    ShowPointer();
    DrawShip(1, 1, shape);
    MoveShip(shape);
    FreeMem(GameState.SavedImage, GameState.SavedImageSize);
    GameState.SavedImage = nullptr;
}

void MoveShip(uint8_t shape) {
    TKeyFlags& k = GameState.KeyFlags;
    const ShipShape& s = GameState.ShapeCatalogue[shape];
    GameState.WorkCell = {1, 1};
    do {
        ClearKeyFlags();
        const bool key = KeyWaiting();
        const uint16_t buttons = MousePress();
        if (!key && buttons == 0) {
            if (LinkGameOn()) LinkAttend();
            // In a do-while this goes to the loop test, so a new game request raised meanwhile
            // still ends the wait.
            continue;
        }
        // A key typed while a button is down waits for a later step.
        if (buttons == 0) {
            Beep(1000, 5);
            ReadKeyFlags();
        }
        RestoreBackground();
        if (buttons != 0) HandleButtons(buttons, shape);
        HandleCursorKeys(shape);
        if (k.Space || IsLetterF(GameState.LastKey)) TransformShape(shape);
        MenuKeys();
        HidePointer();
        const int left = SquareLeft(1, GameState.WorkCell.Column), top = SquareTop(GameState.WorkCell.Row);
        // Comes after the turn, since the saved area follows the new width and height, and before
        // DrawShip, which would paint the ship into it.
        GetImage(left + 2, top + 2, left + s.Width * GameState.CellSize,
                 top + s.Height * GameState.CellSize, GameState.SavedImage);
        DrawShip(GameState.WorkCell.Column, GameState.WorkCell.Row, shape);
        // The drop test reads the screen: the pointer stays hidden until here.
        if (k.Enter && !DropShip(GameState.WorkCell.Column, GameState.WorkCell.Row, shape)) {
            k.Enter = false;
            Beep(500, 20);
        }
        ShowPointer();
    } while (!k.Enter && !GameState.NewGameRequested);
}

// Works on the catalogue record itself, so the new orientation stays. Space and F are tested
// apart; when both hold, the turn comes first and the mirror uses the turned size.
void TransformShape(uint8_t shape) {
    ShipShape& s = GameState.ShapeCatalogue[shape];
    const int n = GameState.BoardSize;
    if (GameState.KeyFlags.Space) {
        const ShipShape old = s;
        const int w = old.Width, h = old.Height;
        // A quarter turn to the left: in a box 3 wide and 2 high, cell (1,3) goes to (1,1) and
        // (2,1) to (3,2). Reading from the copy matters because source and target cells overlap.
        for (int r = 1; r <= h; ++r)
            for (int c = 1; c <= w; ++c) s.Cells[w - c + 1][r] = old.Cells[r][c];
        s.Width = uint8_t(h);
        s.Height = uint8_t(w);
        CellPos& cell = GameState.WorkCell;
        // A ship 1 wide and 4 high at column 10 of 10 would stick out once turned, so it moves to
        // 10 - 4 + 1 = 7.
        if (cell.Column > n - s.Width + 1) cell.Column = uint8_t(n - s.Width + 1);
        if (cell.Row > n - s.Height + 1) cell.Row = uint8_t(n - s.Height + 1);
    }
    if (IsLetterF(GameState.LastKey)) {
        const ShipShape old = s;
        const int w = old.Width, h = old.Height;
        for (int r = 1; r <= h; ++r)
            for (int c = 1; c <= w; ++c) s.Cells[r][w - c + 1] = old.Cells[r][c];
    }
}

// Needs SavedImage to be the background of this very position, for it wipes the ship with it
// before looking. The nine offsets cover a square and its eight neighbours, so ships may not touch
// even at a corner. The ship is drawn again whatever the answer.
bool DropShip(uint8_t column, uint8_t row, uint8_t shape) {
    static constexpr int Dx[9] = {0, 0, 1, 1, 1, 0, -1, -1, -1};
    static constexpr int Dy[9] = {0, -1, -1, 0, 1, 1, 1, 0, -1};
    const ShipShape& s = GameState.ShapeCatalogue[shape];
    bool ok = true;
    // Only the ships dropped before may be seen by the test.
    HidePointer();
    PutImage(SquareLeft(1, column) + 2, SquareTop(row) + 2, GameState.SavedImage, CopyPut);
    ShowPointer();
    for (int r = 1; r <= s.Height; ++r)
        for (int c = 1; c <= s.Width; ++c) {
            if (s.Cells[r][c] == 0) continue;
            const int x = column + c - 1, y = row + r - 1;
            for (int i = 0; i < 9; ++i)
                if (CellState(1, x + Dx[i], y + Dy[i]) == ShipColour) ok = false;
        }
    DrawShip(column, row, shape);
    return ok;
}

// Zero cells of the box are skipped and keep what is on the screen; after an accepted drop the
// painted squares are what later tests find.
void DrawShip(uint8_t column, uint8_t row, uint8_t shape) {
    const ShipShape& s = GameState.ShapeCatalogue[shape];
    HidePointer();
    for (int r = 1; r <= s.Height; ++r)
        for (int c = 1; c <= s.Width; ++c)
            if (s.Cells[r][c] == 1) PaintCell(1, column + c - 1, row + r - 1, ShipColour);
    ShowPointer();
    Beep(50, 10);
}

}  // namespace korvo
