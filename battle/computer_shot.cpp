// The computer's shot, and the original's way to choose it: chase a
// remembered hit, else search at random.
#include <string>

#include "battle/battle.h"
#include "core/game_state.h"
#include "core/stats.h"
#include "input/input.h"
#include "platform/console.h"
#include "platform/graph.h"
#include "screen/screen.h"

namespace korvo {

namespace {

bool OnBoard(int column, int row) {
    return column >= 1 && column <= GameState.BoardSize && row >= 1 && row <= GameState.BoardSize;
}

// Water not shot at, or a ship square not yet hit: the computer cannot tell.
bool Open(uint8_t state) { return state == WaterColour || state == ShipColour; }

}  // namespace

bool HitMemoryActive() {
    for (int slot = 1; slot <= 9; ++slot)
        if (GameState.HitMemory[slot].Column != 0) return true;
    GameState.HitMemoryCount = 0;
    return false;
}

bool ChaseTarget() {
    // Left, up, down, right.
    static const int dc[4] = {-1, 0, 0, 1};
    static const int dr[4] = {0, -1, 1, 0};
    while (HitMemoryActive()) {
        int s = 1;
        while (GameState.HitMemory[s].Column == 0) ++s;
        const int c = GameState.HitMemory[s].Column, r = GameState.HitMemory[s].Row;
        for (int i = 0; i < 4; ++i) {
            const int nc = c + dc[i], nr = r + dr[i];
            if (OnBoard(nc, nr) && Open(CellState(1, nc, nr))) {
                GameState.WorkCell = {uint8_t(nc), uint8_t(nr)};
                return true;
            }
        }
        // Nothing left to try around this hit.
        GameState.HitMemory[s].Column = 0;
    }
    return false;
}

void SearchTarget() {
    const int n = GameState.BoardSize;
    // The board cannot change while the computer thinks, so each square is
    // read once and each candidate's block judged once: late in a game a
    // search can take tens of thousands of tries.
    enum : uint8_t { Unread, Closed, OpenSquare, HitSquare, Outside };
    uint8_t square[22][22];
    for (int c = 0; c <= n + 1; ++c)
        for (int r = 0; r <= n + 1; ++r) square[c][r] = (c < 1 || r < 1 || c > n || r > n) ? Outside : Unread;
    auto state = [&](int c, int r) {
        uint8_t& s = square[c][r];
        if (s == Unread) {
            const uint8_t colour = CellState(1, c, r);
            s = colour == HitColour ? HitSquare : Open(colour) ? OpenSquare : Closed;
        }
        return s;
    };
    // Per candidate: 0 not judged yet, else 1 + (hit in the block ? 100 : open squares of the block).
    uint8_t block[21][21] = {};
    auto judge = [&](int c, int r) {
        uint8_t& b = block[c][r];
        if (!b) {
            int open = 0;
            bool hit = false;
            // Points of the block beside the board never read as a hit or
            // as open water.
            for (int i = -1; i <= 1; ++i)
                for (int j = -1; j <= 1; ++j) {
                    const uint8_t s = state(c + i, r + j);
                    hit = hit || s == HitSquare;
                    open += s == OpenSquare;
                }
            b = uint8_t(1 + (hit ? 100 : open));
        }
        return b - 1;
    };

    uint8_t k = 0;  // wraps from 255 to 0, and so does the relaxing below
    PlayStats* const stats = CurrentPlayStats();
    if (stats) stats->SearchCountedTries = 0;
    for (;;) {
        const int c = int(Random(unsigned(n))) + 1;
        const int r = int(Random(unsigned(n))) + 1;
        GameState.WorkCell = {uint8_t(c), uint8_t(r)};

        const int judged = judge(c, r);
        bool ok = judged != 100;
        if (ok) {
            // Open water all round, less and less insisted on as tries mount.
            const int around = judged;
            ok = around >= 9;
            ++k;
            if (stats) ++stats->SearchCountedTries;
            if (k >= 50 && k <= 89)
                ok = around >= 8;
            else if (k >= 90 && k <= 129)
                ok = around >= 7;
            else if (k >= 130 && k <= 169)
                ok = around >= 6;
            else if (k >= 170 && k <= 209)
                ok = around >= 5;
            else if (k >= 210 && k <= 250)
                ok = around >= 4;
        }
        if (state(c, r) == OpenSquare && (ok || k == 251)) return;
    }
}

void OriginalTarget() {
    const bool chased = ChaseTarget();
    Randomize();
    if (!chased) SearchTarget();
}

void ComputerShot() {
    SavePointerPos();
    SetPointerPos(GetMaxX() / 2, GetMaxY() / 2);
    BusyPointer();
    // Held between the boards, the pointer covers no square that is read.
    ConfinePointer(0);
    StatusLine("Wait...", 0);

    OpponentOf(GameState.Opponent).Target();

    const uint8_t column = GameState.WorkCell.Column, row = GameState.WorkCell.Row;
    // The outcome is read while the pointer is still held.
    const uint8_t s = CellState(1, column, row);

    ConfinePointer(1);
    SetPointerPos(GameState.SavedPointerX, GameState.SavedPointerY);
    HandPointer();

    if (ShowShotAtPlayer(column, row, s)) {
        // Ships never touch, so a chase never holds more hits than the
        // largest ship has squares; nine slots always suffice. An opponent
        // that reads its hits off the board (the strong one) never looks here.
        if (GameState.HitMemoryCount < 9) {
            ++GameState.HitMemoryCount;
            GameState.HitMemory[GameState.HitMemoryCount] = {column, row};
        }
    }
}

bool ShowShotAtPlayer(uint8_t column, uint8_t row, uint8_t state) {
    const std::string square = std::string(1, ColumnLetters[column]) + std::to_string(row);
    if (state == WaterColour) {
        StatusLine(square + " : I splashed !", 0);
        CrossCell(1, column, row);
        SplashSound();
        return false;
    }
    StatusLine(square + " : I hit your boat !", HitColour);
    PaintCell(1, column, row, HitColour);
    HitSound();
    ++GameState.ComputerHits;
    return true;
}

}  // namespace korvo
