/*
 * Turns SDL key presses into the keystrokes of a PC BIOS, each a character and a scan code, with
 * character 0 for keys that type none. DecideKeyDown tries its cases in a fixed order: the host's
 * own keys, function keys, navigation keys, keys with fixed control characters, then Ctrl and Alt
 * forms. A press that fits none is left to text input, whose code points TextByte turns into code
 * page 437. swallowText marks presses whose text must not be used as well, or one key would count
 * twice.
 */
#include "hosts/sdl/keymap.h"

namespace korvo::sdl {

namespace {

// Extended keys: scan code alone, with Ctrl, with Alt (Shift gives the
// plain code, as the BIOS does).
struct NavCodes {
    // A 0 means that the combination gives no keystroke.
    uint8_t plain, ctrl, alt;
};

// Fills out only when it returns true. The separate navigation keys count whatever Num Lock says;
// the keypad's count only with it off, and have no Alt code.
bool NavKey(SDL_Scancode sc, bool numLock, NavCodes& out) {
    switch (sc) {
    case SDL_SCANCODE_HOME: out = {71, 119, 151}; return true;
    case SDL_SCANCODE_UP: out = {72, 141, 152}; return true;
    case SDL_SCANCODE_PAGEUP: out = {73, 132, 153}; return true;
    case SDL_SCANCODE_LEFT: out = {75, 115, 155}; return true;
    case SDL_SCANCODE_RIGHT: out = {77, 116, 157}; return true;
    case SDL_SCANCODE_END: out = {79, 117, 159}; return true;
    case SDL_SCANCODE_DOWN: out = {80, 145, 160}; return true;
    case SDL_SCANCODE_PAGEDOWN: out = {81, 118, 161}; return true;
    case SDL_SCANCODE_INSERT: out = {82, 146, 162}; return true;
    case SDL_SCANCODE_DELETE: out = {83, 147, 163}; return true;
    default: break;
    }
    if (numLock) return false;  // the keypad types digits then
    switch (sc) {
    case SDL_SCANCODE_KP_7: out = {71, 119, 0}; return true;
    case SDL_SCANCODE_KP_8: out = {72, 141, 0}; return true;
    case SDL_SCANCODE_KP_9: out = {73, 132, 0}; return true;
    case SDL_SCANCODE_KP_4: out = {75, 115, 0}; return true;
    case SDL_SCANCODE_KP_6: out = {77, 116, 0}; return true;
    case SDL_SCANCODE_KP_1: out = {79, 117, 0}; return true;
    case SDL_SCANCODE_KP_2: out = {80, 145, 0}; return true;
    case SDL_SCANCODE_KP_3: out = {81, 118, 0}; return true;
    case SDL_SCANCODE_KP_0: out = {82, 146, 0}; return true;
    case SDL_SCANCODE_KP_PERIOD: out = {83, 147, 0}; return true;
    default: return false;
    }
}

// The upper half of code page 437 for the characters a European layout
// types; 0 where the page has line-drawing characters instead.
constexpr uint16_t kCp437High[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,                  // B0
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,                  // C0
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,                  // D0
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

}  // namespace

// Goes by the key's position, not by the layout's letter, and returns 0 for a key without a code
// here. Keypad Enter and divide share the codes of their main-block twins, 28 and 53.
uint8_t PcScanCode(SDL_Scancode sc) {
    switch (sc) {
    case SDL_SCANCODE_ESCAPE: return 1;
    case SDL_SCANCODE_1: return 2;
    case SDL_SCANCODE_2: return 3;
    case SDL_SCANCODE_3: return 4;
    case SDL_SCANCODE_4: return 5;
    case SDL_SCANCODE_5: return 6;
    case SDL_SCANCODE_6: return 7;
    case SDL_SCANCODE_7: return 8;
    case SDL_SCANCODE_8: return 9;
    case SDL_SCANCODE_9: return 10;
    case SDL_SCANCODE_0: return 11;
    case SDL_SCANCODE_MINUS: return 12;
    case SDL_SCANCODE_EQUALS: return 13;
    case SDL_SCANCODE_BACKSPACE: return 14;
    case SDL_SCANCODE_TAB: return 15;
    case SDL_SCANCODE_Q: return 16;
    case SDL_SCANCODE_W: return 17;
    case SDL_SCANCODE_E: return 18;
    case SDL_SCANCODE_R: return 19;
    case SDL_SCANCODE_T: return 20;
    case SDL_SCANCODE_Y: return 21;
    case SDL_SCANCODE_U: return 22;
    case SDL_SCANCODE_I: return 23;
    case SDL_SCANCODE_O: return 24;
    case SDL_SCANCODE_P: return 25;
    case SDL_SCANCODE_LEFTBRACKET: return 26;
    case SDL_SCANCODE_RIGHTBRACKET: return 27;
    case SDL_SCANCODE_RETURN: return 28;
    case SDL_SCANCODE_A: return 30;
    case SDL_SCANCODE_S: return 31;
    case SDL_SCANCODE_D: return 32;
    case SDL_SCANCODE_F: return 33;
    case SDL_SCANCODE_G: return 34;
    case SDL_SCANCODE_H: return 35;
    case SDL_SCANCODE_J: return 36;
    case SDL_SCANCODE_K: return 37;
    case SDL_SCANCODE_L: return 38;
    case SDL_SCANCODE_SEMICOLON: return 39;
    case SDL_SCANCODE_APOSTROPHE: return 40;
    case SDL_SCANCODE_GRAVE: return 41;
    case SDL_SCANCODE_BACKSLASH: return 43;
    case SDL_SCANCODE_Z: return 44;
    case SDL_SCANCODE_X: return 45;
    case SDL_SCANCODE_C: return 46;
    case SDL_SCANCODE_V: return 47;
    case SDL_SCANCODE_B: return 48;
    case SDL_SCANCODE_N: return 49;
    case SDL_SCANCODE_M: return 50;
    case SDL_SCANCODE_COMMA: return 51;
    case SDL_SCANCODE_PERIOD: return 52;
    case SDL_SCANCODE_SLASH: return 53;
    case SDL_SCANCODE_KP_MULTIPLY: return 55;
    case SDL_SCANCODE_SPACE: return 57;
    case SDL_SCANCODE_KP_7: return 71;
    case SDL_SCANCODE_KP_8: return 72;
    case SDL_SCANCODE_KP_9: return 73;
    case SDL_SCANCODE_KP_MINUS: return 74;
    case SDL_SCANCODE_KP_4: return 75;
    case SDL_SCANCODE_KP_5: return 76;
    case SDL_SCANCODE_KP_6: return 77;
    case SDL_SCANCODE_KP_PLUS: return 78;
    case SDL_SCANCODE_KP_1: return 79;
    case SDL_SCANCODE_KP_2: return 80;
    case SDL_SCANCODE_KP_3: return 81;
    case SDL_SCANCODE_KP_0: return 82;
    case SDL_SCANCODE_KP_PERIOD: return 83;
    case SDL_SCANCODE_NONUSBACKSLASH: return 86;
    case SDL_SCANCODE_KP_ENTER: return 28;
    case SDL_SCANCODE_KP_DIVIDE: return 53;
    default: return 0;
    }
}

// The order of the tests matters: Alt+Enter must be caught before plain Enter, and the navigation
// keys before the general Ctrl and Alt forms.
KeyDecision DecideKeyDown(const SDL_Keysym& key) {
    KeyDecision d;
    const SDL_Scancode sc = key.scancode;
    const SDL_Keycode sym = key.sym;
    const uint16_t mod = key.mod;
    const bool shift = mod & KMOD_SHIFT;
    const bool ctrl = mod & KMOD_CTRL;
    // The right Alt is AltGr on most layouts and types characters.
    const bool altGr = (mod & KMOD_RALT) || (mod & KMOD_MODE);
    // Only the left Alt makes Alt codes; the right one is left free to type characters.
    const bool alt = mod & KMOD_LALT;
    // AltGr is excluded because some systems report it as Ctrl with the right Alt, and its
    // characters would be lost as Ctrl forms.
    const bool ctrlForm = ctrl && !altGr && !alt;

    auto stroke = [&](uint8_t ascii, uint8_t scan) {
        d.kind = KeyDecision::Keystroke;
        d.ascii = ascii;
        d.scan = scan;
    };

    if (sc == SDL_SCANCODE_F11) {
        d.kind = KeyDecision::ToggleFullscreen;
        return d;
    }
    // Here either Alt will do, since Enter has no AltGr character to protect.
    if ((sc == SDL_SCANCODE_RETURN || sc == SDL_SCANCODE_KP_ENTER) && (alt || (mod & KMOD_RALT))) {
        d.kind = KeyDecision::ToggleFullscreen;
        return d;
    }
    if (sc == SDL_SCANCODE_PAUSE && ctrl) {
        d.kind = KeyDecision::CtrlBreak;
        return d;
    }

    // Ctrl and Alt forms never type the character of the key.
    d.swallowText = ctrlForm || alt;

    if (sc >= SDL_SCANCODE_F1 && sc <= SDL_SCANCODE_F10) {
        int n = sc - SDL_SCANCODE_F1;
        // Relies on SDL numbering F1 to F10 in a row. For F3, n is 2: 61 plain, 86 with Shift, 96
        // with Ctrl, 106 with Alt. Alt wins over Ctrl, and Ctrl over Shift.
        stroke(0, uint8_t(alt ? 104 + n : ctrl ? 94 + n : shift ? 84 + n : 59 + n));
        return d;
    }
    // F12's codes lie outside the runs used for F1 to F10, so they are given one by one.
    if (sc == SDL_SCANCODE_F12) {
        stroke(0, alt ? 140 : ctrl ? 138 : shift ? 136 : 134);
        return d;
    }
    NavCodes nav;
    if (NavKey(sc, mod & KMOD_NUM, nav)) {
        uint8_t code = alt ? nav.alt : ctrl ? nav.ctrl : nav.plain;
        // Alt with a keypad key has code 0: no keystroke is made, yet its text is still swallowed.
        if (code) stroke(0, code);
        d.swallowText = true;
        return d;
    }
    switch (sc) {
    case SDL_SCANCODE_RETURN:
    case SDL_SCANCODE_KP_ENTER:
        // Ctrl changes the character and not the scan code: 13 becomes 10 here, as 8 becomes 127
        // for Backspace.
        stroke(ctrl ? 10 : 13, 28);
        return d;
    case SDL_SCANCODE_ESCAPE:
        stroke(27, 1);
        return d;
    case SDL_SCANCODE_BACKSPACE:
        stroke(ctrl ? 127 : 8, 14);
        return d;
    case SDL_SCANCODE_TAB:
        // Ctrl+Tab has a code of its own, while Shift+Tab is told from Tab only by its character
        // 0.
        if (ctrl)
            stroke(0, 148);
        else if (shift)
            stroke(0, 15);
        else
            stroke(9, 15);
        return d;
    default:
        break;
    }

    const uint8_t scan = PcScanCode(sc);
    if (ctrlForm) {
        if (sym >= SDLK_a && sym <= SDLK_z) {
            // The character follows the layout and the scan code the position: Ctrl+C gives 3 with
            // scan 46 on a US layout. Where A sits in the US Q's place, Ctrl+A gives 1 with scan
            // 16.
            stroke(uint8_t(sym - SDLK_a + 1), scan);
        } else {
            // These go on from Ctrl+Z, which is 26, with 27 to 31. Ctrl+2 stands for the null
            // character, so its scan code 3 is what identifies it. Other keys give no keystroke
            // with Ctrl.
            switch (sym) {
            case SDLK_LEFTBRACKET: stroke(27, scan); break;
            case SDLK_BACKSLASH: stroke(28, scan); break;
            case SDLK_RIGHTBRACKET: stroke(29, scan); break;
            case SDLK_6: stroke(30, scan); break;
            case SDLK_MINUS: stroke(31, scan); break;
            case SDLK_2: stroke(0, 3); break;
            case SDLK_SPACE: stroke(32, 57); break;
            default: break;
            }
        }
        return d;
    }
    // Ctrl with the left Alt matches neither form: it falls through without a keystroke, its text
    // already swallowed.
    if (alt && !ctrl) {
        if (sc >= SDL_SCANCODE_A && sc <= SDL_SCANCODE_Z && scan) {
            stroke(0, scan);
        } else if (sc >= SDL_SCANCODE_1 && sc <= SDL_SCANCODE_0) {
            // SDL numbers the digits 1 to 9 and then 0, so Alt+1 gives 120 and Alt+0 gives 129;
            // minus and equals carry on with 130 and 131.
            stroke(0, uint8_t(120 + (sc - SDL_SCANCODE_1)));
        } else if (sc == SDL_SCANCODE_MINUS) {
            stroke(0, 130);
        } else if (sc == SDL_SCANCODE_EQUALS) {
            stroke(0, 131);
        }
        return d;
    }
    // Characters arrive as text input.
    return d;
}

// Returns 0 for a character the page cannot show, so 0 never stands for a typed character.
uint8_t TextByte(uint32_t cp) {
    if (cp >= 32 && cp <= 126) return uint8_t(cp);
    // Control characters come from DecideKeyDown instead. This also keeps 0 from matching the
    // table's empty entries.
    if (cp < 128) return 0;
    // The position in the table gives the byte: U+00E9 is at index 2 and becomes 130.
    for (int i = 0; i < 128; ++i)
        if (kCp437High[i] == cp) return uint8_t(128 + i);
    return 0;
}

}  // namespace korvo::sdl
