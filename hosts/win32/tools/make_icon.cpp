// Writes korvo.ico: the game's icon (hosts/common/icon.h, the same picture
// the Linux desktop shows) at each of its sizes, as 16-colour bitmaps in the
// EGA's own colours, clear around the board.
//
// Runs on the build machine while the Windows edition is cross-built:
//   make_icon out.ico
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <vector>

#include "hosts/common/icon.h"

namespace {

constexpr uint32_t kPalette[16] = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF,
};

void Put16(std::vector<uint8_t>& b, unsigned v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}
void Put32(std::vector<uint8_t>& b, uint32_t v) {
    Put16(b, v & 0xFFFF);
    Put16(b, v >> 16);
}

// One icon image: a bitmap header, the palette, the colour rows from the
// bottom up, then the mask (1: clear).
std::vector<uint8_t> Image(int n) {
    std::vector<uint8_t> px = korvo::common::IconPixels(n);
    std::vector<bool> clear(px.size());
    for (size_t i = 0; i < px.size(); ++i)
        if (px[i] == korvo::common::IconClear) {
            clear[i] = true;
            px[i] = 0;  // black under a clear pixel, as the mask wants
        }
    const int colourRow = (n / 2 + 3) / 4 * 4, maskRow = (n / 8 + 3) / 4 * 4;
    std::vector<uint8_t> b;
    Put32(b, 40);
    Put32(b, uint32_t(n));
    Put32(b, uint32_t(2 * n));  // colour and mask together
    Put16(b, 1);
    Put16(b, 4);
    Put32(b, 0);
    Put32(b, uint32_t((colourRow + maskRow) * n));
    Put32(b, 0);
    Put32(b, 0);
    Put32(b, 16);
    Put32(b, 0);
    for (uint32_t c : kPalette) {
        b.push_back(uint8_t(c));
        b.push_back(uint8_t(c >> 8));
        b.push_back(uint8_t(c >> 16));
        b.push_back(0);
    }
    for (int y = n - 1; y >= 0; --y) {
        for (int x = 0; x < n; x += 2) b.push_back(uint8_t(px[size_t(y) * n + x] << 4 | px[size_t(y) * n + x + 1]));
        for (int i = n / 2; i < colourRow; ++i) b.push_back(0);
    }
    for (int y = n - 1; y >= 0; --y) {
        for (int x = 0; x < n; x += 8) {
            uint8_t bits = 0;
            for (int i = 0; i < 8 && x + i < n; ++i)
                if (clear[size_t(y) * n + x + i]) bits |= uint8_t(0x80 >> i);
            b.push_back(bits);
        }
        for (int i = (n + 7) / 8; i < maskRow; ++i) b.push_back(0);
    }
    return b;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_icon out.ico\n");
        return 2;
    }
    std::vector<int> sizes(std::begin(korvo::common::IconSizes), std::end(korvo::common::IconSizes));
    std::vector<std::vector<uint8_t>> images;
    for (int n : sizes) images.push_back(Image(n));
    std::vector<uint8_t> ico;
    Put16(ico, 0);
    Put16(ico, 1);  // an icon
    Put16(ico, unsigned(images.size()));
    uint32_t offset = uint32_t(6 + 16 * images.size());
    for (size_t i = 0; i < images.size(); ++i) {
        const int n = sizes[i];
        ico.push_back(uint8_t(n >= 256 ? 0 : n));
        ico.push_back(uint8_t(n >= 256 ? 0 : n));
        ico.push_back(16);  // colours
        ico.push_back(0);
        Put16(ico, 1);
        Put16(ico, 4);
        Put32(ico, uint32_t(images[i].size()));
        Put32(ico, offset);
        offset += uint32_t(images[i].size());
    }
    for (const auto& img : images) ico.insert(ico.end(), img.begin(), img.end());
    std::FILE* f = std::fopen(argv[1], "wb");
    if (!f) {
        std::perror(argv[1]);
        return 1;
    }
    bool ok = std::fwrite(ico.data(), 1, ico.size(), f) == ico.size();
    ok = std::fclose(f) == 0 && ok;
    return ok ? 0 : 1;
}
