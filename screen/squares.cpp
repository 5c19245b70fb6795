// Board squares as the game's memory, the target cursor and the status line.
#include <string>

#include "core/game_state.h"
#include "input/input.h"
#include "platform/graph.h"
#include "screen/screen.h"

namespace korvo {

int SquareLeft(int side, int column) { return BoardGridX(side) + (column - 1) * GameState.CellSize; }
int SquareTop(int row) { return BoardGridY() + (row - 1) * GameState.CellSize; }
int SquareCentreX(int side, int column) { return SquareLeft(side, column) + GameState.CellSize - GameState.CellSize / 2; }
int SquareCentreY(int row) { return SquareTop(row) + GameState.CellSize - GameState.CellSize / 2; }

bool GameDecided() {
    const TGameState& g = GameState;
    return g.TotalShipCells != 0 && (g.PlayerHits == g.TotalShipCells || g.ComputerHits == g.TotalShipCells);
}

void PaintCell(int side, int column, int row, int colour) {
    const int c = GameState.CellSize, l = SquareLeft(side, column), t = SquareTop(row);
    SetFillStyle(SolidFill, colour);
    HidePointer();
    Bar(l + 2, t + 2, l + c - 1, t + c - 1);
    ShowPointer();
}

void CrossCell(int side, int column, int row) {
    const int c = GameState.CellSize, l = SquareLeft(side, column), t = SquareTop(row);
    SetColor(MissColour);
    HidePointer();
    Line(l + 2, t + 2, l + c, t + c);
    Line(l + c, t + 2, l + 2, t + c);
    ShowPointer();
}

uint8_t CellState(int side, int column, int row) {
    const int x = SquareCentreX(side, column), y = SquareCentreY(row);
    // On the player's board the callers keep the pointer off the square
    // themselves; the computer's board may lie under it.
    if (side > 1) HidePointer();
    const uint8_t state = uint8_t(GetPixel(x, y));
    if (side > 1) ShowPointer();
    return state;
}

void MoveTargetCursor(uint8_t column, uint8_t row) {
    const int c = GameState.CellSize;
    HidePointer();
    const CellPos old = GameState.TargetCursor;
    int l = SquareLeft(2, old.Column), t = SquareTop(old.Row);
    SetColor(15);
    Rectangle(l + 1, t + 1, l + c - 1, t + c - 1);
    SetColor(CellState(2, old.Column, old.Row) == HitColour ? HitColour : WaterColour);
    Rectangle(l + 2, t + 2, l + c - 1, t + c - 1);
    GameState.TargetCursor = {column, row};
    l = SquareLeft(2, column);
    t = SquareTop(row);
    SetColor(9);
    Rectangle(l + 1, t + 1, l + c - 1, t + c - 1);
    ShowPointer();
}

namespace {
uint32_t statusLines = 0;
}  // namespace

uint32_t StatusLinesDrawn() { return statusLines; }

void StatusLine(const std::string& text, uint8_t colour) {
    ++statusLines;
    HidePointer();
    // A decided game keeps its bar, so the winner's message can flash by
    // redrawing only its own pixels.
    if (!GameDecided()) {
        SetFillStyle(SolidFill, 15);
        Bar(2, 300, GetMaxX() - 2, 330);
    }
    SetColor(colour);
    SetTextStyle(SmallFont, HorizDir, 7);
    const int room = GetMaxX() - TextWidth(text);
    const int x = room >= 0 ? room / 2 : (room - 1) / 2;
    // Twice, one pixel apart, for strokes two pixels wide.
    OutTextXY(x, 300, text);
    OutTextXY(x + 1, 300, text);
    ShowPointer();
}

}  // namespace korvo
