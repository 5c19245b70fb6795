// A scripted player for the headless host: places the fleet and fires, by
// keys or by mouse, as a person would. Used by tests, the soak and the
// statistics tools.
#pragma once
#include <cstdint>
#include <functional>

#include "hosts/headless.h"
#include "screen/screen.h"

namespace korvo {

struct PlacementStyle {
    bool mouse = false;    // move with clicks, drop with the Place button
    bool turns = false;    // turn and mirror ships on the way
    bool refusals = false; // try a drop onto the previous ship first
};

// Places the whole fleet from the placement's first ship on. Returns when
// the game waits in the first shot entry.
void PlaceFleet(Headless& h, PlacementStyle style = {});

// A square's colour read from the screen itself at its centre pixel (side 1
// left, 2 right), where the game keeps it: one of the square colours beside
// the game state.
int SquareState(const Headless& h, int side, int column, int row);

// Fires one shot (typed coordinates, or a click), runs the computer's
// answer, and returns when the game waits again.
void FireAt(Headless& h, int column, int row, bool mouse = false);

enum class Aim {
    Ships,  // at the hidden fleet's squares: the player wins
    Water,  // at open water while there is any: the computer wins
    Sweep,  // square by square, row after row
};

// Fires until the game is decided. `afterTurn` runs after every turn.
// Returns the number of player shots.
int PlayToEnd(Headless& h, bool mouse, Aim aim, const std::function<void()>& afterTurn = {});

}  // namespace korvo
