// The mouse driver: position, buttons, last press, ranges, the hide/show
// counter and the graphics pointer shape.
#include "platform/mouse.h"

#include <algorithm>
#include <cstring>

#include "platform/console.h"
#include "platform/graph.h"
#include "platform/host.h"

namespace korvo {

namespace {

// The driver's default arrow until the game sets its own shape.
constexpr uint16_t kArrow[32] = {
    0x3FFF, 0x1FFF, 0x0FFF, 0x07FF, 0x03FF, 0x01FF, 0x00FF, 0x007F,
    0x003F, 0x001F, 0x01FF, 0x10FF, 0x30FF, 0xF87F, 0xF87F, 0xFC3F,
    0x0000, 0x4000, 0x6000, 0x7000, 0x7800, 0x7C00, 0x7E00, 0x7F00,
    0x7F80, 0x7C00, 0x6C00, 0x4600, 0x0600, 0x0300, 0x0300, 0x0000,
};

// The initialisers are the state a reset returns to. shape has none, so ResetDriver copies the
// arrow in.
struct Driver {
    bool present = true;
    int x = 320, y = 175;
    int minX = 0, maxX = 639, minY = 0, maxY = 349;
    unsigned buttons = 0;
    int pressCount[3] = {};
    int pressX[3] = {}, pressY[3] = {};
    // Never rises above 0. Hides nest: from 0, two Hides give -2, and two Shows are needed before
    // the pointer is back.
    int hideCount = -1;  // visible when 0
    int hotX = 0, hotY = 0;
    uint16_t shape[32];
};

Driver drv;
bool pointerOutside = false;  // the host's, not the driver's: the game never sees it

void Clamp() {
    drv.x = std::clamp(drv.x, drv.minX, drv.maxX);
    drv.y = std::clamp(drv.y, drv.minY, drv.maxY);
}

// present is carried across because a fresh Driver would set it to true and bring back a removed
// driver.
void ResetDriver() {
    bool present = drv.present;
    drv = Driver{};
    drv.present = present;
    std::memcpy(drv.shape, kArrow, sizeof drv.shape);
}

void Warped() {
    MarkFrameChanged();
    if (Host* h = CurrentHost()) h->PointerWarped(drv.x, drv.y);
}

// How often the game has looked at the buttons; never reset, so a host's
// count of it stays whole across runs.
uint64_t buttonReads = 0;

}  // namespace

// present is set first since ResetDriver preserves it; pointerOutside lies outside drv and needs
// its own reset.
void MouseDriverPresent(bool present) {
    drv.present = present;
    ResetDriver();
    pointerOutside = false;
}

void Int33(MouseRegs& r) {
    if (!drv.present) return;  // nothing answers: the registers stay as they were
    switch (r.ax) {
    case MouseFn::Reset:
        ResetDriver();
        MarkFrameChanged();
        r.ax = 0xFFFF;
        r.bx = 3;
        break;
    case MouseFn::Show:
        // At 0 the test stops before the increment, so surplus Shows are not saved up against a
        // later Hide.
        if (drv.hideCount < 0 && ++drv.hideCount == 0) MarkFrameChanged();
        break;
    case MouseFn::Hide:
        // Compares the count before lowering it: only the Hide that takes a visible pointer away
        // asks for a new frame.
        if (drv.hideCount-- == 0) MarkFrameChanged();
        break;
    case MouseFn::PositionAndButtons:
        // Polling comes before the registers are filled, so input the host delivers during the
        // poll is in this answer.
        if (CurrentHost()) {
            PollHost();
            NotePoll();
        }
        r.bx = uint16_t(drv.buttons);
        r.cx = uint16_t(drv.x);
        r.dx = uint16_t(drv.y);
        ++buttonReads;
        break;
    case MouseFn::SetPosition:
        // Read as signed: 0xFFFF is -1 and clamps to the low end of the range, where 65535 would
        // land at the high end.
        drv.x = int16_t(r.cx);
        drv.y = int16_t(r.dx);
        Clamp();
        Warped();
        break;
    case MouseFn::PressInfo: {
        if (CurrentHost()) {
            PollHost();
            NotePoll();
        }
        // A button number above 2 is answered as the left button, which keeps the array index in
        // bounds.
        int b = r.bx < 3 ? r.bx : 0;
        r.ax = uint16_t(drv.buttons);
        r.bx = uint16_t(drv.pressCount[b]);
        r.cx = uint16_t(drv.pressX[b]);
        r.dx = uint16_t(drv.pressY[b]);
        // Cleared once reported, so each press is counted in one answer only; the press position
        // stays.
        drv.pressCount[b] = 0;
        ++buttonReads;
        break;
    }
    case MouseFn::HorizontalRange:
        // The bounds may come in either order, and std::clamp needs low <= high. With 200 and 100
        // the range is 100..200, and a pointer at 320 is pulled to 200.
        drv.minX = std::min<int>(int16_t(r.cx), int16_t(r.dx));
        drv.maxX = std::max<int>(int16_t(r.cx), int16_t(r.dx));
        Clamp();
        Warped();
        break;
    case MouseFn::VerticalRange:
        drv.minY = std::min<int>(int16_t(r.cx), int16_t(r.dx));
        drv.maxY = std::max<int>(int16_t(r.cx), int16_t(r.dx));
        Clamp();
        Warped();
        break;
    case MouseFn::PointerShape:
        drv.hotX = int16_t(r.bx);
        drv.hotY = int16_t(r.cx);
        // Copied, so the caller's array need not outlive the call. A null shape keeps the old
        // picture but still moves the hot spot.
        if (r.shape) std::memcpy(drv.shape, r.shape, sizeof drv.shape);
        MarkFrameChanged();
        break;
    default:
        break;
    }
}

void MouseMoveTo(int x, int y) {
    if (!drv.present) return;
    int ox = drv.x, oy = drv.y;
    drv.x = x;
    drv.y = y;
    Clamp();
    // Compared after clamping: pushing on against an edge asks for no new frame.
    if (drv.x != ox || drv.y != oy) MarkFrameChanged();
}

uint64_t MouseButtonReads() { return buttonReads; }

void MouseButton(int button, bool down) {
    if (!drv.present || button < 0 || button > 2) return;
    unsigned bit = 1u << button;
    bool was = drv.buttons & bit;
    // Only a change from up to down counts, so a repeated down adds no press. A click that ends
    // before the game looks still shows in pressCount and its position.
    if (down && !was) {
        drv.buttons |= bit;
        ++drv.pressCount[button];
        drv.pressX[button] = drv.x;
        drv.pressY[button] = drv.y;
    } else if (!down && was) {
        drv.buttons &= ~bit;
    }
    NoteActivity();
}

unsigned MouseButtonsDown() { return drv.present ? drv.buttons : 0; }

void PointerOutside(bool outside) {
    if (outside == pointerOutside) return;
    pointerOutside = outside;
    MarkFrameChanged();
}

PointerOverlay CurrentPointer() {
    // shape points into drv rather than at a copy, so a later shape change or reset shows through
    // it.
    return {drv.present && drv.hideCount == 0, drv.x, drv.y, drv.hotX, drv.hotY, drv.shape};
}

// The pointer is drawn only into out, so the framebuffer never holds it and nothing has to be
// restored when it moves.
void ComposeFrame(uint8_t* out) {
    if (DisplayBlanked()) {
        std::memset(out, 0, ScreenWidth * ScreenHeight);
        return;
    }
    std::memcpy(out, Framebuffer(), ScreenWidth * ScreenHeight);
    PointerOverlay p = CurrentPointer();
    if (!p.visible || pointerOutside) return;
    for (int row = 0; row < 16; ++row) {
        int y = p.y - p.hotY + row;
        if (y < 0 || y >= ScreenHeight) continue;
        uint16_t screenMask = p.shape[row], cursorMask = p.shape[16 + row];
        for (int col = 0; col < 16; ++col) {
            int x = p.x - p.hotX + col;
            if (x < 0 || x >= ScreenWidth) continue;
            uint16_t bit = uint16_t(0x8000u >> col);
            uint8_t& px = out[y * ScreenWidth + x];
            // The screen mask keeps (1) or blackens (0) the pixel, then the cursor mask flips its
            // low four bits. In the arrow's second row, 0x1FFF and 0x4000, columns 0 and 2 turn 0,
            // column 1 turns 15, and the rest keep the picture.
            uint8_t v = (screenMask & bit) ? px : 0;
            if (cursorMask & bit) v ^= 15;
            px = v;
        }
    }
}

}  // namespace korvo
