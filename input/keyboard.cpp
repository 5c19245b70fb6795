// Keyboard decoding into one-shot key flags.
#include "core/game_state.h"
#include "input/input.h"
#include "platform/console.h"

namespace korvo {

void ClearKeyFlags() {
    // ReadKeyFlags only sets flags, so each one stays up until this reset.
    GameState.KeyFlags = TKeyFlags{};
    GameState.LastKey = 32;
}

namespace {
uint32_t keysRead = 0;
}  // namespace

uint32_t KeysRead() { return keysRead; }

void ReadKeyFlags() {
    TKeyFlags& k = GameState.KeyFlags;
    // An extended key is two bytes but counts once; a key dropped by DiscardKey isn't counted.
    ++keysRead;
    uint8_t b = ReadRawKey();
    GameState.LastKey = b;
    if (b >= 32 && b <= 126) k.Printable = true;
    if (b == 0) {
        uint8_t s = ReadRawKey();
        // LastKey now holds a scan code, which can equal a character's code. Printable isn't set
        // on this path, so LastKey alone doesn't tell which kind of key came.
        GameState.LastKey = s;
        switch (s) {
        case Scan::F1: k.F1 = true; break;
        case Scan::F2: k.F2 = true; break;
        case Scan::F3: k.F3 = true; break;
        case Scan::F4: k.F4 = true; break;
        case Scan::F5: k.F5 = true; break;
        case Scan::F6: k.F6 = true; break;
        case Scan::F7: k.F7 = true; break;
        case Scan::F8: k.F8 = true; break;
        case Scan::F9: k.F9 = true; break;
        case Scan::F10: k.F10 = true; break;
        case Scan::F12: k.F12 = true; break;
        case Scan::Up: k.Up = true; break;
        case Scan::Down: k.Down = true; break;
        case Scan::Left: k.Left = true; break;
        case Scan::Right: k.Right = true; break;
        default: break;
        }
        return;
    }
    switch (b) {
    case 8: k.Backspace = true; break;
    case 13: k.Enter = true; break;
    case 27: k.Esc = true; break;
    case 32: k.Space = true; break;
    default: break;
    }
}

bool PollKey() {
    // Returning here keeps the click and the count for real keys.
    if (!KeyWaiting()) return false;
    Beep(1000, 5);
    ReadKeyFlags();
    return true;
}

void DiscardKey() {
    // A first byte of 0 announces an extended key; leaving its second byte would make the next
    // read take it for a character.
    if (ReadRawKey() == 0) ReadRawKey();
}

}  // namespace korvo
