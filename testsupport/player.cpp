/*
 * Plays through the headless host with keys or clicks, running the game until it waits after each
 * step. PlaceFleet lays the ships out on the left board; PlayToEnd then chooses squares and sends
 * them through FireAt. Open squares are recognised by their colour on the screen, while the aim
 * looks into the hidden EnemyGrid.
 */
#include "testsupport/player.h"

#include <string>

#include "core/game_state.h"
#include "platform/console.h"

namespace korvo {

namespace {

void Repeat(Headless& h, uint8_t scan, int times) {
    for (int i = 0; i < times; ++i) h.ExtKey(scan);
}

}  // namespace

int SquareState(const Headless& h, int side, int column, int row) {
    return h.Pixel(SquareCentreX(side, column), SquareCentreY(row));
}

// Packs the ships left to right in bands, leaving one empty column and row between them, so that
// no two touch.
void PlaceFleet(Headless& h, PlacementStyle style) {
    const int n = GameState.BoardSize;
    int col = 1, row = 1, bandHeight = 0;
    for (int i = 1; i <= 8 && GameState.FleetTable[n][i]; ++i) {
        const ShipShape& s = GameState.ShapeCatalogue[GameState.FleetTable[n][i]];
        if (style.refusals && i > 1) {
            h.Key(13);  // onto the ship dropped at (1, 1): refused
            h.RunUntilIdle();
        }
        if (style.turns) {
            // Two quarter turns and a mirror leave the box as it was.
            if (style.mouse) {
                h.Click(300, 250, 1);
                h.Click(300, 250, 2);
            } else {
                h.Key(' ');
                h.Key(' ');
            }
            h.Key(i % 2 ? 'F' : 'f');
            h.RunUntilIdle();
        }
        // On a board of 10, ships 4 wide go to columns 1 and 6. A third would start at 11, so it
        // opens a new band, at row 4 if the tallest so far was 2 high.
        if (col + s.Width - 1 > n) {
            col = 1;
            row += bandHeight + 1;
            bandHeight = 0;
        }
        if (style.mouse) {
            h.Click(SquareCentreX(1, col), SquareCentreY(row));
            h.Click(320, 170);  // the Place button
        } else {
            // Counted from (1, 1), where the ship to be placed is taken to start.
            Repeat(h, Scan::Right, col - 1);
            Repeat(h, Scan::Down, row - 1);
            h.Key(13);
        }
        h.RunUntilIdle();
        if (GameState.NewGameRequested) return;
        col += s.Width + 1;
        if (s.Height > bandHeight) bandHeight = s.Height;
    }
}

void FireAt(Headless& h, int column, int row, bool mouse) {
    if (mouse) {
        h.Click(SquareCentreX(2, column), SquareCentreY(row));
    } else {
        h.Keys(std::string(1, ColumnLetters[column]) + std::to_string(row) + "\r");
    }
    // A turn takes at most a few seconds of game time; the shot that decides
    // the game leads into the winner's flashing, which never waits.
    h.RunUntilIdle(10000);
}

int PlayToEnd(Headless& h, bool mouse, Aim aim, const std::function<void()>& afterTurn) {
    const int n = GameState.BoardSize;
    int shots = 0;
    auto open = [&](int c, int r) { return SquareState(h, 2, c, r) == WaterColour; };
    // The n * n limit ends the loop even if a shot leaves its square open.
    while (!GameDecided() && !h.Ended() && shots < n * n) {
        // Columns start at 1, so tc = 0 means nothing chosen yet. The first pass looks for the
        // wanted kind and the second takes any open square, so Aim::Water turns to ships once the
        // water is used up.
        int tc = 0, tr = 0;
        for (int pass = 0; pass < 2 && !tc; ++pass)
            for (int r = 1; r <= n && !tc; ++r)
                for (int c = 1; c <= n && !tc; ++c) {
                    if (!open(c, r)) continue;
                    bool ship = GameState.EnemyGrid[c][r] != 0;
                    bool wanted = aim == Aim::Sweep || pass == 1 || (aim == Aim::Ships ? ship : !ship);
                    if (wanted) tc = c, tr = r;
                }
        if (!tc) break;
        FireAt(h, tc, tr, mouse);
        ++shots;
        if (afterTurn) afterTurn();
    }
    return shots;
}

}  // namespace korvo
