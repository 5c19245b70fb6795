// SHA-256 for the browser edition's link. The browser's own (crypto.subtle)
// answers only later, through a promise, and only on pages served over
// https or from this machine; the link asks for the hash at once, from
// inside the game's turn, on whatever page the game was opened from.
#pragma once
#include <array>
#include <cstdint>
#include <string_view>

namespace korvo::web {

std::array<uint8_t, 32> Sha256(std::string_view data);

}  // namespace korvo::web
