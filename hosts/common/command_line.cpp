#include "hosts/common/command_line.h"

#include <cstring>

#ifndef KORVO_VERSION
#define KORVO_VERSION "unknown"
#endif

namespace korvo::common {

CommandLine ParseCommandLine(int argc, const char* const* argv) {
    CommandLine cl;
    for (int i = 1; i < argc && argv[i]; ++i) {
        const char* a = argv[i];
        if (!std::strcmp(a, "--help") || !std::strcmp(a, "-h")) {
            cl.action = CommandLine::Help;
            return cl;
        }
        if (!std::strcmp(a, "--version")) {
            cl.action = CommandLine::Version;
            return cl;
        }
        if (!std::strcmp(a, "--scores")) {
            cl.action = CommandLine::Scores;
            return cl;
        }
        if (!std::strcmp(a, "--fullscreen")) {
            cl.fullscreen = true;
        } else if (!std::strcmp(a, "--window")) {
            cl.fullscreen = false;
        } else {
            cl.action = CommandLine::Mistake;
            cl.mistake = a[0] == '-' ? std::string("unknown option '") + a + "'"
                                     : std::string("unexpected argument '") + a + "'";
            return cl;
        }
    }
    return cl;
}

std::string UsageText(const std::string& program) {
    return "Usage: " + program +
           " [--fullscreen | --window]\n"
           "Naval battle against the computer.\n"
           "\n"
           "  --fullscreen  start in fullscreen (F11 or Alt+Enter switches back)\n"
           "  --window      start in a window (the default)\n"
           "  --scores      print the scores (as the F8 window shows them) and exit\n"
           "  --help        show this help and exit\n"
           "  --version     show the version and exit\n"
           "\n"
           "Keys beyond the original's:\n"
           "  F8  Scores: games played and won by board size, best wins, the last games\n";
}

std::string VersionText() { return std::string("korvo ") + KORVO_VERSION + "\n"; }

bool AnswerCommandLine(const CommandLine& cl, const std::string& program, Answer& out) {
    switch (cl.action) {
    case CommandLine::Help:
        out = {UsageText(program), false, 0};
        return true;
    case CommandLine::Version:
        out = {VersionText(), false, 0};
        return true;
    case CommandLine::Mistake:
        out = {program + ": " + cl.mistake + "\n" + UsageText(program), true, 2};
        return true;
    case CommandLine::Scores:  // the host prints them: it knows the folders
    case CommandLine::Play:
        break;
    }
    return false;
}

}  // namespace korvo::common
