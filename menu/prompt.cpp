// The status line's prompt, shared by the board size, the opponent, the
// player's name and every step of link play.
#include "menu/prompt.h"

#include <cstring>

#include "core/game_state.h"
#include "input/input.h"
#include "screen/screen.h"

namespace korvo {

void EditPromptLine(const std::string& prompt, size_t longest, std::string& input, PromptAccepts accept) {
    const TKeyFlags& keys = GameState.KeyFlags;
    StatusLine(prompt + input, 0);
    Beep(100, 10);
    do {
        ClearKeyFlags();
        if (PollKey()) {
            const uint8_t c = GameState.LastKey;
            // Printable first: an extended key's scan code may equal a digit's.
            if (keys.Printable && !keys.Enter && !keys.Esc && !keys.Backspace && accept(char(c), input)) {
                // A one-key answer is changed by typing another.
                if (longest == 1) input.clear();
                if (input.size() < longest) input += char(c);
            }
            if (keys.Backspace && !input.empty()) input.pop_back();
            StatusLine(prompt + input, 0);
        }
    } while (!keys.Enter && !keys.Esc);
}

bool AskLine(const std::string& prompt, size_t longest, std::string& input, PromptAccepts accept) {
    input.clear();
    EditPromptLine(prompt, longest, input, accept);
    const bool entered = !GameState.KeyFlags.Esc;
    ClearKeyFlags();
    return entered;
}

namespace {
int choices = 0;
bool ChoiceDigit(char c, const std::string&) { return c >= '1' && c < '1' + choices; }
}  // namespace

int AskChoice(const std::string& prompt, int count) {
    std::string input;
    for (;;) {
        choices = count;
        if (!AskLine(prompt, 1, input, ChoiceDigit)) return 0;
        if (!input.empty()) return input[0] - '0';
    }
}

char AskKey(const std::string& prompt, const char* keys) {
    const TKeyFlags& flags = GameState.KeyFlags;
    StatusLine(prompt, 0);
    Beep(100, 10);
    char answer = 0;
    for (;;) {
        ClearKeyFlags();
        if (!PollKey()) continue;
        if (flags.Esc) break;
        const char c = char(GameState.LastKey);
        if (flags.Printable && c && std::strchr(keys, c)) {
            answer = c;
            break;
        }
    }
    ClearKeyFlags();
    return answer;
}

}  // namespace korvo
