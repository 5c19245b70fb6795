// F7: who shoots for the computer, asked in the status line as the board
// size is. The choice is kept in the options file and, like a new size,
// holds from the next game on: the running game keeps its opponent.
#include <string>

#include "battle/battle.h"
#include "core/game_state.h"
#include "input/input.h"
#include "menu/menu.h"
#include "platform/options.h"
#include "screen/screen.h"

namespace korvo {

const char OpponentOption[] = "opponent";

namespace {

// "Opponent 1 Original 2 Strong ... : ", the answers in the table's order.
std::string OpponentPrompt() {
    std::string prompt = "Opponent";
    for (int i = 0; i < OpponentCount; ++i) prompt += " " + std::to_string(i + 1) + " " + Opponents[i].Label;
    return prompt + " : ";
}

}  // namespace

uint8_t ChosenOpponent() {
    // Anything but a word we know (a damaged or a newer file) is the original.
    return OpponentIndex(GetOption(OpponentOption, Opponents[OriginalOpponent].Word));
}

void OpponentCommand() {
    Beep(300, 20);
    const std::string prompt = OpponentPrompt();
    const TKeyFlags& keys = GameState.KeyFlags;
    // The answer stands typed in already: the choice that holds now.
    std::string input(1, char('1' + ChosenOpponent()));
    for (;;) {
        StatusLine(prompt + input, 0);
        Beep(100, 10);
        do {
            ClearKeyFlags();
            if (PollKey()) {
                const uint8_t c = GameState.LastKey;
                // Printable first: an extended key's scan code may equal a digit's.
                if (keys.Printable && input.empty() && c >= '1' && c < '1' + OpponentCount) input += char(c);
                if (keys.Backspace && !input.empty()) input.pop_back();
                StatusLine(prompt + input, 0);
            }
        } while (!keys.Enter && !keys.Esc);
        if (keys.Esc || !input.empty()) break;
    }
    if (keys.Enter) {
        const int choice = input[0] - '1';
        if (choice != ChosenOpponent()) SetOption(OpponentOption, Opponents[choice].Word);
    }
    StatusLine(GameState.StatusText, 0);
    Beep(100, 10);
    // The Enter or Esc that ended the prompt is spent here: the placement
    // would drop its ship on it, the shot entry fire.
    ClearKeyFlags();
}

}  // namespace korvo
