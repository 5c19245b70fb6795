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
        if (!std::strcmp(a, "--fullscreen")) {
            cl.fullscreen = true;
            cl.stateChosen = true;
        } else if (!std::strcmp(a, "--window")) {
            cl.fullscreen = false;
            cl.stateChosen = true;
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
           "  --help        show this help and exit\n"
           "  --version     show the version and exit\n";
}

std::string VersionText() { return std::string("korvo ") + KORVO_VERSION + "\n"; }

}  // namespace korvo::common
