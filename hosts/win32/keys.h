// Windows keyboard messages to the key map's key numbers.
//
// WM_KEYDOWN's lParam carries the key's set-1 scan code (bits 16..23) and
// the E0 prefix as the extended bit (24); the table below turns them into
// the USB usage numbers of hosts/common/keymap.h.
#pragma once
#include <cstdint>

namespace korvo::win32 {

// Usage number of the key with that set-1 scan code; `vk` settles the keys
// Windows reports with the same code (Pause and Num Lock); 0 when unknown.
uint16_t UsageFromScan(uint8_t scan, bool extended, unsigned vk);

}  // namespace korvo::win32
