// SDL key events to the keystrokes of a PC keyboard BIOS: an ASCII byte and
// the key's scan code, or 0 and the scan code for extended keys.
// Printable characters come from text input (layout-aware); key presses
// give the control keys, the extended keys and the Ctrl and Alt forms.
#pragma once
#include <SDL.h>

#include <cstdint>

namespace korvo::sdl {

struct KeyDecision {
    enum Kind { Nothing, Keystroke, ToggleFullscreen, CtrlBreak } kind = Nothing;
    uint8_t ascii = 0, scan = 0;
    // The text input event that the same press may bring is not a
    // character for the game (Ctrl and Alt forms).
    bool swallowText = false;
};

// A key press (also a repeat).
KeyDecision DecideKeyDown(const SDL_Keysym& key);

// Set-1 make code of the key at that position of a PC keyboard; 0 when none.
uint8_t PcScanCode(SDL_Scancode sc);

// The byte for one character of text input; 0 when the game has none.
uint8_t TextByte(uint32_t codePoint);

}  // namespace korvo::sdl
