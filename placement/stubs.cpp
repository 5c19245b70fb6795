// Placeholders until the real routines land.
#include "placement/placement.h"
namespace korvo {
// Placing calls do nothing and leave boards and shapes as they are, while DropShip and
// HiddenSpotFree answer true for any position, so no spot is refused.
unsigned long FleetRestarts = 0;
void PlacePlayerFleet() {}
void DrawPlaceButton() {}
void PlacePlayerShip(uint8_t) {}
void MoveShip(uint8_t) {}
void TransformShape(uint8_t) {}
bool DropShip(uint8_t, uint8_t, uint8_t) { return true; }
void DrawShip(uint8_t, uint8_t, uint8_t) {}
void PlaceComputerFleet() {}
void PlaceComputerShip(uint8_t) {}
bool HiddenSpotFree(uint8_t, uint8_t, uint8_t) { return true; }
}  // namespace korvo
