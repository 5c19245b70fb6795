// Pictures of the game screen at board sizes 5, 10, 15 and 20, with every
// square state on show: the player's ships, hits, misses, the target cursor
// and a status message.
//
//   render_screens [folder]      (default: docs)
//
// Writes screen-5.png, screen-10.png, screen-15.png and screen-20.png at
// twice the screen's size.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/game_state.h"
#include "hosts/headless.h"
#include "input/input.h"
#include "screen/screen.h"
#include "testsupport/picture.h"

using namespace korvo;

namespace {

struct Picture {
    int size;
    const char* message;
    uint8_t colour;
};

const Picture kPictures[] = {
    {5, "Use arrow keys , space , F & Enter to place boat", 0},
    {10, "Booom ! You hit a boat !", 12},
    {15, "There is already a known part of sea", 0},
    {20, "T20 : I hit your boat !", 12},
};

// Two fleets that fit every size from 5 up, with a shot or two at each.
void DrawSquares(int n) {
    for (int c = 2; c <= 4; ++c) PaintCell(1, c, 2, 9);
    PaintCell(1, n - 1, n - 1, 9);
    PaintCell(1, n - 1, n, 9);
    PaintCell(1, 3, 2, 12);
    PaintCell(1, n - 1, n, 12);
    CrossCell(1, 1, n);
    CrossCell(1, n, 1);
    PaintCell(2, 3, 3, 12);
    PaintCell(2, 3, 4, 12);
    CrossCell(2, 1, 1);
    CrossCell(2, n, n);
    CrossCell(2, 2, n - 1);
    GameState.TargetCursor = {1, 1};
    MoveTargetCursor(uint8_t(n - 1), 2);
}

}  // namespace

int main(int argc, char** argv) {
    const std::string out = argc > 1 ? argv[1] : "docs";
    std::filesystem::create_directories(out);
    std::string scratch = (std::filesystem::temp_directory_path() / "korvo-render-XXXXXX").string();
    if (!mkdtemp(scratch.data())) {
        std::perror("mkdtemp");
        return 1;
    }
    int failures = 0;
    for (const Picture& p : kPictures) {
        {
            std::ofstream cfg(scratch + "/Korvo.Cfg", std::ios::binary | std::ios::trunc);
            cfg.put(char(p.size)).put(char(0));
        }
        Headless::Options options;
        options.dir = scratch;
        Headless host(options);
        host.Start();
        // The game is parked in its placement; draw the picture over it.
        BuildScreen();
        DrawSquares(p.size);
        GameState.TotalShipCells = 0;
        StatusLine(p.message, p.colour);
        HidePointer();
        const std::string path = out + "/screen-" + std::to_string(p.size) + ".png";
        if (WritePng(path, host.Frame(), 2)) {
            std::printf("%s\n", path.c_str());
        } else {
            std::fprintf(stderr, "could not write %s\n", path.c_str());
            ++failures;
        }
    }
    std::filesystem::remove_all(scratch);
    return failures ? 1 : 0;
}
