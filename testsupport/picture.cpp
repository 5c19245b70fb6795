#include "testsupport/picture.h"

#include <png.h>

#include <cstdio>

#include "platform/graph.h"
#include "platform/palette.h"

namespace korvo {

bool WritePng(const std::string& path, const std::vector<uint8_t>& frame, int scale) {
    if (scale < 1) scale = 1;
    if (frame.size() != size_t(ScreenWidth) * ScreenHeight) return false;
    const int w = ScreenWidth * scale, h = ScreenHeight * scale;
    // Made before libpng may jump back here on an error: nothing to unwind.
    std::vector<png_byte> row(size_t(w), 0);
    png_color palette[16];
    for (int i = 0; i < 16; ++i)
        palette[i] = {png_byte(EgaPalette[i] >> 16), png_byte(EgaPalette[i] >> 8), png_byte(EgaPalette[i])};

    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    volatile bool written = false;
    if (png && info && setjmp(png_jmpbuf(png)) == 0) {
        png_init_io(png, f);
        png_set_compression_level(png, 9);
        png_set_IHDR(png, info, png_uint_32(w), png_uint_32(h), 8, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_set_PLTE(png, info, palette, 16);
        png_write_info(png, info);
        for (int y = 0; y < h; ++y) {
            const uint8_t* line = frame.data() + size_t(y / scale) * ScreenWidth;
            for (int x = 0; x < w; ++x) row[size_t(x)] = line[x / scale];
            png_write_row(png, row.data());
        }
        png_write_end(png, nullptr);
        written = true;
    }
    png_destroy_write_struct(&png, &info);
    const bool closed = std::fclose(f) == 0;
    return closed && written;
}

}  // namespace korvo
