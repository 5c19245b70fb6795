/*
 * Input and pictures cross between two threads here under one mutex. Input goes through a queue
 * that keeps its order and raises an event for the taker. Frames share a single slot where a newer
 * one replaces the last, with one flag for an unread picture and one for a message still pending.
 */
#include "hosts/win32/bridge.h"

#include <cstring>

#include "platform/graph.h"

namespace korvo::win32 {

Bridge::Bridge() {
    // Auto-reset: several pushes before a wait leave one signal, so the woken thread must call
    // Take until it returns false.
    wake_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    frame_.assign(size_t(ScreenWidth) * ScreenHeight, 0);
}

Bridge::~Bridge() {
    if (wake_) CloseHandle(wake_);
}

void Bridge::Push(const Handover& e) {
    {
        std::lock_guard<std::mutex> lock(mu_);
        // Only the newest position of a moving pointer matters.
        auto isMove = [](const Handover& h) { return h.kind == Handover::Input && h.input.kind == common::InputEvent::Move; };
        // Only neighbours merge: move, move, button, move leaves three entries, so a press keeps
        // its place between the moves.
        if (isMove(e) && !queue_.empty() && isMove(queue_.back()))
            queue_.back() = e;
        else
            queue_.push_back(e);
    }
    SetEvent(wake_);
}

bool Bridge::Take(Handover& e) {
    std::lock_guard<std::mutex> lock(mu_);
    if (queue_.empty()) return false;
    e = queue_.front();
    queue_.pop_front();
    return true;
}

bool Bridge::PutFrame(const uint8_t* frame) {
    std::lock_guard<std::mutex> lock(mu_);
    std::memcpy(frame_.data(), frame, frame_.size());
    frameNew_ = true;
    if (frameNoticed_) return false;
    frameNoticed_ = true;
    return true;
}

void Bridge::NoticeLost() {
    std::lock_guard<std::mutex> lock(mu_);
    frameNoticed_ = false;
}

bool Bridge::TakeFrame(std::vector<uint8_t>& out) {
    std::lock_guard<std::mutex> lock(mu_);
    // Cleared even without a new frame, so the next PutFrame asks for a message again.
    frameNoticed_ = false;
    if (!frameNew_) return false;
    frameNew_ = false;
    out = frame_;
    return true;
}

void Bridge::SetPlacement(const common::WindowGeometry& box, bool inside) {
    std::lock_guard<std::mutex> lock(mu_);
    box_ = box;
    inside_ = inside;
}

void Bridge::SetPointerInside(bool inside) {
    std::lock_guard<std::mutex> lock(mu_);
    inside_ = inside;
}

bool Bridge::PointerInside() const {
    std::lock_guard<std::mutex> lock(mu_);
    return inside_;
}

bool Bridge::Placement(common::WindowGeometry& box) const {
    std::lock_guard<std::mutex> lock(mu_);
    box = box_;
    return inside_;
}

}  // namespace korvo::win32
