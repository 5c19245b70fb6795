// Where the game's window opens: where the player left it (the options
// file's "window" entry: the frame's rectangle in the normal state, as
// Windows keeps it for a window, and how it was shown), or, the first
// time and whenever that place is off every monitor now, the largest 4:3
// size that fits the primary monitor's work area, centred.
#pragma once
#include <windows.h>

#include <string>

namespace korvo::win32 {

struct StartPlace {
    RECT frame;              // screen coordinates, for CreateWindowEx
    bool remembered = false; // `placement` holds the player's place
    WINDOWPLACEMENT placement{};
    bool fullscreen = false;
};

StartPlace ChooseStartPlace(const std::string& saved, DWORD style);
// What to keep: the normal placement (taken before fullscreen, when it is
// on) and the state.
std::string DescribePlace(const WINDOWPLACEMENT& placement, bool fullscreen);

}  // namespace korvo::win32
