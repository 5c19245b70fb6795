// Who the window is to the desktop: the application id as its WM class
// (X11) and app id (Wayland), which match the installed desktop entry so
// the window is grouped with it, and the game's icon.
#pragma once
#include <SDL.h>

namespace korvo::sdl {

// Before the video system starts: SDL reads these when it opens.
void NameTheApplication();
// On the window just made.
void SetWindowIdentity(SDL_Window* window);

}  // namespace korvo::sdl
