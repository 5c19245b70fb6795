// Placeholders until the real routines land.
#include "battle/battle.h"
#include "core/game_state.h"
namespace korvo {
// ResolveShot below never returns true, so raising this flag is what lets TurnLoop's inner loop
// end instead of repeating for ever.
void ShotEntry() { GameState.NewGameRequested = true; }
bool ResolveShot() { return false; }
void ParseCoordinates(const std::string&, uint8_t& c, unsigned& r) { c = 21; r = 21; }
void ComputerShot() {}
bool HitMemoryActive() { return false; }
const char RadarWord[] = "KOBLIXE";
void RadarAccess() {}
void RadarSweep() {}
}  // namespace korvo
