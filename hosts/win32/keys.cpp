#include "hosts/win32/keys.h"

#include "hosts/common/keymap.h"

namespace korvo::win32 {

namespace K = common::Key;

namespace {

// Scan codes 0x00..0x58 without the E0 prefix.
constexpr uint8_t kPlain[0x59] = {
    0, K::Escape, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39,            // 00 Esc 1..0
    K::Minus, K::Equals, K::Backspace, K::Tab,                       // 0C
    20, 26, 8, 21, 23, 28, 24, 12, 18, 19,                           // 10 q w e r t y u i o p
    K::LeftBracket, K::RightBracket, K::Return, 224,                 // 1A [ ] Enter LCtrl
    4, 22, 7, 9, 10, 11, 13, 14, 15,                                 // 1E a s d f g h j k l
    K::Semicolon, K::Apostrophe, K::Grave, 225, K::Backslash,        // 27 ; ' ` LShift backslash
    29, 27, 6, 25, 5, 17, 16,                                        // 2C z x c v b n m
    K::Comma, K::Period, K::Slash, 229, K::KpMultiply, 226,          // 33 , . / RShift KP* LAlt
    K::Space, K::CapsLock,                                           // 39
    58, 59, 60, 61, 62, 63, 64, 65, 66, 67,                          // 3B F1..F10
    K::NumLock, K::ScrollLock,                                       // 45
    K::Kp7, K::Kp8, K::Kp9, K::KpMinus, K::Kp4, K::Kp5, K::Kp6,      // 47
    K::KpPlus, K::Kp1, K::Kp2, K::Kp3, K::Kp0, K::KpPeriod,          // 4E
    0, 0, K::NonUsBackslash, K::F11, K::F12,                         // 54
};

uint16_t Extended(uint8_t scan) {
    switch (scan) {
    case 0x1C: return K::KpEnter;
    case 0x1D: return 228;  // right Ctrl
    case 0x35: return K::KpDivide;
    case 0x37: return K::PrintScreen;
    case 0x38: return 230;  // right Alt
    case 0x46: return K::Pause;  // Ctrl+Break
    case 0x47: return K::Home;
    case 0x48: return K::Up;
    case 0x49: return K::PageUp;
    case 0x4B: return K::Left;
    case 0x4D: return K::Right;
    case 0x4F: return K::End;
    case 0x50: return K::Down;
    case 0x51: return K::PageDown;
    case 0x52: return K::Insert;
    case 0x53: return K::Delete;
    case 0x45: return K::NumLock;
    default: return 0;
    }
}

}  // namespace

uint16_t UsageFromScan(uint8_t scan, bool extended, unsigned vk) {
    constexpr unsigned kVkCancel = 0x03, kVkPause = 0x13, kVkNumLock = 0x90;
    if (vk == kVkPause || vk == kVkCancel) return K::Pause;
    if (vk == kVkNumLock) return K::NumLock;
    if (extended) return Extended(scan);
    return scan < sizeof kPlain ? kPlain[scan] : 0;
}

}  // namespace korvo::win32
