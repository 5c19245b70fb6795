#include "hosts/common/icon.h"

#include <algorithm>
#include <cstdlib>

namespace korvo::common {

namespace {

// A board of n x n squares of `cell` pixels with `line` pixels of grid
// between them and round them; what is left of the size is an even margin.
struct Grid {
    int n, cell, line, cross;  // cross: extra half width of the miss cross
};

Grid GridFor(int size) {
    // Whole pixels everywhere and the same margin on every side.
    switch (size) {
    case 16: return {3, 4, 1, 0};
    case 32: return {4, 5, 2, 0};
    case 48: return {4, 8, 2, 0};
    case 64: return {4, 12, 2, 0};
    case 128: return {4, 24, 4, 1};
    case 256: return {4, 48, 8, 3};
    }
    if (size < 24) return {3, std::max(1, (size - 4) / 3), 1, 0};
    const int line = std::max(1, size / 32);
    return {4, std::max(1, (size - 5 * line - 2 * (size / 20)) / 4), line, size / 80};
}

// What each square shows: 7 sea, 9 ship, 12 hit, 1 a miss cross (not on
// the smallest board, where a cross of four pixels is only a blot).
int SquareAt(const Grid& g, int col, int row) {
    if (g.n == 3) {
        if (row == 1 && col == 0) return 9;
        if (row == 1 && col == 1) return 12;
        return 7;
    }
    if (row == 1 && col <= 2) return col == 1 ? 12 : 9;
    if (row == 3 && col == 2) return 1;
    return 7;
}

}  // namespace

std::vector<uint8_t> IconPixels(int size) {
    if (size < 1) return {};
    std::vector<uint8_t> px(size_t(size) * size, IconClear);
    const Grid g = GridFor(size);
    const int board = g.n * g.cell + (g.n + 1) * g.line;
    const int origin = std::max(0, (size - board) / 2);
    auto put = [&](int x, int y, uint8_t c) {
        if (x >= 0 && y >= 0 && x < size && y < size) px[size_t(y) * size + x] = c;
    };
    for (int y = 0; y < board; ++y)
        for (int x = 0; x < board; ++x) put(origin + x, origin + y, 8);  // the grid
    const int pitch = g.cell + g.line;
    for (int row = 0; row < g.n; ++row)
        for (int col = 0; col < g.n; ++col) {
            const int left = origin + g.line + col * pitch, top = origin + g.line + row * pitch;
            const int what = SquareAt(g, col, row);
            for (int y = 0; y < g.cell; ++y)
                for (int x = 0; x < g.cell; ++x) put(left + x, top + y, uint8_t(what == 1 ? 7 : what));
            if (what != 1) continue;
            // The two diagonals of the square, inset a little as the game
            // draws its crosses, over an odd number of pixels so that they
            // meet in one.
            const int inset = g.cell / 8, k = (g.cell - 2 * inset - 1) | 1;
            for (int y = 0; y < k; ++y)
                for (int x = 0; x < k; ++x)
                    if (std::abs(x - y) <= g.cross || std::abs(x + y - (k - 1)) <= g.cross)
                        put(left + inset + x, top + inset + y, 1);
        }
    return px;
}

}  // namespace korvo::common
