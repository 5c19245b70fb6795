// The game's side of the mouse: thin calls into the driver, the two
// pointer shapes, and the wait for any key or button.
#include "core/game_state.h"
#include "input/input.h"
#include "platform/console.h"
#include "platform/graph.h"
#include "platform/mouse.h"

namespace korvo {

// 16 words of screen mask, then 16 words of cursor mask.
const uint16_t HandShape[32] = {
    0xF3FF, 0xE1FF, 0xE1FF, 0xE1FF, 0xE049, 0xE000, 0xE000, 0x8000,
    0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x8001, 0xC003,
    0x0000, 0x0C00, 0x0C00, 0x0C00, 0x0C00, 0x0DB6, 0x0DB6, 0x0DB6,
    0x6DB6, 0x6DB6, 0x6DB6, 0x7FFE, 0x7FFE, 0x7FFE, 0x3FFC, 0x0000,
};

const uint16_t HourglassShape[32] = {
    0xE003, 0xE003, 0xF007, 0xF007, 0xF007, 0xF80F, 0xFC1F, 0xFE3F,
    0xFE3F, 0xFC1F, 0xF80F, 0xF007, 0xF007, 0xF007, 0xE003, 0xE003,
    0x0000, 0x0000, 0x07F0, 0x07F0, 0x0630, 0x0000, 0x0000, 0x0080,
    0x0000, 0x01C0, 0x0360, 0x0630, 0x0410, 0x0000, 0x0000, 0x0000,
};

namespace {

// For calls whose results are not needed: the registers the driver hands back are dropped.
void Call(uint16_t fn, uint16_t cx = 0, uint16_t dx = 0) {
    MouseRegs r;
    r.ax = fn;
    r.cx = cx;
    r.dx = dx;
    Int33(r);
}

}  // namespace

// The range and the shape come after the reset, which puts the driver's own defaults back.
void MouseInit() {
    Call(MouseFn::Reset);
    Call(MouseFn::VerticalRange, 20, 349);
    HandPointer();
}

void ShowPointer() { Call(MouseFn::Show); }
void HidePointer() { Call(MouseFn::Hide); }

void SavePointerPos() {
    MouseRegs r;
    r.ax = MouseFn::PositionAndButtons;
    Int33(r);
    GameState.SavedPointerX = int16_t(r.cx);
    GameState.SavedPointerY = int16_t(r.dx);
}

void SetPointerPos(int x, int y) { Call(MouseFn::SetPosition, uint16_t(x), uint16_t(y)); }

// Reads the left button's press information: cx and dx are where it was last pressed, ax the state
// of all buttons now. PressX and PressY are therefore written even when the result is 0. Left and
// right together give 1 + 2 = 3, which is returned as it is.
uint16_t MousePress() {
    MouseRegs r;
    r.ax = MouseFn::PressInfo;
    r.bx = 0;
    Int33(r);
    uint16_t s = r.ax & 7;
    GameState.PressX = int16_t(r.cx);
    GameState.PressY = int16_t(r.dx);
    // Left and middle together reads as nothing; so does no driver at all.
    if (s == 5) s = 0;
    return s;
}

// Any mode but 1 pins the pointer to one point, the middle of a 640 x 350 screen. Mode 1 keeps it
// off the top 20 rows, as MouseInit does.
void ConfinePointer(int mode) {
    if (mode == 1) {
        Call(MouseFn::HorizontalRange, 0, 639);
        Call(MouseFn::VerticalRange, 20, 349);
    } else {
        Call(MouseFn::HorizontalRange, 320, 320);
        Call(MouseFn::VerticalRange, 175, 175);
    }
}

void SetPointerShape(int hotX, int hotY, const uint16_t* shape) {
    MouseRegs r;
    r.ax = MouseFn::PointerShape;
    r.bx = uint16_t(hotX);
    r.cx = uint16_t(hotY);
    r.shape = shape;
    Int33(r);
}

// Also shows the pointer, so a call after HidePointer works against that hide.
void HandPointer() {
    SetPointerShape(4, 0, HandShape);
    ShowPointer();
}

void BusyPointer() {
    SetPointerShape(0, 0, HourglassShape);
    ShowPointer();
}

// Polls without pausing. If a button is down, its release is awaited too, so that the next
// MousePress does not see the same click; a key that came meanwhile stays waiting. Otherwise the
// key is consumed.
void WaitKeyOrClick() {
    while (!KeyWaiting() && MousePress() == 0) {
    }
    if (MousePress() != 0) {
        while (MousePress() != 0) {
        }
    } else {
        DiscardKey();
    }
}

}  // namespace korvo
