// The program's command line, read before anything else starts: help and
// version are answered without opening a window, and so is a mistake.
#pragma once
#include <string>

#include "link/link_game.h"

namespace korvo::common {

struct CommandLine {
    enum Action { Play, Help, Version, Scores, List, Mistake };
    Action action = Play;
    bool fullscreen = false;
    bool stateChosen = false;  // --fullscreen or --window given: it outranks the window's remembered state
    std::string mistake;  // what was wrong, for the message
    // --host [PORT] or --join HOST[:PORT] CODE: the first game opens the link.
    LinkStart link;
};

CommandLine ParseCommandLine(int argc, const char* const* argv);

// "Usage: korvo [OPTION]" and the options, one per line, their meanings in
// a column beside them (for a terminal).
std::string UsageText(const std::string& program);
// The same for a message box (a proportional font): every option's name on
// a line of its own, its meaning under it, indented alike.
std::string UsageBoxText(const std::string& program);
// "korvo 1.0.0"
std::string VersionText();

// What the program says instead of playing, when the command line asks
// for help or the version or holds a mistake: the text, whether it is a
// mistake (for the error stream), and the exit code. False: play, or print
// the scores.
struct Answer {
    std::string text;
    bool mistake = false;
    int exitCode = 0;
    std::string box;  // the same for a message box
};
bool AnswerCommandLine(const CommandLine& cl, const std::string& program, Answer& out);

}  // namespace korvo::common
