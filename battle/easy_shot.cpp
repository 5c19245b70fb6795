// The easy opponent, for the youngest players and for learning: it finishes
// a ship it has hit as the original does, and otherwise fires at any square
// it has not fired at, each as likely, where the original looks for open
// water all round.
#include "battle/battle.h"
#include "core/game_state.h"
#include "platform/console.h"
#include "screen/screen.h"

namespace korvo {

void EasyTarget() {
    const bool chased = ChaseTarget();
    Randomize();
    if (chased) return;
    // Water and an unhit ship look alike to the computer.
    const int n = GameState.BoardSize;
    CellPos open[20 * 20];
    unsigned count = 0;
    for (int c = 1; c <= n; ++c)
        for (int r = 1; r <= n; ++r) {
            const uint8_t s = CellState(1, c, r);
            if (s == WaterColour || s == ShipColour) open[count++] = {uint8_t(c), uint8_t(r)};
        }
    // The turn loop ends before the board runs out of open squares.
    GameState.WorkCell = count ? open[Random(count)] : CellPos{NoSquare, NoSquare};
}

}  // namespace korvo
