// Screen layout, board geometry, board squares, target cursor, status line.
#pragma once
#include <cstdint>
#include <string>

namespace korvo {

extern const char* const MenuItems[6];  // [1..5]

void BuildScreen();
void ScreenOff();
void ScreenOn();
void DrawTitleAndMenu();
void DrawBoardGrid();
void DrawBoardLabels();

// Side 1 is the player's board (left), any other side the computer's.
void PaintCell(int side, int column, int row, int colour);
void CrossCell(int side, int column, int row);
// The colour of the square's centre pixel: WaterColour, ShipColour,
// HitColour or MissColour on a board square.
uint8_t CellState(int side, int column, int row);
void MoveTargetCursor(uint8_t column, uint8_t row);
void StatusLine(const std::string& text, uint8_t colour);
// Status lines drawn so far (it only grows): whether the game drew its own since.
uint32_t StatusLinesDrawn();

// Board geometry that placement, battle and menu share.
// Pixels a square measures for a board of `boardSize` squares: 20, 14 or 10.
int CellSizeFor(int boardSize);
int BoardGridX(int side);  // left grid line: 160 - W div 2, 320 more for side 2
int BoardGridY();          // top grid line: 170 - W div 2
// Top-left grid corner of square (column, row).
int SquareLeft(int side, int column);
int SquareTop(int row);
// The centre pixel of a square, the one CellState reads.
int SquareCentreX(int side, int column);
int SquareCentreY(int row);
// num / den rounded to the nearest integer, halves away from zero (den > 0):
// how pixel offsets map to squares.
inline int DivRoundHalfAway(int num, int den) {
    int q = num / den, rem = num % den;
    if (2 * (rem < 0 ? -rem : rem) >= den) q += num < 0 ? -1 : 1;
    return q;
}
// One side has hit every ship square of the other (never while the total is 0).
bool GameDecided();

}  // namespace korvo
