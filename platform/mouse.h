// The mouse driver (INT 33h) as the game talks to it: register in,
// register out. The pointer is an overlay the hosts composite; it is never
// drawn into the screen memory.
#pragma once
#include <cstdint>

namespace korvo {

struct MouseRegs {
    uint16_t ax = 0, bx = 0, cx = 0, dx = 0;
    uint16_t es = 0;
    const uint16_t* shape = nullptr;  // ES:DX for function 9: 32 words
};

// The driver's functions the game calls, in AX.
namespace MouseFn {
enum : uint16_t {
    Reset = 0,
    Show = 1,
    Hide = 2,
    PositionAndButtons = 3,
    SetPosition = 4,
    PressInfo = 5,
    HorizontalRange = 7,
    VerticalRange = 8,
    PointerShape = 9,
};
}  // namespace MouseFn

// Software interrupt 33h: the functions above.
void Int33(MouseRegs& r);

// Install or remove the driver (without one, calls change nothing).
void MouseDriverPresent(bool present);

// The pointer as it is composited over the screen.
struct PointerOverlay {
    bool visible;
    int x, y;        // pointer position (hot spot)
    int hotX, hotY;  // hot spot within the 16 x 16 shape
    const uint16_t* shape;  // 16 screen-mask words then 16 cursor-mask words
};
PointerOverlay CurrentPointer();
// Buttons held right now (bit 0 left, 1 right, 2 middle).
unsigned MouseButtonsDown();

}  // namespace korvo
