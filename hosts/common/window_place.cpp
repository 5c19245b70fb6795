/*
 * Fits a first window to 4:3 and turns a window's place into comma-separated text and back; the
 * parser refuses a malformed text whole rather than repairing it.
 */
#include "hosts/common/window_place.h"

#include <algorithm>
#include <cstdlib>

namespace korvo::common {

const char WindowPlaceKey[] = "window";

ClientSize FirstClientSize(int w, int h, int frameW, int frameH) {
    // The tighter side decides: 1920 x 1080 with a 16 x 39 frame gives min(476, 347), so 1388 x
    // 1041. The floor of 40 yields 160 x 120, the least ParsePlace accepts.
    const int unit = std::max(std::min((w - frameW) / 4, (h - frameH) / 3), 40);
    return {4 * unit, 3 * unit};
}

std::string PlaceText(const WindowPlace& p) {
    std::string s = std::to_string(p.x) + "," + std::to_string(p.y) + "," + std::to_string(p.w) + "," +
                    std::to_string(p.h);
    if (p.maximised) s += ",maximised";
    if (p.fullscreen) s += ",fullscreen";
    return s;
}

bool ParsePlace(const std::string& text, WindowPlace& p) {
    constexpr long kFar = 32767;  // no desktop reaches further
    WindowPlace got;
    int n = 0;
    // With <=, a trailing comma still yields an empty last field, which is refused.
    for (size_t at = 0; at <= text.size() && !text.empty();) {
        size_t comma = text.find(',', at);
        if (comma == std::string::npos) comma = text.size();
        const std::string field = text.substr(at, comma - at);
        at = comma + 1;
        if (n < 4) {
            char* end = nullptr;
            long v = field.empty() ? 0 : std::strtol(field.c_str(), &end, 10);
            // strtol saturates on overflow, so huge numbers fail the range test too.
            if (field.empty() || *end || v < -kFar || v > kFar) return false;
            int* slot[4] = {&got.x, &got.y, &got.w, &got.h};
            *slot[n] = int(v);
        } else if (field == "maximised") {
            got.maximised = true;
        } else if (field == "fullscreen") {
            got.fullscreen = true;
        } else {
            return false;
        }
        ++n;
    }
    if (n < 4 || got.w < 160 || got.h < 120) return false;
    // Assigned last, so a refused text leaves the caller's place untouched.
    p = got;
    return true;
}

}  // namespace korvo::common
