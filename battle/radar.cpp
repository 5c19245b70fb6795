// The hidden radar: F6, Space and the access word sweep a band down the
// computer's board that shows where its ships lie.
#include "battle/battle.h"
#include "core/game_state.h"
#include "input/input.h"
#include "platform/console.h"
#include "platform/graph.h"
#include "screen/screen.h"

namespace korvo {

// The game's own cheat word, not a secret worth hiding.
const char RadarWord[] = "KOBLIXE";

namespace {
constexpr int RadarWordLength = sizeof(RadarWord) - 1;
}  // namespace

void RadarAccess() {
    // The key after F6 gets no click.
    ClearKeyFlags();
    ReadKeyFlags();
    if (!GameState.KeyFlags.Space) return;
    for (int i = 0; i < RadarWordLength; ++i) {
        while (!KeyWaiting()) {
        }
        Beep(1000, 5);
        ClearKeyFlags();
        ReadKeyFlags();
        // Whatever breaks the word is left for the shot entry to handle.
        if (!GameState.KeyFlags.Printable) return;
        uint8_t up = GameState.LastKey;
        if (up >= 'a' && up <= 'z') up = uint8_t(up - 'a' + 'A');
        if (up != uint8_t(RadarWord[i])) return;
    }
    GameState.LastKey = 32;
    RadarSweep();
}

void RadarSweep() {
    StatusLine("Radar mode", 2);
    Beep(100, 10);
    HidePointer();
    const int n = GameState.BoardSize, c = GameState.CellSize;
    const int h = n * c;
    GameState.BoardOriginX = int16_t(BoardGridX(2));
    GameState.BoardOriginY = int16_t(BoardGridY());
    const int x0 = GameState.BoardOriginX, y0 = GameState.BoardOriginY;
    GameState.SavedImageSize = uint16_t(ImageSize(0, 0, h, 4));

    for (int y = 1; y <= h; ++y) {
        GameState.SavedImage = GetMem(GameState.SavedImageSize);
        GetImage(x0, y0 + y - 2, x0 + h, y0 + y + 2, GameState.SavedImage);
        SetFillStyle(SolidFill, 2);
        Bar(x0, y0 + y - 2, x0 + h, y0 + y + 2);
        // The last step lies on the bottom grid line: row n + 1, the empty ring.
        const int r = DivRoundHalfAway(y + c / 2, c);
        SetFillStyle(SolidFill, 10);
        for (int col = 1; col <= n; ++col)
            if (GameState.EnemyGrid[col][r] != 0) Bar(x0 + (col - 1) * c, y0 + y - 2, x0 + col * c, y0 + y + 2);
        Delay(20);
        PutImage(x0, y0 + y - 2, GameState.SavedImage, CopyPut);
        FreeMem(GameState.SavedImage, GameState.SavedImageSize);
    }

    ShowPointer();
    GameState.SavedImageSize = 0;
    StatusLine(GameState.StatusText, 0);
    Beep(100, 10);
}

}  // namespace korvo
