// Rules every window host keeps, written once:
//  - held buttons are let go when the window loses focus: a button released
//    over another window must not stay down for the game;
//  - Idle returns at once while the input pacer holds something back: the
//    game is about to ask for the buttons again;
//  - the window opens at the largest 4:3 size that leaves room for its
//    frame and the desktop's panels.
// (A key repeat never toggles fullscreen nor raises Ctrl-Break: the key
// translator, hosts/common/keymap.h, says so.)
#pragma once
#include "hosts/common/window_place.h"
#include "hosts/common/input_pacer.h"

namespace korvo::common {

inline void LetGoOfButtons(InputPacer& pacer) {
    for (int b = 0; b < 3; ++b)
        if (pacer.ButtonsAfterQueue() & (1u << b)) pacer.Push(InputEvent::Press(b, false, -1, -1));
}

inline bool IdleMayWait(const InputPacer& pacer) { return !pacer.Holding(); }

// Room left around the picture for the window's frame and title, and for
// the desktop's panels and task bar.
constexpr int kWindowFrameW = 32, kWindowFrameH = 64;

// A window host that cannot measure its frame opens at this size.
inline ClientSize DefaultWindowSize(int usableW, int usableH) {
    return FirstClientSize(usableW, usableH, kWindowFrameW, kWindowFrameH);
}

}  // namespace korvo::common
