// Who shoots for the computer: every opponent is one row here and the file
// of its target function. F7 lists them in this order, the options file
// keeps the choice by its word and the score file names it by its score
// name; neither word ever changes once a file may hold it.
#pragma once
#include <cstdint>
#include <iterator>
#include <string_view>

namespace korvo {

// Each leaves the square of the player's board to fire at in WorkCell,
// drawing its random numbers as it needs them.
void OriginalTarget();  // battle/computer_shot.cpp
void StrongTarget();    // battle/strong_shot.cpp
void EasyTarget();      // battle/easy_shot.cpp

struct OpponentKind {
    const char* Word;       // in the options file
    const char* Label;      // in F7's prompt
    const char* ScoreName;  // in the score file's opponent column
    void (*Target)();
};

inline constexpr OpponentKind Opponents[] = {
    {"original", "Original", "Original", OriginalTarget},
    {"strong", "Strong", "Strong", StrongTarget},
    {"easy", "Easy", "Easy", EasyTarget},
};
inline constexpr uint8_t OpponentCount = uint8_t(std::size(Opponents));
static_assert(OpponentCount <= 9, "F7 takes one digit for its answer");

// GameState.Opponent is a row of the table; the first row, the original, is
// what a new game and any word not in the table get.
constexpr uint8_t OpponentIndex(std::string_view word) {
    for (uint8_t i = 0; i < OpponentCount; ++i)
        if (word == Opponents[i].Word) return i;
    return 0;
}
inline constexpr uint8_t OriginalOpponent = 0;
inline constexpr uint8_t StrongOpponent = OpponentIndex("strong");

// The row of GameState.Opponent (the original's for a value out of range).
inline const OpponentKind& OpponentOf(uint8_t index) { return Opponents[index < OpponentCount ? index : 0]; }

}  // namespace korvo
