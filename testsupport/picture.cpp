/*
 * Writes pictures made of colour numbers as 8-bit palette PNG files through libpng. The two public
 * functions check the sizes, then pass WriteRows a callback that fills one row at a time, so a
 * scaled picture is never held whole in memory. WriteRows owns the file and the libpng structures
 * and releases them on success and on error alike.
 */
#include "testsupport/picture.h"

#include <png.h>

#include <cstdio>

#include "platform/graph.h"
#include "platform/palette.h"

namespace korvo {

namespace {

// Writes h rows of w colour numbers, each row made by `fill`; with `clear`,
// colour 16 is a seventeenth, fully transparent palette entry.
template <typename Fill>
bool WriteRows(const std::string& path, int w, int h, bool clear, Fill fill) {
    // Made before libpng may jump back here on an error: nothing to unwind.
    std::vector<png_byte> row(size_t(w), 0);
    png_color palette[17];
    for (int i = 0; i < 16; ++i)
        palette[i] = {png_byte(EgaPalette[i] >> 16), png_byte(EgaPalette[i] >> 8), png_byte(EgaPalette[i])};
    palette[16] = {0, 0, 0};
    png_byte alpha[17];
    for (int i = 0; i < 16; ++i) alpha[i] = 255;
    alpha[16] = 0;

    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // Changed after setjmp, so without volatile its value would be indeterminate after a jump
    // back.
    volatile bool written = false;
    // A libpng error returns here with a value other than 0, skips the block and goes on to the
    // cleanup.
    if (png && info && setjmp(png_jmpbuf(png)) == 0) {
        png_init_io(png, f);
        png_set_compression_level(png, 9);
        png_set_IHDR(png, info, png_uint_32(w), png_uint_32(h), 8, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_set_PLTE(png, info, palette, clear ? 17 : 16);
        if (clear) png_set_tRNS(png, info, alpha, 17, nullptr);
        png_write_info(png, info);
        for (int y = 0; y < h; ++y) {
            fill(y, row.data());
            png_write_row(png, row.data());
        }
        png_write_end(png, nullptr);
        written = true;
    }
    png_destroy_write_struct(&png, &info);
    // Closing flushes the last buffered bytes, so a full disk may show only now.
    const bool closed = std::fclose(f) == 0;
    return closed && written;
}

}  // namespace

bool WritePng(const std::string& path, const std::vector<uint8_t>& frame, int scale) {
    if (scale < 1) scale = 1;
    if (frame.size() != size_t(ScreenWidth) * ScreenHeight) return false;
    const int w = ScreenWidth * scale, h = ScreenHeight * scale;
    return WriteRows(path, w, h, false, [&](int y, png_byte* row) {
        // With scale 2, picture row 5 comes from screen row 2.
        const uint8_t* line = frame.data() + size_t(y / scale) * ScreenWidth;
        for (int x = 0; x < w; ++x) row[x] = line[x / scale];
    });
}

bool WritePalettePng(const std::string& path, int w, int h, const std::vector<uint8_t>& pixels) {
    if (w < 1 || h < 1 || pixels.size() != size_t(w) * h) return false;
    bool clear = false;
    for (uint8_t c : pixels) {
        // The palette ends at entry 16; a higher number would point past it.
        if (c > 16) return false;
        clear |= c == 16;
    }
    return WriteRows(path, w, h, clear, [&](int y, png_byte* row) {
        for (int x = 0; x < w; ++x) row[x] = pixels[size_t(y) * w + x];
    });
}

}  // namespace korvo
