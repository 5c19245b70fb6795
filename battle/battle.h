// The player's shot, the computer's shot and the radar sweep.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "battle/opponents.h"

namespace korvo {

// The shot entry's status line starts with the prompt; typing may erase its
// trailing blank, but no more of it.
inline constexpr char ShotPrompt[] = "Zadaj suradnice: ";
inline constexpr size_t MinEntryLength = sizeof ShotPrompt - 2;

void ShotEntry();
bool ResolveShot();
// Our shot at the partner's (or the computer's) square, answered: shown and counted.
void ShowOurShot(uint8_t column, uint8_t row, bool hit);
// Reads typed coordinates (the text from the prompt's trailing blank on)
// into column and row; NoSquare where the text yields none.
void ParseCoordinates(const std::string& typed, uint8_t& column, unsigned& row);

void ComputerShot();
// The computer's (or the link partner's) shot at our square, shown and
// counted; `state` is the square's state before it. True for a hit.
bool ShowShotAtPlayer(uint8_t column, uint8_t row, uint8_t state);
// The partner's shot in a link game, where the computer's would be.
void LinkPartnerShot();
bool HitMemoryActive();
// The original's two ways to pick its target; OriginalTarget runs them.
// ChaseTarget: WorkCell := an open neighbour of a remembered hit; false
// when no remembered hit has one left (the slots are then all empty).
bool ChaseTarget();
// SearchTarget: WorkCell := an open square found by the random search.
void SearchTarget();

extern const char RadarWord[];
void RadarAccess();
void RadarSweep();

}  // namespace korvo
