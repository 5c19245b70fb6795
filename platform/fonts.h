// The two fonts built into the program, kept as the drawings they are.
#pragma once

namespace korvo {

constexpr int FirstGlyph = 32, LastGlyph = 126;
constexpr int GlyphCount = LastGlyph - FirstGlyph + 1;

// 8 x 8 bitmap font: eight rows per character, '#' a set pixel.
extern const char* const Font8x8[GlyphCount][8];

// Small stroked font, on a grid with x to the right and y down: capitals
// from 0 to the baseline at 7, lower case from 3, descenders to 9.
// `strokes` holds pen-down runs separated by blanks; each run is a list of
// points "xy" joined by '-' (one digit each), a single point is a dot.
struct StrokeGlyph {
    int advance;  // grid units to the next character
    const char* strokes;
};
extern const StrokeGlyph SmallFontGlyphs[GlyphCount];
constexpr int SmallFontBottom = 9;

}  // namespace korvo
