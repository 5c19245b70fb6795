// What the window thread and the game thread hand each other. The window
// thread owns the window and its messages (so that moving or sizing it,
// which Windows runs as a loop of its own, never stops the game); the game
// thread owns the emulated PC. Between them: input going one way, finished
// frames the other, and the picture's place in the window for pointer warps.
#pragma once
#include <windows.h>

#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

#include "hosts/common/input_pacer.h"
#include "hosts/common/letterbox.h"

namespace korvo::win32 {

// What the window thread hands over: input for the game (moves, buttons,
// keystrokes, as every host has them) or one of the player's requests.
struct Handover {
    // PointerLeft/PointerBack: the system's pointer left the window or came back.
    enum Kind { Input, Close, CtrlBreak, FocusLost, PointerLeft, PointerBack } kind = Input;
    common::InputEvent input;

    static Handover Of(const common::InputEvent& e) { return {Input, e}; }
};

class Bridge {
public:
    Bridge();
    ~Bridge();
    Bridge(const Bridge&) = delete;
    Bridge& operator=(const Bridge&) = delete;

    // ---- window thread ----
    void Push(const Handover& e);
    // ---- game thread ----
    // The oldest; false when there is none.
    bool Take(Handover& e);
    // Signalled whenever an event arrives.
    HANDLE Wake() const { return wake_; }
    // ---- any thread ----
    // Ends the game thread's wait (a partner's message has come).
    void Nudge() { SetEvent(wake_); }

    // Frames: the game thread puts the composed 640 x 350 screen, the window
    // thread takes the newest. Put answers whether the window must be told.
    bool PutFrame(const uint8_t* frame);
    // The window could not be told of the frame.
    void NoticeLost();
    bool TakeFrame(std::vector<uint8_t>& out);

    // The picture's place in the client area and whether the system's
    // pointer is over the window.
    void SetPlacement(const common::WindowGeometry& box, bool pointerInside);
    void SetPointerInside(bool inside);
    bool Placement(common::WindowGeometry& box) const;  // false: pointer elsewhere
    bool PointerInside() const;

private:
    mutable std::mutex mu_;
    std::deque<Handover> queue_;
    HANDLE wake_ = nullptr;
    std::vector<uint8_t> frame_;
    bool frameNew_ = false;
    bool frameNoticed_ = false;  // a message about it is on its way
    common::WindowGeometry box_;
    bool inside_ = false;
};

}  // namespace korvo::win32
