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

void PaintCell(int side, int column, int row, int colour);
void CrossCell(int side, int column, int row);
uint8_t CellState(int side, int column, int row);
void MoveTargetCursor(uint8_t column, uint8_t row);
void StatusLine(const std::string& text, uint8_t colour);

// Geometry helpers (the formulas every Part shares).
int BoardGridX(int side);  // left grid line of the board
int BoardGridY();          // top grid line
bool GameDecided();

}  // namespace korvo
