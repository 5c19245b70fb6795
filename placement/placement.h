// The player's interactive fleet placement and the computer's hidden fleet.
#pragma once
#include <cstdint>

namespace korvo {

// The status line while the player places the fleet.
extern const char PlacePrompt[];

void PlacePlayerFleet();
void DrawPlaceButton();
void PlacePlayerShip(uint8_t shape);
void MoveShip(uint8_t shape);
void TransformShape(uint8_t shape);
bool DropShip(uint8_t column, uint8_t row, uint8_t shape);
void DrawShip(uint8_t column, uint8_t row, uint8_t shape);

void PlaceComputerFleet();
// The heart of PlaceComputerFleet, for the board size already loaded: clears
// the hidden board, places the whole fleet (again from the first ship when a
// ship finds no free position) and counts TotalShipCells.
void HideComputerFleet();
// Leaves WorkCell = (NoSquare, NoSquare) and the board unchanged when no free position
// turned up within PositionDrawLimit draws.
void PlaceComputerShip(uint8_t shape);
bool HiddenSpotFree(uint8_t column, uint8_t row, uint8_t shape);
// Position draws allowed for one ship whose current record is width x height.
unsigned long PositionDrawLimit(uint8_t width, uint8_t height);

}  // namespace korvo
