#include "hosts/common/command_line.h"

#include <cstdlib>
#include <cstring>

#include "link/protocol.h"
#include "link/relay_url.h"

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
            cl.stateChosen = true;
        } else if (!std::strcmp(a, "--window")) {
            cl.fullscreen = false;
            cl.stateChosen = true;
        } else if (!std::strcmp(a, "--host") && cl.link.mode == LinkStart::None) {
            cl.link.mode = LinkStart::Host;
            // An optional port: a number of 1..65535 right behind.
            if (i + 1 < argc && argv[i + 1] && argv[i + 1][0] != '-') {
                std::string host;
                uint16_t port = 0;
                const std::string given = argv[++i];
                if (given.find_first_not_of("0123456789") != std::string::npos ||
                    !ParseLinkAddress("localhost:" + given, host, port)) {
                    cl.action = CommandLine::Mistake;
                    cl.mistake = "--host wants a port number of 1 to 65535, not '" + given + "'";
                    return cl;
                }
                cl.link.port = port;
            }
        } else if (!std::strcmp(a, "--join") && cl.link.mode == LinkStart::None) {
            // HOST[:PORT] CODE, or only CODE through a relay (--relay).
            const bool two = i + 2 < argc && argv[i + 2] && argv[i + 2][0] != '-';
            if (i + 1 >= argc || !argv[i + 1] || argv[i + 1][0] == '-') {
                cl.action = CommandLine::Mistake;
                cl.mistake = "--join wants the host's address (HOST or HOST:PORT) and the join code, "
                             "or the code alone with --relay";
                return cl;
            }
            // Said here, before a window opens: the address, then the code.
            if (const std::string problem = two ? LinkAddressProblem(argv[i + 1]) : ""; !problem.empty()) {
                cl.action = CommandLine::Mistake;
                cl.mistake = std::string("--join ") + argv[i + 1] + ": " + problem;
                return cl;
            }
            cl.link.mode = LinkStart::Join;
            if (two) cl.link.address = argv[++i];
            cl.link.code = argv[++i];
            if (!link::CodeAcceptable(link::ReadJoinCode(cl.link.code))) {
                cl.action = CommandLine::Mistake;
                cl.mistake = "--join " + cl.link.code + ": " + link::CodeRule();
                return cl;
            }
        } else if (!std::strcmp(a, "--relay") && cl.link.relay.empty()) {
            RelayUrl url;
            if (i + 1 >= argc || !argv[i + 1] || !ParseRelayUrl(argv[i + 1], url)) {
                cl.action = CommandLine::Mistake;
                cl.mistake = "--relay wants the relay's address (ws://, wss://, or the page's https:// address)";
                return cl;
            }
            cl.link.relay = argv[++i];
        } else {
            cl.action = CommandLine::Mistake;
            cl.mistake = a[0] == '-' ? std::string("unknown option '") + a + "'"
                                     : std::string("unexpected argument '") + a + "'";
            return cl;
        }
    }
    const bool join = cl.link.mode == LinkStart::Join;
    std::string wrong;
    if (!cl.link.relay.empty() && cl.link.mode == LinkStart::None) wrong = "--relay goes with --host or --join";
    if (join && cl.link.relay.empty() && cl.link.address.empty()) wrong = "--join CODE alone wants --relay URL";
    if (join && !cl.link.relay.empty() && !cl.link.address.empty())
        wrong = "--join through a relay wants the code alone, not an address";
    if (!wrong.empty()) {
        cl.action = CommandLine::Mistake;
        cl.mistake = wrong;
    }
    return cl;
}

std::string UsageText(const std::string& program) {
    const std::string indent(7, ' ');
    return "Usage: " + program + " [--fullscreen | --window]\n" + indent + program +
           " [--fullscreen | --window] --host [PORT]\n" + indent + program +
           " [--fullscreen | --window] --join HOST[:PORT] CODE\n" + indent + program +
           " [--fullscreen | --window] --host --relay URL | --join CODE --relay URL\n"
           "Naval battle against the computer, or against a partner over the network.\n"
           "\n"
           "  --fullscreen  start in fullscreen (F11 or Alt+Enter switches back)\n"
           "  --window      start in a window (the default)\n"
           "  --scores      print the scores (as the F8 window shows them) and exit\n"
           "  --host [PORT] host a link game (port 28110 unless given); prints the\n"
           "                address, port and join code for the partner on one line\n"
           "  --join HOST[:PORT] CODE\n"
           "                join the link game hosted there, with its join code\n"
           "  --relay URL   host or join through a relay (korvo-server) for partners\n"
           "                who cannot reach each other: ws:// or wss:// (or the\n"
           "                browser edition's https:// address); the join code\n"
           "                is the relay's room\n"
           "  --help        show this help and exit\n"
           "  --version     show the version and exit\n"
           "\n"
           "Keys beyond the original's, in the placement and in your turn:\n"
           "  F7            opponent: 1 Original, 2 Strong, 3 Easy, Enter (a new game)\n"
           "  F8            scores: games won by board size, best wins, the last games\n"
           "  F9            link play: host a game, or join one\n";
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
