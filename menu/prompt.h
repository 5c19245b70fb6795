// The status line's one prompt: a line typed after a question, ended by
// Enter or Esc. Every dialog that asks in the status line reads its keys here.
#pragma once
#include <cstddef>
#include <string>

namespace korvo {

// Which typed characters a prompt takes, given the line so far.
using PromptAccepts = bool (*)(char c, const std::string& sofar);

// The prompt's keys: `input` (shown after `prompt`) grows by each printable
// key `accept` takes while shorter than `longest` (a one-key answer is
// replaced by the next) and shrinks by Backspace; the line is drawn again, with its click, after every key. Ends
// on Enter or Esc with their flags still set (the Size dialog's way).
void EditPromptLine(const std::string& prompt, size_t longest, std::string& input, PromptAccepts accept);

// A line asked for from an empty answer; false on Esc. The Enter or Esc that
// ended it is spent: whatever loop runs after the dialog (the placement,
// the shot entry, a window) never sees it.
bool AskLine(const std::string& prompt, size_t longest, std::string& input, PromptAccepts accept);

// A digit 1..`count` after `prompt` (the answer starts empty; Enter on none
// asks again); 0 on Esc. The ending key is spent as AskLine's is.
int AskChoice(const std::string& prompt, int count);

// One key of `keys` after `prompt`, taken at once; 0 on Esc. Spent as well.
char AskKey(const std::string& prompt, const char* keys);

}  // namespace korvo
