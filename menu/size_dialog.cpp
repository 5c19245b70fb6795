// The board size dialog in the status line.
#include <string>

#include "core/game_state.h"
#include "input/input.h"
#include "menu/menu.h"
#include "screen/screen.h"

namespace korvo {

// Collects up to two digits in the status line and sets BoardSize on Enter when they make 5 to 20.
// Any other number, or no digits, empties the entry and asks again. Esc leaves BoardSize as it was
// and puts StatusText back in the line.
void AskBoardSize() {
    const std::string prompt = "Enter New Size [5..20] : ";
    const TKeyFlags& keys = GameState.KeyFlags;
    for (;;) {
        std::string input;
        StatusLine(prompt, 0);
        Beep(100, 10);
        do {
            ClearKeyFlags();
            if (PollKey()) {
                const uint8_t c = GameState.LastKey;
                // Printable first: an extended key's scan code may equal a digit's.
                if (keys.Printable && input.size() < 2 && c >= '0' && c <= '9')
                    input += char(c);
                if (keys.Backspace && !input.empty()) input.pop_back();
                StatusLine(prompt + input, 0);
            }
        } while (!keys.Enter && !keys.Esc);
        if (keys.Esc) {
            StatusLine(GameState.StatusText, 0);
            Beep(100, 10);
            return;
        }
        int number = 0;
        // Typing 1 and 2 gives 1, then 1 * 10 + 2 = 12; no digits leave 0, which is refused.
        for (char d : input) number = number * 10 + (d - '0');
        if (number >= 5 && number <= 20) {
            GameState.BoardSize = uint8_t(number);
            return;
        }
    }
}

}  // namespace korvo
