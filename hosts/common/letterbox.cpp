/*
 * Fits a 4:3 picture into a window and converts points both ways between the window and the 640 x
 * 350 screen. Letterbox gives an area in output pixels, and the WindowGeometry methods work from
 * such an area after scaling window points to pixels. ScreenToWindow checks its own result by
 * running WindowToScreen on it.
 */
#include "hosts/common/letterbox.h"

#include <algorithm>
#include <cstdint>

namespace korvo::common {

namespace {
constexpr int kScreenW = 640, kScreenH = 350;
}

Area Letterbox(int w, int h) {
    w = std::max(w, 1);
    h = std::max(h, 1);
    Area r;
    // With width to spare the height decides: 1920 x 1080 gives 1440 x 1080 at x = 240.
    if (int64_t(w) * 3 >= int64_t(h) * 4) {
        r.h = h;
        r.w = int(int64_t(h) * 4 / 3);
    } else {
        r.w = w;
        r.h = int(int64_t(w) * 3 / 4);
    }
    r.w = std::max(r.w, 1);
    r.h = std::max(r.h, 1);
    r.x = (w - r.w) / 2;
    r.y = (h - r.h) / 2;
    return r;
}

void WindowGeometry::WindowToScreen(int wx, int wy, int& x, int& y) const {
    const Area& d = picture;
    double px = (wx + 0.5) * scaleX, py = (wy + 0.5) * scaleY;
    x = px < d.x ? 0 : std::min(int((px - d.x) * kScreenW / std::max(d.w, 1)), kScreenW - 1);
    y = py < d.y ? 0 : std::min(int((py - d.y) * kScreenH / std::max(d.h, 1)), kScreenH - 1);
}

void WindowGeometry::ScreenToWindow(int x, int y, int& wx, int& wy) const {
    const Area& d = picture;
    wx = int((d.x + (x + 0.5) * d.w / kScreenW) / scaleX);
    wy = int((d.y + (y + 0.5) * d.h / kScreenH) / scaleY);
    // Rounding down may land a point short of the pixel: step on while it
    // maps to one before it.
    for (int i = 0; i < 4; ++i) {
        int bx, by;
        WindowToScreen(wx, wy, bx, by);
        if (bx >= x && by >= y) break;
        if (bx < x) ++wx;
        if (by < y) ++wy;
    }
}

}  // namespace korvo::common
