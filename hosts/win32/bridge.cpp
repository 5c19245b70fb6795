#include "hosts/win32/bridge.h"

#include <algorithm>
#include <cstring>

#include "platform/graph.h"

namespace korvo::win32 {

Letterbox Letterbox::Fit(int w, int h) {
    Letterbox r;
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

void Letterbox::ToScreen(int cx, int cy, int& sx, int& sy) const {
    double px = cx + 0.5, py = cy + 0.5;
    sx = px < x ? 0 : std::min(int((px - x) * ScreenWidth / w), ScreenWidth - 1);
    sy = py < y ? 0 : std::min(int((py - y) * ScreenHeight / h), ScreenHeight - 1);
}

void Letterbox::ToClient(int sx, int sy, int& cx, int& cy) const {
    cx = int(x + (sx + 0.5) * w / ScreenWidth);
    cy = int(y + (sy + 0.5) * h / ScreenHeight);
    // The motion this warp causes must map back to the same pixel.
    int bx, by;
    ToScreen(cx, cy, bx, by);
    if (bx < sx) ++cx;
    if (by < sy) ++cy;
}

Bridge::Bridge() {
    wake_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    frame_.assign(size_t(ScreenWidth) * ScreenHeight, 0);
}

Bridge::~Bridge() {
    if (wake_) CloseHandle(wake_);
}

void Bridge::Push(const InputEvent& e) {
    {
        std::lock_guard<std::mutex> lock(mu_);
        // Only the newest position of a moving pointer matters.
        if (e.kind == InputEvent::Move && !queue_.empty() && queue_.back().kind == InputEvent::Move)
            queue_.back() = e;
        else
            queue_.push_back(e);
    }
    SetEvent(wake_);
}

bool Bridge::Peek(InputEvent& e) {
    std::lock_guard<std::mutex> lock(mu_);
    if (queue_.empty()) return false;
    e = queue_.front();
    return true;
}

void Bridge::Pop() {
    std::lock_guard<std::mutex> lock(mu_);
    if (!queue_.empty()) queue_.pop_front();
}

bool Bridge::PutFrame(const uint8_t* frame) {
    std::lock_guard<std::mutex> lock(mu_);
    std::memcpy(frame_.data(), frame, frame_.size());
    frameNew_ = true;
    if (frameNoticed_) return false;
    frameNoticed_ = true;
    return true;
}

bool Bridge::TakeFrame(std::vector<uint8_t>& out) {
    std::lock_guard<std::mutex> lock(mu_);
    frameNoticed_ = false;
    if (!frameNew_) return false;
    frameNew_ = false;
    out = frame_;
    return true;
}

void Bridge::SetPlacement(const Letterbox& box, bool inside) {
    std::lock_guard<std::mutex> lock(mu_);
    box_ = box;
    inside_ = inside;
}

void Bridge::SetPointerInside(bool inside) {
    std::lock_guard<std::mutex> lock(mu_);
    inside_ = inside;
}

bool Bridge::Placement(Letterbox& box) const {
    std::lock_guard<std::mutex> lock(mu_);
    box = box_;
    return inside_;
}

}  // namespace korvo::win32
