// The status line's pixels for a text, as the game draws it: for each text
// given, one line of "x,y" pairs, the text's pixels in the bar (x 2..637,
// y 300..330). The window tests compare a real window's bar with them, so
// they read a message off the screen as a player does.
//
//   status_text TEXT...
#include <cstdio>

#include "core/game_state.h"
#include "hosts/virtual_host.h"
#include "platform/graph.h"
#include "screen/screen.h"

using namespace korvo;

int main(int argc, char** argv) {
    VirtualHost host;
    PlatformReset(&host);
    InitGraph(EGA, EGAHi, "");
    for (int i = 1; i < argc; ++i) {
        StatusLine(argv[i], 0);
        const char* gap = "";
        for (int y = 300; y <= 330; ++y)
            for (int x = 2; x <= 637; ++x)
                if (GetPixel(x, y) == 0) {
                    std::printf("%s%d,%d", gap, x, y);
                    gap = " ";
                }
        std::printf("\n");
    }
    CloseGraph();
    return 0;
}
