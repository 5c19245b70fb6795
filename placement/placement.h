// The player's interactive fleet placement and the computer's hidden fleet.
#pragma once
#include <cstdint>

namespace korvo {

void PlacePlayerFleet();
void DrawPlaceButton();
void PlacePlayerShip(uint8_t shape);
void MoveShip(uint8_t shape);
void TransformShape(uint8_t shape);
bool DropShip(uint8_t column, uint8_t row, uint8_t shape);
void DrawShip(uint8_t column, uint8_t row, uint8_t shape);

void PlaceComputerFleet();
void PlaceComputerShip(uint8_t shape);
bool HiddenSpotFree(uint8_t column, uint8_t row, uint8_t shape);

// Statistics for tools: how often the position draws hit their bound and the
// fleet was placed again.
extern unsigned long FleetRestarts;

}  // namespace korvo
