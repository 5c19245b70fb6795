// Where the window opens: where the player left it (the options file's
// "window" entry: the client area in the normal state, and how it was
// shown), or, the first time and whenever that place is on no display
// now, the largest 4:3 size that fits the first display's usable area,
// centred.
#pragma once
#include <string>

#include "hosts/common/window_place.h"

namespace korvo::sdl {

// x and y may be SDL_WINDOWPOS_CENTERED.
common::WindowPlace ChooseStartPlace(const std::string& saved);

}  // namespace korvo::sdl
