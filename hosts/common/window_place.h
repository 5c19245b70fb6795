// Where a window opens: at first the largest 4:3 size that fits its
// monitor's work area; after that where the player left it.
// The place is kept in the options file as one line of text.
#pragma once
#include <string>

namespace korvo::common {

// The options file's key for the window's place.
extern const char WindowPlaceKey[];  // "window"

// The first window's client area: the largest 4:3 size whose window fits a
// work area of w x h, `frameW` x `frameH` being what the window's frame
// adds. The picture is scaled sharply to any size, so none is kept to
// whole multiples of 640 x 480 (on a 1366 x 768 screen that left half of
// it unused). Never below 640 x 480 where the work area has room for it;
// where it has not, as much as fits, and 160 x 120 at the least.
struct ClientSize {
    int w, h;
};
ClientSize FirstClientSize(int w, int h, int frameW, int frameH);

// The window as the player left it: a rectangle in the desktop's
// coordinates (each host says which rectangle: the frame or the client
// area), the size it has when neither maximised nor fullscreen, and how it
// was shown.
struct WindowPlace {
    int x = 0, y = 0, w = 0, h = 0;
    bool maximised = false;
    bool fullscreen = false;
};

// "x,y,w,h" and then ",maximised" and/or ",fullscreen".
std::string PlaceText(const WindowPlace& p);
// False for anything else, or for a size no window has (smaller than
// 160 x 120 or beyond 32767), which is then not used.
bool ParsePlace(const std::string& text, WindowPlace& p);

}  // namespace korvo::common
