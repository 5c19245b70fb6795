// Key presses to the keystrokes of a PC keyboard BIOS: an ASCII byte and the
// key's scan code, or 0 and the scan code for extended keys.
// Printable characters come from the window system's text (layout-aware);
// key presses give the control keys, the extended keys and the Ctrl and Alt
// forms.
//
// Keys are named by their place on the keyboard, as USB HID usage numbers
// (keyboard page 7). Every window system has a table to them: SDL's scan
// codes are these numbers, a browser's KeyboardEvent.code names them, and a
// Windows scan code maps to them one to one.
#pragma once
#include <cstdint>
#include <string_view>
#include <vector>

namespace korvo::common {

namespace Key {
enum : uint16_t {
    A = 4, Z = 29,
    Num1 = 30, Num0 = 39,
    Return = 40, Escape = 41, Backspace = 42, Tab = 43, Space = 44,
    Minus = 45, Equals = 46, LeftBracket = 47, RightBracket = 48, Backslash = 49,
    NonUsHash = 50, Semicolon = 51, Apostrophe = 52, Grave = 53, Comma = 54,
    Period = 55, Slash = 56, CapsLock = 57,
    F1 = 58, F10 = 67, F11 = 68, F12 = 69,
    PrintScreen = 70, ScrollLock = 71, Pause = 72,
    Insert = 73, Home = 74, PageUp = 75, Delete = 76, End = 77, PageDown = 78,
    Right = 79, Left = 80, Down = 81, Up = 82,
    NumLock = 83, KpDivide = 84, KpMultiply = 85, KpMinus = 86, KpPlus = 87,
    KpEnter = 88, Kp1 = 89, Kp2 = 90, Kp3 = 91, Kp4 = 92, Kp5 = 93, Kp6 = 94,
    Kp7 = 95, Kp8 = 96, Kp9 = 97, Kp0 = 98, KpPeriod = 99,
    NonUsBackslash = 100,
};
}  // namespace Key

namespace Mod {
enum : uint16_t {
    Shift = 1, Ctrl = 2,
    Alt = 4,     // the left Alt
    AltGr = 8,   // the right Alt, which types characters on most layouts
    NumLock = 16,
    CapsLock = 32,
};
}  // namespace Mod

struct KeyPress {
    uint16_t key = 0;         // USB HID usage
    uint16_t mods = 0;        // Mod bits
    // The character the key types without modifiers on the current layout
    // (lower case for letters); 0 when unknown or none.
    uint32_t layoutChar = 0;
    bool repeat = false;
};

struct KeyDecision {
    enum Kind { Nothing, Keystroke, ToggleFullscreen, CtrlBreak } kind = Nothing;
    uint8_t ascii = 0, scan = 0;
    // The text that the same press may bring is not a character for the
    // game (Ctrl and Alt forms).
    bool swallowText = false;
};

// A key press (also a repeat).
KeyDecision DecideKeyDown(const KeyPress& key);

// The key of a browser's KeyboardEvent.code ("KeyA", "Digit1", "ArrowUp");
// 0 when the game has no use for it.
uint16_t KeyOfCode(std::string_view code);

// Set-1 make code of the key at that place of a PC keyboard; 0 when none.
uint8_t PcScanCode(uint16_t key);

// The byte for one character of text; 0 when the game has none.
uint8_t TextByte(uint32_t codePoint);

// The character the key types on a US layout (with Shift, and Caps Lock for
// letters); 0 when it types none.
uint8_t UsLayoutChar(uint16_t key, uint16_t mods);

struct Keystroke {
    uint8_t ascii = 0, scan = 0;
    bool operator==(const Keystroke& o) const { return ascii == o.ascii && scan == o.scan; }
};

// Hosts whose window system reports a key press and then, separately, the
// text it typed (SDL, X11, Windows' WM_CHAR): the press decides the control
// and extended keys, the text the printable characters, layout-aware. Text
// the game has no byte for (a Cyrillic letter, say) gives the character of
// the same key on a US layout instead, so that every letter, digit and F
// works on any layout.
//
// Hosts whose window system reports a press as one event, the key's place
// and the text it types with the modifiers applied (a browser's
// KeyboardEvent: code and key), use KeyEvent, which runs both halves.
//
// A key repeat never toggles fullscreen nor raises Ctrl-Break: a held F11
// would flicker between window and fullscreen.
class KeyTranslator {
public:
    KeyDecision KeyDown(const KeyPress& key);
    // The text that arrived after the last key press (UTF-8).
    std::vector<Keystroke> Text(std::string_view utf8);

    struct Typed {
        KeyDecision decision;
        std::vector<Keystroke> strokes;  // the decision's keystroke and the text's
    };
    // `key` is the text the press types (UTF-8, one character), or a key's
    // name ("Enter", "Shift", "Dead") when it types none.
    Typed KeyEvent(std::string_view code, std::string_view key, uint16_t mods, bool repeat);

private:
    KeyPress last_{};
    bool haveKey_ = false;  // the next text is that key's own
    bool swallowText_ = false;
};

}  // namespace korvo::common
