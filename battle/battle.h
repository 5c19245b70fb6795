// The player's shot, the computer's shot and the radar sweep.
#pragma once
#include <cstdint>
#include <string>

namespace korvo {

void ShotEntry();
bool ResolveShot();
// Reads typed coordinates (the text from the prompt's trailing blank on)
// into column and row; 21 where the text yields none.
void ParseCoordinates(const std::string& typed, uint8_t& column, unsigned& row);

void ComputerShot();
bool HitMemoryActive();

extern const char RadarWord[];
void RadarAccess();
void RadarSweep();

}  // namespace korvo
