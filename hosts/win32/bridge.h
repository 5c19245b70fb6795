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

namespace korvo::win32 {

struct InputEvent {
    enum Kind { Key, Move, Button, Close, CtrlBreak } kind = Key;
    uint8_t ascii = 0, scan = 0;  // Key
    int x = 0, y = 0;             // Move, Button: screen pixel
    int button = 0;               // Button: 0 left, 1 right, 2 middle
    bool down = false;
};

// The largest 4:3 area centred in a client area of W x H.
struct Letterbox {
    int x = 0, y = 0, w = 1, h = 1;
    static Letterbox Fit(int clientW, int clientH);
    // Client pixel -> screen pixel (clamped to the screen).
    void ToScreen(int cx, int cy, int& x, int& y) const;
    // Screen pixel -> a client pixel that maps back to it.
    void ToClient(int x, int y, int& cx, int& cy) const;
};

class Bridge {
public:
    Bridge();
    ~Bridge();
    Bridge(const Bridge&) = delete;
    Bridge& operator=(const Bridge&) = delete;

    // ---- window thread ----
    void Push(const InputEvent& e);
    // ---- game thread ----
    // The oldest event, left in the queue; false when there is none.
    bool Peek(InputEvent& e);
    void Pop();
    // Signalled whenever an event arrives.
    HANDLE Wake() const { return wake_; }

    // Frames: the game thread puts the composed 640 x 350 screen, the window
    // thread takes the newest. Put answers whether the window must be told.
    bool PutFrame(const uint8_t* frame);
    bool TakeFrame(std::vector<uint8_t>& out);

    // The picture's place in the client area and whether the system's
    // pointer is over the window.
    void SetPlacement(const Letterbox& box, bool pointerInside);
    void SetPointerInside(bool inside);
    bool Placement(Letterbox& box) const;  // false: pointer elsewhere

private:
    mutable std::mutex mu_;
    std::deque<InputEvent> queue_;
    HANDLE wake_ = nullptr;
    std::vector<uint8_t> frame_;
    bool frameNew_ = false;
    bool frameNoticed_ = false;  // a message about it is on its way
    Letterbox box_;
    bool inside_ = false;
};

}  // namespace korvo::win32
