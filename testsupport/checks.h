// Game invariants read back from the screen and the game state, for the
// end-to-end tests, the fuzzer and the soak run. Call only while the game is
// parked (the headless host has handed control back).
#pragma once
#include <string>
#include <vector>

#include "hosts/headless.h"
#include "testsupport/player.h"

namespace korvo {

enum class Phase { Placement, ShotEntry, Announcement, InfoWindow, Other };
const char* PhaseName(Phase p);
Phase CurrentPhase(const Headless& h);

struct BoardCounts {
    int open = 0, ship = 0, hit = 0, miss = 0, other = 0;
    int known() const { return hit + miss; }
};
// Square states of one board by their centre pixels (side 1 left, 2 right).
BoardCounts CountBoard(const Headless& h, int side);

// Checks everything that must hold during the battle; returns the broken
// rules (empty when all hold).
std::vector<std::string> CheckBattle(const Headless& h);
// The player's dropped ships (colour 9 or 12 squares on the left board)
// form the fleet's shapes, and no two of them touch, diagonals included.
std::vector<std::string> CheckPlayerFleet(const Headless& h);
// The computer's hidden fleet: right shapes, on the board, no contact,
// the ring of zeros.
std::vector<std::string> CheckEnemyGrid();

}  // namespace korvo
