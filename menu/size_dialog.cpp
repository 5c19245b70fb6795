// The board size dialog in the status line.
#include <string>

#include "core/game_state.h"
#include "input/input.h"
#include "menu/menu.h"
#include "menu/prompt.h"
#include "screen/screen.h"

namespace korvo {

namespace {
bool Digit(char c, const std::string&) { return c >= '0' && c <= '9'; }
}  // namespace

void AskBoardSize() {
    const std::string prompt = "Enter New Size [5..20] : ";
    for (;;) {
        std::string input;
        // Two digits at most, so the number cannot pass 99. The Enter or Esc flag is still set on
        // return, and the Esc test below depends on it.
        EditPromptLine(prompt, 2, input, Digit);
        if (GameState.KeyFlags.Esc) {
            StatusLine(GameState.StatusText, 0);
            Beep(100, 10);
            return;
        }
        // Enter on an empty line leaves 0, which fails the range test like 4 or 21, and the prompt
        // starts again empty.
        int number = 0;
        for (char d : input) number = number * 10 + (d - '0');
        if (number >= 5 && number <= 20) {
            GameState.BoardSize = uint8_t(number);
            return;
        }
    }
}

}  // namespace korvo
