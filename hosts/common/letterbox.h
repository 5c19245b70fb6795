// Where the picture goes in a window and how window points map to screen
// pixels and back: the 640 x 350 screen shown at 4:3, as large as fits,
// centred, with black bars on the other sides.
#pragma once

namespace korvo::common {

// An area in output pixels.
struct Area {
    int x = 0, y = 0, w = 0, h = 0;
};

// The largest 4:3 area centred in w x h output pixels (at least 1 x 1).
Area Letterbox(int w, int h);

// The window's points are not always its pixels (HiDPI): one point is
// `scaleX` x `scaleY` output pixels, and `picture` (in output pixels) is
// where the screen is shown.
struct WindowGeometry {
    Area picture;
    double scaleX = 1, scaleY = 1;

    // The screen pixel under window point (wx, wy); points in the bars give
    // the nearest edge pixel.
    void WindowToScreen(int wx, int wy, int& x, int& y) const;
    // A window point over screen pixel (x, y): one that WindowToScreen maps
    // back to it wherever the picture is at least as large as the screen.
    void ScreenToWindow(int x, int y, int& wx, int& wy) const;
};

}  // namespace korvo::common
