// The player's shot: the entry of a target and firing at it.
#include <utility>

#include "battle/battle.h"
#include "core/game_state.h"
#include "input/input.h"
#include "link/link_game.h"
#include "menu/menu.h"
#include "platform/console.h"
#include "screen/screen.h"

namespace korvo {

namespace {

// The prompt plus three typed characters.
constexpr size_t MaxEntryLength = 20;

bool OnBoard(int column, int row) {
    return column >= 1 && column <= GameState.BoardSize && row >= 1 && row <= GameState.BoardSize;
}

void HandleEntryKey() {
    TKeyFlags& k = GameState.KeyFlags;
    std::string& text = GameState.StatusText;
    const uint8_t n = GameState.BoardSize;
    const CellPos cur = GameState.TargetCursor;
    // In link play the partner's fleet is on the partner's machine only.
    if (k.F6 && !LinkGameOn()) RadarAccess();
    if (k.Printable && text.size() < MaxEntryLength) text += char(GameState.LastKey);
    if (k.Backspace && text.size() > MinEntryLength) text.pop_back();
    if (k.Up) MoveTargetCursor(cur.Column, cur.Row == 1 ? n : cur.Row - 1);
    if (k.Down) MoveTargetCursor(cur.Column, cur.Row + 1 > n ? 1 : cur.Row + 1);
    if (k.Left) MoveTargetCursor(cur.Column == 1 ? n : cur.Column - 1, cur.Row);
    if (k.Right) MoveTargetCursor(cur.Column + 1 > n ? 1 : cur.Column + 1, cur.Row);
    MenuKeys();
    StatusLine(text, 0);
}

// The square of the computer's board under a press; 0 or less, or beyond the
// board, when the press is beside it.
void PressToSquare(int& column, int& row) {
    const int c = GameState.CellSize;
    const int left = BoardGridX(2), top = BoardGridY();
    column = DivRoundHalfAway(GameState.PressX - left + c / 2, c);
    row = DivRoundHalfAway(GameState.PressY - top + c / 2, c);
}

}  // namespace

void ParseCoordinates(const std::string& typed, uint8_t& column, unsigned& row) {
    column = NoSquare;
    row = NoSquare;
    bool digits = false;
    unsigned value = 0;
    for (char ch : typed) {
        char up = (ch >= 'a' && ch <= 'z') ? char(ch - 'a' + 'A') : ch;
        for (int j = 1; j <= GameState.BoardSize && j <= 20; ++j)
            if (up == ColumnLetters[j]) column = uint8_t(j);
        if (ch >= '0' && ch <= '9') {
            digits = true;
            // Any long row is off the board; stop growing before it overflows.
            if (value < 100000) value = value * 10 + unsigned(ch - '0');
        }
    }
    if (digits) row = value;
}

void ShotEntry() {
    for (;;) {
        GameState.WorkCell = {NoSquare, NoSquare};
        GameState.StatusText = ShotPrompt;
        StatusLine(GameState.StatusText, 0);
        Beep(100, 10);

        bool redrawn = true;
        for (;;) {
            ClearKeyFlags();
            if (PollKey()) {
                HandleEntryKey();
                redrawn = true;
            }
            if (LinkGameOn()) LinkShotEntryPoll(std::exchange(redrawn, false));
            if (GameState.KeyFlags.Enter) break;
            if (MousePress() == 1) break;
            if (GameState.NewGameRequested) break;
        }
        if (GameState.NewGameRequested) return;

        int column = NoSquare, row = NoSquare;
        if (GameState.KeyFlags.Enter) {
            const std::string typed =
                GameState.StatusText.size() > MinEntryLength ? GameState.StatusText.substr(MinEntryLength) : "";
            if (typed == " ") {
                column = GameState.TargetCursor.Column;
                row = GameState.TargetCursor.Row;
            } else {
                uint8_t c;
                unsigned r;
                ParseCoordinates(typed, c, r);
                column = c;
                row = int(r);
            }
        } else if (!MenuClick()) {
            // A shot by mouse fires on release; a menu press above ran at once.
            while (MousePress() != 0) {
            }
            PressToSquare(column, row);
        }

        if (OnBoard(column, row)) {
            GameState.WorkCell = {uint8_t(column), uint8_t(row)};
            return;
        }
        if (GameState.NewGameRequested) return;
    }
}

bool ResolveShot() {
    const uint8_t column = GameState.WorkCell.Column, row = GameState.WorkCell.Row;
    const uint8_t s = CellState(2, column, row);
    if (s == HitColour) {
        StatusLine("There is already a known part of boat", 0);
        Beep(500, 20);
        Delay(400);
        return false;
    }
    if (s == MissColour) {
        StatusLine("There is already a known part of sea", 0);
        Beep(500, 20);
        Delay(400);
        return false;
    }
    // Light grey also shows beside the board (the frame); only a square fires.
    if (s != WaterColour || !OnBoard(column, row)) return false;

    bool hit = GameState.EnemyGrid[column][row] != 0;
    if (LinkGameOn() && !LinkFire(column, row, hit)) return false;
    ShowOurShot(column, row, hit);
    return true;
}

void ShowOurShot(uint8_t column, uint8_t row, bool hit) {
    if (hit) {
        StatusLine("Booom ! You hit a boat !", HitColour);
        PaintCell(2, column, row, HitColour);
        // Draw the cursor again over the square just painted.
        MoveTargetCursor(GameState.TargetCursor.Column, GameState.TargetCursor.Row);
        ++GameState.PlayerHits;
        HitSound();
    } else {
        StatusLine("Splash !", 0);
        CrossCell(2, column, row);
        SplashSound();
    }
}

}  // namespace korvo
