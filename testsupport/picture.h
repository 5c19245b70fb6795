// Pictures of the screen as PNG files, for the README and for looking at the
// fonts: a palette image in the EGA's sixteen colours.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace korvo {

// `frame` is a whole screen of colour numbers (what Headless::Frame gives),
// each pixel drawn as a `scale` x `scale` block. False when the file cannot
// be written.
bool WritePng(const std::string& path, const std::vector<uint8_t>& frame, int scale = 1);

// Any w x h picture of colour numbers, row by row; colour 16 is transparent
// (the icon's surroundings).
bool WritePalettePng(const std::string& path, int w, int h, const std::vector<uint8_t>& pixels);

}  // namespace korvo
