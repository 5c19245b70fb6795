// The program's command line, read before anything else starts: help and
// version are answered without opening a window, and so is a mistake.
#pragma once
#include <string>

namespace korvo::common {

struct CommandLine {
    enum Action { Play, Help, Version, Mistake };
    Action action = Play;
    bool fullscreen = false;
    bool stateChosen = false;  // --fullscreen or --window given: it outranks the window's remembered state
    std::string mistake;  // what was wrong, for the message
};

CommandLine ParseCommandLine(int argc, const char* const* argv);

// "Usage: korvo [OPTION]" and the options, one per line.
std::string UsageText(const std::string& program);
// "korvo 1.0.0"
std::string VersionText();

}  // namespace korvo::common
