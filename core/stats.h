// Figures about the computer's play for the statistics tools and the tests
// that look at its draws. The game counts only into counters a tool or test
// has installed; the game people play installs none and counts nothing.
#pragma once

namespace korvo {

struct PlayStats {
    // The hidden fleet was placed again from its first ship after a dead end.
    unsigned long FleetRestarts = 0;
    // Position draws the computer's last ship took (up to PositionDrawLimit).
    unsigned long LastShipDraws = 0;
    // Tries of the last random search that passed its hit test (not wrapped
    // like the search's own 8-bit counter).
    unsigned long SearchCountedTries = 0;
};

// Where the game counts from now on; nullptr stops the counting.
void SetPlayStats(PlayStats* stats);
// The installed counters, or nullptr.
PlayStats* CurrentPlayStats();

}  // namespace korvo
