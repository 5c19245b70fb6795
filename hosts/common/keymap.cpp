/*
 * Turns key presses into PC keystrokes, each an ASCII byte with a scan code, or into commands for
 * the host such as the fullscreen switch. A press is first judged on its own; only one that yields
 * no keystroke and no command leaves its character to the text that follows. KeyTranslator links
 * the two steps by remembering the last key and whether its text must be dropped, so KeyDown has
 * to run before Text for the same key. KeyEvent does both for hosts that get the key's name and
 * its character in one event.
 */
#include "hosts/common/keymap.h"

#include "platform/scan_codes.h"

namespace korvo::common {

namespace {

// Extended keys: scan code alone, with Ctrl, with Alt (Shift gives the
// plain code, as the BIOS does).
struct NavCodes {
    // A code of 0 means the combination gives no keystroke, as for the keypad with Alt.
    uint8_t plain, ctrl, alt;
};

// Fills `out` only when it returns true; the caller's NavCodes is uninitialised until then.
bool NavKey(uint16_t sc, bool numLock, NavCodes& out) {
    switch (sc) {
    case Key::Home: out = {Scan::Home, Scan::CtrlHome, Scan::AltHome}; return true;
    case Key::Up: out = {Scan::Up, Scan::CtrlUp, Scan::AltUp}; return true;
    case Key::PageUp: out = {Scan::PgUp, Scan::CtrlPgUp, Scan::AltPgUp}; return true;
    case Key::Left: out = {Scan::Left, Scan::CtrlLeft, Scan::AltLeft}; return true;
    case Key::Right: out = {Scan::Right, Scan::CtrlRight, Scan::AltRight}; return true;
    case Key::End: out = {Scan::End, Scan::CtrlEnd, Scan::AltEnd}; return true;
    case Key::Down: out = {Scan::Down, Scan::CtrlDown, Scan::AltDown}; return true;
    case Key::PageDown: out = {Scan::PgDn, Scan::CtrlPgDn, Scan::AltPgDn}; return true;
    case Key::Insert: out = {Scan::Ins, Scan::CtrlIns, Scan::AltIns}; return true;
    case Key::Delete: out = {Scan::Del, Scan::CtrlDel, Scan::AltDel}; return true;
    default: break;
    }
    // Tested after the dedicated keys, so Num Lock changes the keypad alone and Home or the arrows
    // keep working with it on.
    if (numLock) return false;  // the keypad types digits then
    switch (sc) {
    case Key::Kp7: out = {Scan::Home, Scan::CtrlHome, 0}; return true;
    case Key::Kp8: out = {Scan::Up, Scan::CtrlUp, 0}; return true;
    case Key::Kp9: out = {Scan::PgUp, Scan::CtrlPgUp, 0}; return true;
    case Key::Kp4: out = {Scan::Left, Scan::CtrlLeft, 0}; return true;
    case Key::Kp6: out = {Scan::Right, Scan::CtrlRight, 0}; return true;
    case Key::Kp1: out = {Scan::End, Scan::CtrlEnd, 0}; return true;
    case Key::Kp2: out = {Scan::Down, Scan::CtrlDown, 0}; return true;
    case Key::Kp3: out = {Scan::PgDn, Scan::CtrlPgDn, 0}; return true;
    case Key::Kp0: out = {Scan::Ins, Scan::CtrlIns, 0}; return true;
    case Key::KpPeriod: out = {Scan::Del, Scan::CtrlDel, 0}; return true;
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

// Returns 0 for a key without an entry. Function and navigation keys are among these:
// DecideKeyDown gives them their codes from Scan before it asks here.
uint8_t PcScanCode(uint16_t key) {
    // Letters in the usage order a..z, at their places on a PC keyboard.
    static constexpr uint8_t kLetters[26] = {30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
                                             49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44};
    // C is the third letter, so index 2 gives 46.
    if (key >= Key::A && key <= Key::Z) return kLetters[key - Key::A];
    // Needs the digit keys in a run with 0 last: 1 gives 2, and 0 gives 2 + 9 = 11.
    if (key >= Key::Num1 && key <= Key::Num0) return uint8_t(2 + (key - Key::Num1));
    switch (key) {
    case Key::Escape: return 1;
    case Key::Minus: return 12;
    case Key::Equals: return 13;
    case Key::Backspace: return 14;
    case Key::Tab: return 15;
    case Key::LeftBracket: return 26;
    case Key::RightBracket: return 27;
    case Key::Return: return 28;
    case Key::Semicolon: return 39;
    case Key::Apostrophe: return 40;
    case Key::Grave: return 41;
    case Key::Backslash: return 43;
    case Key::NonUsHash: return 43;
    case Key::Comma: return 51;
    case Key::Period: return 52;
    case Key::Slash: return 53;
    case Key::KpMultiply: return 55;
    case Key::Space: return 57;
    case Key::Kp7: return 71;
    case Key::Kp8: return 72;
    case Key::Kp9: return 73;
    case Key::KpMinus: return 74;
    case Key::Kp4: return 75;
    case Key::Kp5: return 76;
    case Key::Kp6: return 77;
    case Key::KpPlus: return 78;
    case Key::Kp1: return 79;
    case Key::Kp2: return 80;
    case Key::Kp3: return 81;
    case Key::Kp0: return 82;
    case Key::KpPeriod: return 83;
    case Key::NonUsBackslash: return 86;
    case Key::KpEnter: return 28;
    case Key::KpDivide: return 53;
    default: return 0;
    }
}

// Judges one press without any state. The order of the tests matters: host commands come before
// the keys they share (Alt+Enter would otherwise type a 13), keys with fixed codes before the Ctrl
// and Alt forms, and whatever reaches the end is left to the text.
KeyDecision DecideKeyDown(const KeyPress& key) {
    KeyDecision d;
    const uint16_t sc = key.key;
    const uint32_t sym = key.layoutChar;
    const uint16_t mod = key.mods;
    const bool shift = mod & Mod::Shift;
    const bool ctrl = mod & Mod::Ctrl;
    // The right Alt is AltGr on most layouts and types characters.
    const bool altGr = mod & Mod::AltGr;
    const bool alt = mod & Mod::Alt;
    // Ctrl together with AltGr is no Ctrl form, so a character typed that way still arrives as
    // text. Ctrl with Alt is none either, but there `alt` drops the text, and a letter key then
    // gives nothing at all.
    const bool ctrlForm = ctrl && !altGr && !alt;

    auto stroke = [&](uint8_t ascii, uint8_t scan) {
        d.kind = KeyDecision::Keystroke;
        d.ascii = ascii;
        d.scan = scan;
    };

    if (sc == Key::F11) {
        d.kind = KeyDecision::ToggleFullscreen;
        return d;
    }
    if ((sc == Key::Return || sc == Key::KpEnter) && (alt || altGr)) {
        d.kind = KeyDecision::ToggleFullscreen;
        return d;
    }
    if (sc == Key::Pause && ctrl) {
        d.kind = KeyDecision::CtrlBreak;
        return d;
    }

    // Ctrl and Alt forms never type the character of the key.
    d.swallowText = ctrlForm || alt;

    if (sc >= Key::F1 && sc <= Key::F10) {
        int n = sc - Key::F1;
        // Counts on each set of ten scan codes being consecutive: Ctrl+F3 has n = 2 and gives
        // Scan::CtrlF1 + 2. With several modifiers held Alt wins over Ctrl, and Ctrl over Shift.
        stroke(0, uint8_t(n + (alt ? Scan::AltF1 : ctrl ? Scan::CtrlF1 : shift ? Scan::ShiftF1 : Scan::F1)));
        return d;
    }
    if (sc == Key::F12) {
        stroke(0, alt ? Scan::AltF12 : ctrl ? Scan::CtrlF12 : shift ? Scan::ShiftF12 : Scan::F12);
        return d;
    }
    NavCodes nav;
    // A navigation key ends here even when its code is 0. Alt with keypad 7 and Num Lock off gives
    // no keystroke, and dropping the text keeps a stray digit from being typed in its place.
    if (NavKey(sc, mod & Mod::NumLock, nav)) {
        uint8_t code = alt ? nav.alt : ctrl ? nav.ctrl : nav.plain;
        if (code) stroke(0, code);
        d.swallowText = true;
        return d;
    }
    switch (sc) {
    case Key::Return:
    case Key::KpEnter:
        // The text a window system may send for such a key, a carriage return say, adds no second
        // keystroke: the key is already spent in KeyDown, and TextByte has no byte for control
        // characters.
        stroke(ctrl ? 10 : 13, 28);
        return d;
    case Key::Escape:
        stroke(27, 1);
        return d;
    case Key::Backspace:
        stroke(ctrl ? 127 : 8, 14);
        return d;
    case Key::Tab:
        // Ctrl is tested first, so Ctrl+Shift+Tab counts as Ctrl+Tab. Shift+Tab keeps scan code 15
        // and differs from Tab only by its ASCII 0.
        if (ctrl)
            stroke(0, Scan::CtrlTab);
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
        // On a layout without Latin letters the Ctrl forms are those of the
        // key's US character.
        uint32_t ch = sym;
        // Characters above 126 take this path too, not just those of foreign alphabets: where the
        // left bracket key types U+00FC, Ctrl with it falls back to '[' and gives 27.
        if (ch == 0 || ch > 126) ch = UsLayoutChar(sc, 0);
        // Ctrl+C gives 'c' - 'a' + 1 = 3. An upper case letter would match nothing here, so the
        // caller must pass the character in lower case, as KeyEvent does.
        if (ch >= 'a' && ch <= 'z') {
            stroke(uint8_t(ch - 'a' + 1), scan);
        } else {
            switch (ch) {
            case '[': stroke(27, scan); break;
            case '\\': stroke(28, scan); break;
            case ']': stroke(29, scan); break;
            case '6': stroke(30, scan); break;
            case '-': stroke(31, scan); break;
            // ASCII 0 here, so the scan code, 3 for the 2 key, is all that identifies the stroke.
            case '2': stroke(0, 3); break;
            case ' ': stroke(32, 57); break;
            default: break;
            }
        }
        return d;
    }
    if (alt && !ctrl) {
        // Alt forms go by the key's place and not by the layout's character: the key in the place
        // of the US A gives 0 with scan code 30 whatever it types.
        if (sc >= Key::A && sc <= Key::Z && scan) {
            stroke(0, scan);
        } else if (sc >= Key::Num1 && sc <= Key::Num0) {
            // Digits with Alt have a run of codes of their own, not those of PcScanCode: Alt+3
            // gives Scan::Alt1 + 2, Alt+0 gives Scan::Alt1 + 9.
            stroke(0, uint8_t(Scan::Alt1 + (sc - Key::Num1)));
        } else if (sc == Key::Minus) {
            stroke(0, Scan::AltMinus);
        } else if (sc == Key::Equals) {
            stroke(0, Scan::AltEquals);
        }
        return d;
    }
    // Characters arrive as text input.
    return d;
}

// Returns 0 when the key types no character, which callers take as nothing to type.
uint8_t UsLayoutChar(uint16_t key, uint16_t mods) {
    const bool shift = mods & Mod::Shift;
    if (key >= Key::A && key <= Key::Z) {
        // Shift and Caps Lock cancel each other out, and Caps Lock touches letters only.
        bool upper = shift != bool(mods & Mod::CapsLock);
        return uint8_t((upper ? 'A' : 'a') + (key - Key::A));
    }
    if (key >= Key::Num1 && key <= Key::Num0) return uint8_t((shift ? "!@#$%^&*()" : "1234567890")[key - Key::Num1]);
    struct Pair {
        uint16_t key;
        char plain, shifted;
    };
    static constexpr Pair kPunct[] = {
        {Key::Space, ' ', ' '},        {Key::Minus, '-', '_'},     {Key::Equals, '=', '+'},
        {Key::LeftBracket, '[', '{'},  {Key::RightBracket, ']', '}'}, {Key::Backslash, '\\', '|'},
        {Key::NonUsHash, '\\', '|'},   {Key::Semicolon, ';', ':'}, {Key::Apostrophe, '\'', '"'},
        {Key::Grave, '`', '~'},        {Key::Comma, ',', '<'},     {Key::Period, '.', '>'},
        {Key::Slash, '/', '?'},        {Key::NonUsBackslash, '\\', '|'},
        {Key::KpDivide, '/', '/'},     {Key::KpMultiply, '*', '*'}, {Key::KpMinus, '-', '-'},
        {Key::KpPlus, '+', '+'},
    };
    for (const Pair& p : kPunct)
        if (p.key == key) return uint8_t(shift ? p.shifted : p.plain);
    // Without Num Lock these keys have no character. DecideKeyDown also passes mods 0 for the Ctrl
    // forms, so keypad digits yield 0 there.
    if (mods & Mod::NumLock) {
        if (key >= Key::Kp1 && key <= Key::Kp9) return uint8_t('1' + (key - Key::Kp1));
        if (key == Key::Kp0) return '0';
        if (key == Key::KpPeriod) return '.';
    }
    return 0;
}

namespace {

// A character of the game's own: one it has a byte for, from a Latin
// layout. The Greek letters of the PC's character set are its mathematical
// signs: a Greek layout's letter keys count as foreign, as Cyrillic ones do.
bool OwnCharacter(uint32_t cp) { return TextByte(cp) != 0 && !(cp >= 0x370 && cp < 0x400); }

}  // namespace

KeyDecision KeyTranslator::KeyDown(const KeyPress& key) {
    KeyDecision d = DecideKeyDown(key);
    // Holding the key down would otherwise flip fullscreen back and forth. Since the press now
    // counts as Nothing, its text has to be dropped explicitly.
    if (key.repeat && (d.kind == KeyDecision::ToggleFullscreen || d.kind == KeyDecision::CtrlBreak)) {
        d.kind = KeyDecision::Nothing;
        d.swallowText = true;
    }
    // Each press overwrites what the one before left, so a key's text must be handed to Text
    // before the next KeyDown.
    swallowText_ = d.swallowText;
    last_ = key;
    // Only a key that leaves its character to the text brings any.
    haveKey_ = d.kind == KeyDecision::Nothing;
    return d;
}

std::vector<Keystroke> KeyTranslator::Text(std::string_view utf8) {
    std::vector<Keystroke> out;
    // Drops the whole text of one call, then clears both flags, so that later text without a key
    // press is taken as coming from elsewhere.
    if (swallowText_) {
        swallowText_ = false;
        haveKey_ = false;
        return out;
    }
    const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
    const auto* end = p + utf8.size();
    while (p < end) {
        uint32_t cp = *p++;
        // The lead byte tells how many bytes follow, and the mask strips its length bits. For C3
        // A9, more is 1, C3 & 1F is 3, and (3 << 6) | 29 gives E9, all in hex but the shift.
        int more = cp >= 0xF0 ? 3 : cp >= 0xE0 ? 2 : cp >= 0xC0 ? 1 : 0;
        if (more) cp &= 0x3Fu >> more;
        // Stops at the end of the text or at a byte that is no continuation, so a cut-off sequence
        // never reads past the buffer and the byte that broke it starts the next character.
        for (; more && p < end && (*p & 0xC0) == 0x80; --more) cp = (cp << 6) | (*p++ & 0x3F);
        // The first character is the key's own (unless the text came from
        // elsewhere, an input method say): it carries the key's scan code.
        const bool own = haveKey_;
        haveKey_ = false;
        const uint8_t scan = own ? PcScanCode(last_.key) : 0;
        if (OwnCharacter(cp)) {
            // Only ASCII keeps the scan code: U+00E9 becomes byte 130 with scan code 0.
            out.push_back({TextByte(cp), cp < 128 ? scan : uint8_t(0)});
        } else if (own) {
            // A foreign letter falls back to the US character of its key: a Cyrillic letter on the
            // C key types 'c' with scan code 46. Without a key behind it the character is dropped.
            if (uint8_t us = UsLayoutChar(last_.key, last_.mods)) out.push_back({us, scan});
        }
    }
    return out;
}

namespace {

// The first code point of UTF-8 text, and whether it is the only one.
uint32_t SoleCodePoint(std::string_view utf8, bool& sole) {
    const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
    const auto* end = p + utf8.size();
    sole = false;
    if (p == end) return 0;
    uint32_t cp = *p++;
    int more = cp >= 0xF0 ? 3 : cp >= 0xE0 ? 2 : cp >= 0xC0 ? 1 : 0;
    if (more) cp &= 0x3Fu >> more;
    for (; more && p < end && (*p & 0xC0) == 0x80; --more) cp = (cp << 6) | (*p++ & 0x3F);
    // False as well for a sequence cut short. The name "Enter" yields 'E' but is not sole, so
    // KeyEvent does not take it for a typed letter.
    sole = p == end && more == 0;
    return cp;
}

}  // namespace

// Takes the names browsers give physical keys in KeyboardEvent.code, matched exactly, case
// included. Returns 0 for a name it does not know.
uint16_t KeyOfCode(std::string_view code) {
    auto numbered = [&](std::string_view prefix, int lo, int hi, int& n) {
        // A bare prefix is refused, as it would otherwise count as number 0. "NumpadEnter" fails
        // at its first non-digit and so still reaches the table below.
        if (code.size() <= prefix.size() || code.substr(0, prefix.size()) != prefix) return false;
        n = 0;
        for (char c : code.substr(prefix.size())) {
            if (c < '0' || c > '9') return false;
            n = n * 10 + (c - '0');
        }
        return n >= lo && n <= hi;
    };
    int n = 0;
    if (code.size() == 4 && code.substr(0, 3) == "Key" && code[3] >= 'A' && code[3] <= 'Z')
        return uint16_t(Key::A + (code[3] - 'A'));
    // The key for 0 follows the one for 9, hence its own case: "Digit7" is Key::Num1 + 6.
    if (numbered("Digit", 0, 9, n)) return uint16_t(n ? Key::Num1 + n - 1 : Key::Num0);
    if (numbered("Numpad", 0, 9, n)) return uint16_t(n ? Key::Kp1 + n - 1 : Key::Kp0);
    if (numbered("F", 1, 12, n)) return uint16_t(n <= 10 ? Key::F1 + n - 1 : Key::F11 + n - 11);
    struct Named {
        std::string_view code;
        uint16_t key;
    };
    static constexpr Named kNamed[] = {
        {"Enter", Key::Return}, {"Escape", Key::Escape}, {"Backspace", Key::Backspace}, {"Tab", Key::Tab},
        {"Space", Key::Space}, {"Minus", Key::Minus}, {"Equal", Key::Equals},
        {"BracketLeft", Key::LeftBracket}, {"BracketRight", Key::RightBracket}, {"Backslash", Key::Backslash},
        {"Semicolon", Key::Semicolon}, {"Quote", Key::Apostrophe}, {"Backquote", Key::Grave},
        {"Comma", Key::Comma}, {"Period", Key::Period}, {"Slash", Key::Slash}, {"CapsLock", Key::CapsLock},
        {"PrintScreen", Key::PrintScreen}, {"ScrollLock", Key::ScrollLock}, {"Pause", Key::Pause},
        {"Insert", Key::Insert}, {"Home", Key::Home}, {"PageUp", Key::PageUp}, {"Delete", Key::Delete},
        {"End", Key::End}, {"PageDown", Key::PageDown}, {"ArrowRight", Key::Right}, {"ArrowLeft", Key::Left},
        {"ArrowDown", Key::Down}, {"ArrowUp", Key::Up}, {"NumLock", Key::NumLock},
        {"NumpadDivide", Key::KpDivide}, {"NumpadMultiply", Key::KpMultiply}, {"NumpadSubtract", Key::KpMinus},
        {"NumpadAdd", Key::KpPlus}, {"NumpadEnter", Key::KpEnter}, {"NumpadDecimal", Key::KpPeriod},
        {"IntlBackslash", Key::NonUsBackslash},
    };
    for (const Named& k : kNamed)
        if (k.code == code) return k.key;
    return 0;
}

KeyTranslator::Typed KeyTranslator::KeyEvent(std::string_view code, std::string_view key, uint16_t mods,
                                             bool repeat) {
    Typed out;
    KeyPress p;
    p.key = KeyOfCode(code);
    // An unknown key, a modifier such as "ShiftLeft" included, leaves the state of the previous
    // press untouched.
    if (!p.key) return out;
    p.mods = mods;
    p.repeat = repeat;
    bool sole = false;
    const uint32_t cp = SoleCodePoint(key, sole);
    const uint32_t typed = sole ? cp : 0;  // more than one character: the key's name
    // The character without modifiers, for the Ctrl forms: the event brings
    // it with them applied, so the number row and the keys that change with
    // Shift give their US character (as the Ctrl forms of a non-Latin
    // layout do anyway), a letter its lower case.
    p.layoutChar = (p.key >= Key::Num1 && p.key <= Key::Num0) || p.key == Key::Space || p.key == Key::Minus ||
                           p.key == Key::Equals || p.key == Key::LeftBracket || p.key == Key::RightBracket ||
                           p.key == Key::Backslash
                       ? UsLayoutChar(p.key, 0)
                   : typed >= 'A' && typed <= 'Z' ? typed - 'A' + 'a'
                                                  : typed;
    // Shift+A arrives as "A": the decision is Nothing, and Text adds 65 with scan code 30. Ctrl+C
    // is decided here as 3 with scan code 46, and its text is never read, so no press types twice.
    out.decision = KeyDown(p);
    if (out.decision.kind == KeyDecision::Keystroke) out.strokes.push_back({out.decision.ascii, out.decision.scan});
    // Only a key that leaves its character to the text brings any.
    if (typed && out.decision.kind == KeyDecision::Nothing)
        for (const Keystroke& k : Text(key)) out.strokes.push_back(k);
    return out;
}

// Returns 0 for a character without a byte, control characters and 127 included. The early return
// below 128 also keeps code point 0 from matching the table's empty entries.
uint8_t TextByte(uint32_t cp) {
    if (cp >= 32 && cp <= 126) return uint8_t(cp);
    if (cp < 128) return 0;
    // The index is the byte's distance from 128: U+00E9 stands at index 2 and gives 130.
    for (int i = 0; i < 128; ++i)
        if (kCp437High[i] == cp) return uint8_t(128 + i);
    return 0;
}

}  // namespace korvo::common
