// The fixed screen: frame, title bar, menu bar and the two boards.
#include <algorithm>
#include <string>

#include "core/game_state.h"
#include "platform/console.h"
#include "platform/graph.h"
#include "screen/screen.h"

namespace korvo {

// Paints the fixed 640 by 350 screen: frame, title bar, menu line and the two boards. BuildScreen
// blanks the display, stores the square size and board origin in GameState, draws the left board
// from them and copies its pixels 320 to the right for the second one. The grid has to be drawn
// before the labels, because the labels reuse the shared origin fields for their own offsets and
// leave them changed.
const char* const MenuItems[6] = {"", " New ", " Size", "Sound", " Info", " Exit"};

namespace {

constexpr uint16_t SequencerIndex = 0x3C4;
constexpr uint16_t SequencerData = 0x3C5;
constexpr uint8_t ClockingMode = 0x01;
constexpr uint8_t ScreenOffBit = 0x20;

// Follows the CellSize stored in GameState, so BoardGridX and BoardGridY are right only once
// BuildScreen has set it for the current BoardSize.
int GridWidth() { return GameState.BoardSize * GameState.CellSize; }

}  // namespace

// Keeps the largest board of each step about 200 pixels wide: 10 squares of 20 make 200, 15 of 14
// make 210, 20 of 10 make 200.
int CellSizeFor(int boardSize) { return boardSize <= 10 ? 20 : boardSize <= 15 ? 14 : 10; }

int BoardGridX(int side) { return 160 - GridWidth() / 2 + (side == 1 ? 0 : 320); }

int BoardGridY() { return 170 - GridWidth() / 2; }

void ScreenOff() {
    // The index port picks the register that the data port then reads and writes; going through
    // the old value leaves the other mode bits alone.
    PortOut(SequencerIndex, ClockingMode);
    uint8_t mode = PortIn(SequencerData);
    PortOut(SequencerData, mode | ScreenOffBit);
}

void ScreenOn() {
    PortOut(SequencerIndex, ClockingMode);
    uint8_t mode = PortIn(SequencerData);
    PortOut(SequencerData, mode & uint8_t(~ScreenOffBit));
}

void DrawTitleAndMenu() {
    TextColor(15);
    ClrScr();
    SetColor(7);
    Rectangle(0, 0, 639, 349);
    SetColor(0);
    Rectangle(1, 1, 638, 348);
    Rectangle(1, 15, 638, 30);
    SetTextStyle(DefaultFont, HorizDir, 1);
    for (int i = 1; i <= 5; ++i) OutTextXY(30 + 80 * (i - 1), 20, MenuItems[i]);
    OutTextXY(500, 20, "F10-Menu");
    SetFillStyle(SolidFill, 1);
    Bar(2, 2, 637, 14);
    SetColor(15);
    SetTextJustify(CenterText, TopText);
    OutTextXY(300, 5, "Korvo");
    // Board labels and the status line draw with left/top from here on.
    SetTextJustify(LeftText, TopText);
}

void DrawBoardGrid() {
    const int n = GameState.BoardSize, c = GameState.CellSize, w = n * c;
    // References, so the one-pixel shift of the first pass moves the shared origin itself and has
    // to be undone before the frame is drawn.
    int16_t& x = GameState.BoardOriginX;
    int16_t& y = GameState.BoardOriginY;
    SetFillStyle(SolidFill, 7);
    Bar(x - 20, y - 10, x + w + 20, y + w + 10);
    for (int pass = 1; pass <= 2; ++pass) {
        // The white pass one pixel right and down gives every dark line its relief.
        if (pass == 1) {
            SetColor(15);
            ++x;
            ++y;
        } else {
            SetColor(8);
        }
        for (int i = 0; i <= n; ++i) Line(x - 20, y + i * c, x + w + 20, y + i * c);
        for (int i = 0; i <= n; ++i) Line(x + i * c, y - 10, x + i * c, y + w + 10);
        if (pass == 1) {
            --x;
            --y;
        }
        Rectangle(x - 20, y - 10, x + w + 20, y + w + 10);
        SetFillStyle(SolidFill, 15);
        Bar(x - 20, y - 10, x - 1, y - 1);
        Bar(x - 20, y + w + 1, x - 1, y + w + 10);
        Bar(x + w + 1, y - 10, x + w + 20, y - 1);
        Bar(x + w + 1, y + w + 1, x + w + 20, y + w + 10);
    }
}

void DrawBoardLabels() {
    const int n = GameState.BoardSize, c = GameState.CellSize, w = n * c;
    const int xb = 160 - w / 2, yb = 170 - w / 2;
    for (int pass = 1; pass <= 2; ++pass) {
        // White first, then black one pixel right and down on top of it.
        SetColor(pass == 1 ? 15 : 0);
        // With 20-pixel squares d is 14, then 13, so the letter of column 1 starts 6, then 7
        // pixels right of the grid's edge.
        const int d = pass == 1 ? (c + 8) / 2 : (c + 6) / 2;
        GameState.BoardOriginX = int16_t(xb - d);
        GameState.BoardOriginY = int16_t(yb - d);
        for (int i = 1; i <= n; ++i) {
            const std::string letter(1, ColumnLetters[i]);
            const int x = GameState.BoardOriginX + i * c;
            OutTextXY(x, yb - 10 + pass, letter);
            OutTextXY(x, yb + w + pass, letter);
        }
        for (int i = 1; i <= n; ++i) {
            const std::string number = std::to_string(i);
            const int y = GameState.BoardOriginY + i * c;
            OutTextXY(i < 10 ? xb - 11 + pass : xb - 19 + pass, y, number);
            OutTextXY(xb + w + pass, y, number);
        }
    }
}

void BuildScreen() {
    ScreenOff();
    DrawTitleAndMenu();
    const int n = GameState.BoardSize;
    GameState.CellSize = uint8_t(CellSizeFor(n));
    const int w = n * GameState.CellSize;
    GameState.BoardOriginX = int16_t(160 - w / 2);
    GameState.BoardOriginY = int16_t(170 - w / 2);
    DrawBoardGrid();
    DrawBoardLabels();
    // Size 15's frame sticks out 5 pixels past (40,60)-(280,300): widen the copy so the right board gets it too.
    const int x1 = std::min(40, 160 - w / 2 - 20);
    const int y1 = std::min(60, 170 - w / 2 - 10);
    const int x2 = std::max(280, 160 + w / 2 + 20);
    // Low enough for the tallest frame, at 15 squares, which ends at 170 + 105 + 10 = 285.
    const int y2 = 300;
    const unsigned size = ImageSize(x1, y1, x2, y2);
    GameState.SavedImage = GetMem(size);
    GetImage(x1, y1, x2, y2, GameState.SavedImage);
    PutImage(x1 + 320, y1, GameState.SavedImage, CopyPut);
    FreeMem(GameState.SavedImage, size);
    GameState.SavedImage = nullptr;
    ScreenOn();
}

}  // namespace korvo
