// The computer's fleet, hidden on EnemyGrid: every ship mirrored or not,
// turned at random and put on a random free position.
#include "core/game_state.h"
#include "core/stats.h"
#include "input/input.h"
#include "menu/menu.h"
#include "placement/placement.h"
#include "platform/console.h"
#include "screen/screen.h"

namespace korvo {

namespace {

void ClearEnemyGrid() {
    const int n = GameState.BoardSize;
    for (int column = 0; column <= n + 1; ++column)
        for (int row = 0; row <= n + 1; ++row) GameState.EnemyGrid[column][row] = 0;
}

}  // namespace

// A free position, if there is one, turns up at least once in every
// (N - W + 2) x (N - H + 2) draws on average; after 64 times as many the
// chance that one was there and missed is below e^-64.
unsigned long PositionDrawLimit(uint8_t width, uint8_t height) {
    const unsigned long n = GameState.BoardSize;
    return 64ul * (n - width + 2) * (n - height + 2);
}

void PlaceComputerFleet() {
    StatusLine("Please wait...", 0);
    Beep(100, 10);
    BusyPointer();
    InitShapeCatalogue();
    LoadSettings();
    HideComputerFleet();
    StatusLine("", 0);
    HandPointer();
}

void HideComputerFleet() {
    const int n = GameState.BoardSize;
    for (;;) {
        ClearEnemyGrid();
        bool placed = true;
        for (int i = 1; i <= 8 && GameState.FleetTable[n][i] != 0 && placed; ++i) {
            PlaceComputerShip(GameState.FleetTable[n][i]);
            placed = GameState.WorkCell.Column != NoSquare;
        }
        if (placed) break;
        // A dead end: the fleet goes on again from the first ship. Every ship
        // is seeded from the time of day, which moves on only with the timer
        // tick (about 55 ms); without a tick in between the same draws would
        // lead into the same dead end again.
        if (PlayStats* stats = CurrentPlayStats()) ++stats->FleetRestarts;
        Delay(55);
        InitShapeCatalogue();
    }
    uint8_t count = 0;
    for (int column = 1; column <= n; ++column)
        for (int row = 1; row <= n; ++row)
            if (GameState.EnemyGrid[column][row] != 0) ++count;
    GameState.TotalShipCells = count;
}

void PlaceComputerShip(uint8_t shape) {
    ShipShape& s = GameState.ShapeCatalogue[shape];
    const int n = GameState.BoardSize;
    Randomize();
    const bool flip = Random(100) % 2 == 1;
    const unsigned turns = Random(4);
    // TransformShape takes its orders from the key flags.
    if (flip) {
        GameState.LastKey = 'f';
        GameState.KeyFlags.Space = false;
        TransformShape(shape);
        GameState.LastKey = ' ';
    }
    GameState.KeyFlags.Space = true;
    for (unsigned t = 0; t < turns; ++t) TransformShape(shape);
    GameState.KeyFlags.Space = false;
    // The shape's rows run along the board's columns, so its width spans rows.
    const unsigned long limit = PositionDrawLimit(s.Width, s.Height);
    CellPos& cell = GameState.WorkCell;
    PlayStats* const stats = CurrentPlayStats();
    if (stats) stats->LastShipDraws = 0;
    for (unsigned long draws = 0;; ++draws) {
        if (draws == limit) {
            // No free position after this many draws: there is none.
            cell = {NoSquare, NoSquare};
            return;
        }
        if (stats) ++stats->LastShipDraws;
        cell.Row = uint8_t(Random(n - s.Width + 2));
        cell.Column = uint8_t(Random(n - s.Height + 2));
        if (cell.Row == 0 || cell.Column == 0) continue;
        if (HiddenSpotFree(cell.Column, cell.Row, shape)) break;
    }
    for (int r = 1; r <= s.Height; ++r)
        for (int c = 1; c <= s.Width; ++c)
            if (s.Cells[r][c] != 0) GameState.EnemyGrid[cell.Column + r - 1][cell.Row + c - 1] = 1;
}

bool HiddenSpotFree(uint8_t column, uint8_t row, uint8_t shape) {
    static constexpr int Dx[9] = {0, 0, 1, 1, 1, 0, -1, -1, -1};
    static constexpr int Dy[9] = {0, -1, -1, 0, 1, 1, 1, 0, -1};
    const ShipShape& s = GameState.ShapeCatalogue[shape];
    bool spotFree = true;
    for (int r = 1; r <= s.Height; ++r)
        for (int c = 1; c <= s.Width; ++c) {
            if (s.Cells[r][c] == 0) continue;
            const int x = column + r - 1, y = row + c - 1;
            for (int i = 0; i < 9; ++i)
                if (GameState.EnemyGrid[x + Dx[i]][y + Dy[i]] != 0) spotFree = false;
        }
    return spotFree;
}

}  // namespace korvo
