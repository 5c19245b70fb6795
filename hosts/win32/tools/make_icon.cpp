// Writes korvo.ico: a corner of the game's board in the EGA's own sixteen
// colours (light grey squares in a dark grid with their white relief, a
// ship in light blue with one hit in light red, and a miss crossed in blue),
// drawn at 16, 32, 48 and 256 pixels as 16-colour bitmaps.
//
// Runs on the build machine while the Windows edition is cross-built:
//   make_icon out.ico
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

constexpr uint32_t kPalette[16] = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF,
};
enum : uint8_t { Blue = 1, LightGrey = 7, DarkGrey = 8, LightBlue = 9, LightRed = 12, White = 15 };

// The board corner, four by four squares: 0 not fired at, 9 ship, 12 hit,
// 1 a miss.
constexpr uint8_t kSquares[4][4] = {
    {0, 0, 0, 0},
    {9, 12, 9, 0},
    {0, 0, 9, 0},
    {0, 1, 0, 0},
};

std::vector<uint8_t> Draw(int n) {
    std::vector<uint8_t> px(size_t(n) * n, DarkGrey);
    const int line = n >= 48 ? n / 48 : 1;  // grid line width
    const int cell = n / 4;
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            const int x0 = c * cell + line, y0 = r * cell + line;
            const int x1 = (c + 1) * cell - 1, y1 = (r + 1) * cell - 1;
            const uint8_t state = kSquares[r][c];
            const uint8_t fill = state == 9 ? LightBlue : state == 12 ? LightRed : LightGrey;
            for (int y = y0; y <= y1; ++y)
                for (int x = x0; x <= x1; ++x) {
                    // The white relief along the top and left of each square.
                    bool relief = n >= 32 && (x < x0 + line || y < y0 + line);
                    px[size_t(y) * n + x] = relief ? uint8_t(White) : fill;
                }
            if (state == 1) {
                // The miss cross, corner to corner inside the square.
                const int m = (x1 - x0) / 5, span = x1 - x0 - 2 * m;
                for (int i = 0; i <= span; ++i)
                    for (int t = 0; t < line; ++t) {
                        const size_t row = size_t(y0 + m + i) * n;
                        px[row + std::min(x0 + m + i + t, x1)] = Blue;
                        px[row + std::max(x1 - m - i - t, x0)] = Blue;
                    }
            }
        }
    }
    // The outer frame, dark like the grid.
    for (int i = 0; i < n; ++i)
        for (int t = 0; t < line; ++t) {
            px[size_t(t) * n + i] = px[size_t(n - 1 - t) * n + i] = DarkGrey;
            px[size_t(i) * n + t] = px[size_t(i) * n + n - 1 - t] = DarkGrey;
        }
    return px;
}

void Put16(std::vector<uint8_t>& b, unsigned v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}
void Put32(std::vector<uint8_t>& b, uint32_t v) {
    Put16(b, v & 0xFFFF);
    Put16(b, v >> 16);
}

// One icon image: a bitmap header, the palette, the colour rows from the
// bottom up, then the transparency mask (all opaque).
std::vector<uint8_t> Image(int n) {
    const std::vector<uint8_t> px = Draw(n);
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
    b.insert(b.end(), size_t(maskRow) * n, 0);
    return b;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_icon out.ico\n");
        return 2;
    }
    const int sizes[] = {16, 32, 48, 256};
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
