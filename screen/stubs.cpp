// Placeholders until the real routines land.
#include "screen/screen.h"
namespace korvo {
// Gives functions of screen.h bodies that draw nothing: a square reads as colour 7, the grid
// starts at 0,0 and a game is never decided, whatever GameState holds.
const char* const MenuItems[6] = {"", " New ", " Size", "Sound", " Info", " Exit"};
void BuildScreen() {}
void ScreenOff() {}
void ScreenOn() {}
void DrawTitleAndMenu() {}
void DrawBoardGrid() {}
void DrawBoardLabels() {}
void PaintCell(int, int, int, int) {}
void CrossCell(int, int, int) {}
uint8_t CellState(int, int, int) { return 7; }
void MoveTargetCursor(uint8_t, uint8_t) {}
void StatusLine(const std::string&, uint8_t) {}
int BoardGridX(int) { return 0; }
int BoardGridY() { return 0; }
bool GameDecided() { return false; }
}  // namespace korvo
