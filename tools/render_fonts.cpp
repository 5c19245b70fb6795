// Draws both built-in fonts onto the screen and writes it as a PNG, so the
// glyphs can be looked at: render_fonts [file.png [scale]].
#include <cstdio>
#include <cstdlib>
#include <string>

#include "hosts/headless.h"
#include "platform/console.h"
#include "platform/graph.h"
#include "testsupport/picture.h"

using namespace korvo;

namespace {

// Lays out the 95 printable ASCII characters row by row. With 38 per row, '~' has k = 94 and lands
// in column 18 of the third row.
void Sheet(int x0, int y0, int perRow, int pitchX, int pitchY) {
    for (int c = 32; c <= 126; ++c) {
        int k = c - 32;
        OutTextXY(x0 + (k % perRow) * pitchX, y0 + (k / perRow) * pitchY, std::string(1, char(c)));
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::string path = argc > 1 ? argv[1] : "fonts.png";
    int scale = argc > 2 ? std::atoi(argv[2]) : 2;
    Headless host;
    // The host has to be in place before InitGraph, because the drawing ends up in the frame that
    // is written at the end.
    PlatformReset(&host);
    InitGraph(EGA, EGAHi, "");
    if (GraphResult() != grOk) return 1;
    ClearDevice(15);

    SetColor(0);
    SetTextStyle(DefaultFont, HorizDir, 2);
    Sheet(8, 4, 38, 16, 18);
    SetTextStyle(DefaultFont, HorizDir, 1);
    OutTextXY(8, 62, " New   Size Sound  Info  Exit     F10-Menu    Place   A B C D E F G H I J");
    OutTextXY(8, 72, "The quick brown fox jumps over the lazy dog. 0123456789 (a+b)*c=[d]/e {f}");

    SetTextStyle(SmallFont, HorizDir, 7);
    // Three rows, at y = 86, 110 and 134, which end above the first message bar at 170.
    Sheet(8, 86, 32, 19, 24);

    const char* messages[] = {"Use arrow keys , space , F & Enter to place boat", "Booom ! You hit a boat !",
                              "B7 : I splashed !"};
    for (int i = 0; i < 3; ++i) {
        // Each bar covers y to y + 30, so a pitch of 34 leaves three rows of background between
        // bars.
        int y = 170 + i * 34;
        SetFillStyle(SolidFill, 7);
        Bar(2, y, 637, y + 30);
        SetColor(i == 1 ? 12 : 0);
        // Half of the width left over centres the message.
        int x = (GetMaxX() - TextWidth(messages[i])) / 2;
        OutTextXY(x, y, messages[i]);
        // The second pass, one pixel to the right, thickens the strokes into bold.
        OutTextXY(x + 1, y, messages[i]);
    }
    SetColor(0);
    SetTextStyle(SmallFont, HorizDir, 4);
    OutTextXY(8, 276, "Size 4: The quick brown fox jumps over the lazy dog. 0123456789");
    SetTextStyle(SmallFont, HorizDir, 10);
    OutTextXY(8, 292, "Size 10: Korvo gjpqy");

    if (!WritePng(path, host.Frame(), scale)) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        return 1;
    }
    return 0;
}
