// F7: who shoots for the computer, asked in the status line as the board
// size is. The choice is kept in the options file and, like a new size,
// starts a new game at once (in a link game it waits for the next game
// against the computer).
#include <string>

#include "battle/battle.h"
#include "core/game_state.h"
#include "input/input.h"
#include "link/link_game.h"
#include "menu/menu.h"
#include "menu/prompt.h"
#include "platform/console.h"
#include "platform/options.h"
#include "screen/screen.h"

namespace korvo {

const char OpponentOption[] = "opponent";

uint8_t ChosenOpponent() {
    // Anything but a word we know (a damaged or a newer file) is the original.
    return OpponentIndex(GetOption(OpponentOption, Opponents[OriginalOpponent].Word));
}

void OpponentCommand() {
    Beep(300, 20);
    const int now = ChosenOpponent();
    // The answers in the table's order (battle/opponents.h).
    std::string prompt = std::string("Opponent (now ") + Opponents[now].Label + ") ";
    for (int i = 0; i < OpponentCount; ++i) prompt += " " + std::to_string(i + 1) + " " + Opponents[i].Label;
    const int answer = AskChoice(prompt + " : ", OpponentCount);
    if (answer == 0) {
        StatusLine(GameState.StatusText, 0);
        Beep(100, 10);
        return;
    }
    const int choice = answer - 1;
    if (choice != now) SetOption(OpponentOption, Opponents[choice].Word);
    // Said, so that the player knows whom the next shots meet.
    const std::string who = Opponents[choice].Label;
    const bool starts = choice != now && !LinkGameOn();
    StatusLine(choice == now   ? who + " plays, as before"
               : starts        ? who + " plays, from this new game on"
                               : who + " plays from the next game against the computer",
               0);
    Beep(100, 10);
    Delay(1500);
    // A changed opponent starts a new game, as a changed size does.
    if (starts)
        GameState.NewGameRequested = true;
    else
        StatusLine(GameState.StatusText, 0);
}

}  // namespace korvo
