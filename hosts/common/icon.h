// The game's icon: a small board with a ship, one of its squares hit, and a
// miss beside it, in the game's own colours. Drawn on a pixel grid for each
// size, so that it stays crisp from 16 to 256 pixels. The window hosts set
// it on their window; tools/render_icon writes the PNG and SVG files that
// are installed.
#pragma once
#include <cstdint>
#include <vector>

namespace korvo::common {

// The sizes drawn by hand on their own grid; others use the nearest
// smaller design's proportions.
constexpr int IconSizes[] = {16, 32, 48, 64, 128, 256};

// Colour number of a pixel that is not part of the picture.
constexpr uint8_t IconClear = 16;

// size x size pixels, row by row: EGA colour numbers, IconClear around the
// board.
std::vector<uint8_t> IconPixels(int size);

}  // namespace korvo::common
