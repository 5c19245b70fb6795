/*
 * Holds the one GameState that the whole game shares and fills two of its lookup tables from
 * constants: the ship shapes and the fleet for each board size. A fleet row lists shape numbers,
 * which index the catalogue. ResetGameState zeroes both tables, so InitShapeCatalogue and
 * InitFleetTable have to run after it. The pointer to the statistics counters is kept outside
 * GameState and survives a reset.
 */
#include "core/game_state.h"

#include <cstring>

#include "core/stats.h"

namespace korvo {

TGameState GameState;

const char ColumnLetters[22] = " ABCDEFGHIJKLMNOPRSTU";

void ResetGameState() { GameState = TGameState{}; }

namespace {
PlayStats* playStats = nullptr;
}

void SetPlayStats(PlayStats* stats) { playStats = stats; }
PlayStats* CurrentPlayStats() { return playStats; }

namespace {

struct CanonicalShape {
    uint8_t width, height;
    const char* rows[3];
};

// Rows top to bottom, columns left to right; '1' is a ship square.
constexpr CanonicalShape kShapes[16] = {
    {0, 0, {"000", "000", "000"}},
    {1, 1, {"100", "000", "000"}},  // 1
    {2, 1, {"110", "000", "000"}},  // 2
    {2, 2, {"100", "110", "000"}},  // 3
    {2, 2, {"110", "110", "000"}},  // 4
    {3, 1, {"111", "000", "000"}},  // 5
    {3, 2, {"100", "111", "000"}},  // 6
    {3, 2, {"010", "111", "000"}},  // 7
    {3, 2, {"110", "111", "000"}},  // 8
    {3, 2, {"111", "111", "000"}},  // 9
    {3, 3, {"111", "100", "100"}},  // 10
    {3, 3, {"111", "010", "010"}},  // 11
    {3, 3, {"010", "111", "010"}},  // 12
    {3, 3, {"110", "111", "010"}},  // 13
    {3, 3, {"111", "111", "010"}},  // 14
    {3, 3, {"111", "110", "100"}},  // 15
};

struct FleetList {
    uint8_t size;
    uint8_t shapes[9];
};

// Places not listed are 0, which is no ship's number and ends the list; size 20 fills eight, the
// most a FleetTable row holds.
constexpr FleetList kFleets[] = {
    {5, {1, 2}},
    {6, {1, 2, 3}},
    {7, {1, 2, 3, 4}},
    {8, {1, 2, 3, 4}},
    {9, {1, 2, 3, 4, 5}},
    {10, {1, 2, 3, 4, 5}},
    {11, {2, 3, 4, 5, 6}},
    {12, {3, 4, 5, 6, 7, 8}},
    {13, {4, 5, 6, 7, 8, 9}},
    {14, {4, 5, 6, 7, 8, 9, 10}},
    {15, {4, 5, 6, 7, 8, 9, 10}},
    {16, {5, 6, 7, 8, 9, 10, 11}},
    {17, {6, 7, 8, 9, 10, 11, 12}},
    {18, {6, 7, 8, 9, 10, 11, 12}},
    {19, {7, 8, 9, 10, 11, 12, 13}},
    {20, {8, 9, 10, 11, 12, 13, 14, 15}},
};

}  // namespace

void InitShapeCatalogue() {
    for (int s = 1; s <= 15; ++s) {
        ShipShape& shape = GameState.ShapeCatalogue[s];
        shape.Width = kShapes[s].width;
        shape.Height = kShapes[s].height;
        // Cells counts from 1 and the strings from 0: shape 3 has rows 100 and 110, so
        // Cells[1][1], Cells[2][1] and Cells[2][2] become 1. Cells outside the shape's width and
        // height are not written.
        for (int r = 1; r <= shape.Height; ++r)
            for (int c = 1; c <= shape.Width; ++c)
                shape.Cells[r][c] = kShapes[s].rows[r - 1][c - 1] == '1' ? 1 : 0;
    }
}

void InitFleetTable() {
    std::memset(GameState.FleetTable, 0, sizeof GameState.FleetTable);
    for (const FleetList& f : kFleets)
        for (int i = 0; i < 8 && f.shapes[i]; ++i) GameState.FleetTable[f.size][i + 1] = f.shapes[i];
}

}  // namespace korvo
