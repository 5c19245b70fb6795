// The game's icon as files: a PNG at each size it is drawn for, and an SVG
// of the largest design (squares on its pixel grid, so it scales without
// blurring and renders back to the same pixels at 256).
//
//   render_icon folder          (the installed ones: render_icon dist/icons)
//
// Writes icon-16.png ... icon-256.png and icon.svg.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "hosts/common/icon.h"
#include "platform/palette.h"
#include "testsupport/picture.h"

using namespace korvo;

namespace {

// Runs of one colour in a row, stacked while the rows below repeat them.
std::string Svg(int size, const std::vector<uint8_t>& px) {
    struct Run {
        int x0, x1, y0, y1;
        uint8_t c;
    };
    std::vector<Run> done, open;
    for (int y = 0; y <= size; ++y) {
        std::vector<Run> row;
        for (int x = 0; y < size && x < size;) {
            const uint8_t c = px[size_t(y) * size + x];
            int e = x;
            while (e < size && px[size_t(y) * size + e] == c) ++e;
            if (c != common::IconClear) row.push_back({x, e, y, y + 1, c});
            x = e;
        }
        std::vector<Run> next;
        for (Run& r : row) {
            bool grown = false;
            for (Run& o : open)
                if (o.x0 == r.x0 && o.x1 == r.x1 && o.c == r.c && o.y1 == y) {
                    o.y1 = y + 1;
                    next.push_back(o);
                    o.c = common::IconClear;  // taken
                    grown = true;
                    break;
                }
            if (!grown) next.push_back(r);
        }
        for (const Run& o : open)
            if (o.c != common::IconClear) done.push_back(o);
        open = next;
    }
    std::string s = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                    "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(size) +
                    "\" height=\"" + std::to_string(size) + "\" viewBox=\"0 0 " + std::to_string(size) + " " +
                    std::to_string(size) + "\" shape-rendering=\"crispEdges\">\n"
                    "  <title>Korvo</title>\n";
    char colour[8];
    for (const Run& r : done) {
        std::snprintf(colour, sizeof colour, "#%06X", unsigned(EgaPalette[r.c]));
        s += "  <rect x=\"" + std::to_string(r.x0) + "\" y=\"" + std::to_string(r.y0) + "\" width=\"" +
             std::to_string(r.x1 - r.x0) + "\" height=\"" + std::to_string(r.y1 - r.y0) + "\" fill=\"" + colour +
             "\"/>\n";
    }
    return s + "</svg>\n";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: render_icon folder\n");
        return 2;
    }
    const std::string out = argv[1];
    std::error_code ec;
    std::filesystem::create_directories(out, ec);
    int failures = 0;
    for (int size : common::IconSizes) {
        const std::string path = out + "/icon-" + std::to_string(size) + ".png";
        if (!WritePalettePng(path, size, size, common::IconPixels(size))) {
            std::fprintf(stderr, "could not write %s\n", path.c_str());
            ++failures;
        }
    }
    const int largest = common::IconSizes[std::size(common::IconSizes) - 1];
    std::ofstream svg(out + "/icon.svg", std::ios::binary | std::ios::trunc);
    svg << Svg(largest, common::IconPixels(largest));
    svg.close();
    if (!svg) {
        std::fprintf(stderr, "could not write %s/icon.svg\n", out.c_str());
        ++failures;
    }
    return failures ? 1 : 0;
}
