// The strong opponent's choice of target, apart from the screen so that the
// statistics tool and the benchmarks can call it on boards of their own.
//
// It knows what the player's board shows (hits, misses, squares not fired
// at) and the fleet the size has, and nothing else. It draws whole fleets at
// once, every ship in one of its turns and mirrors, no two touching, each
// fleet agreeing with every hit and miss seen; weighs each drawn fleet so
// that every such fleet counts alike; and fires at the open square that the
// most weight puts a ship on. The squares around a ship that is surely
// finished are water in every drawn fleet, so they are never fired at.
#pragma once
#include <cstdint>
#include <utility>
#include <vector>

namespace korvo {

// What the computer sees of a square of the player's board.
enum SeaSquare : uint8_t { SeaOpen = 0, SeaMiss = 1, SeaHit = 2 };

struct SeaView {
    int Size = 10;              // board size 5..20
    uint8_t Square[22][22]{};   // [column 1..Size][row 1..Size]
    const uint8_t* Fleet = nullptr;  // shape numbers, 0-terminated, at most 8
};

// Fleets drawn per turn at most, and tries (drawn or failed) at most.
struct StrongBudget {
    int Fleets = 1500;
    int Tries = 6000;
    // Each fleet weighed by its choices (every agreeing fleet counts alike);
    // false: as drawn. For the statistics tool.
    bool Weighted = true;
};

// The open square to fire at; the same view and seed give the same square.
// Column 0 only when the view has no open square.
struct SeaTarget {
    uint8_t Column, Row;
};
SeaTarget StrongChoice(const SeaView& view, uint64_t seed, const StrongBudget& budget = {});

// The distinct turns and mirrors of a catalogue shape, each as its squares'
// (column, row) offsets from the top-left corner of its box, sorted.
using ShipTurn = std::vector<std::pair<int, int>>;
std::vector<ShipTurn> ShapeTurns(int shape);

// The budget the game's turn uses (the statistics tool may change it).
StrongBudget& StrongGameBudget();

// For the tools: how many fleets the last StrongChoice drew.
int StrongLastFleets();

// The game's turn: reads the player's board, leaves the target in WorkCell.
// Draws its seed from the game's random numbers, so one time of day gives
// one game.
void StrongTarget();

}  // namespace korvo
