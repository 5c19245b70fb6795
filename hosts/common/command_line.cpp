#include "hosts/common/command_line.h"

#include <cstdlib>
#include <cstring>
#include <iterator>

#include "link/protocol.h"
#include "link/relay_url.h"

#ifndef KORVO_VERSION
#define KORVO_VERSION "unknown"
#endif

namespace korvo::common {

CommandLine ParseCommandLine(int argc, const char* const* argv) {
    CommandLine cl;
    bool open = false;  // --open given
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
        if (!std::strcmp(a, "--list")) {
            cl.action = CommandLine::List;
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
        } else if (!std::strcmp(a, "--join-anyone") && cl.link.mode == LinkStart::None) {
            cl.link.mode = LinkStart::Join;
            cl.link.anyone = true;
        } else if (!std::strcmp(a, "--open") && !cl.link.anyone) {
            cl.link.anyone = true;
            open = true;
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
    const bool join = cl.link.mode == LinkStart::Join && !cl.link.anyone;
    std::string wrong;
    if (open && cl.link.mode != LinkStart::Host) wrong = "--open goes with --host --relay URL";
    if (cl.link.anyone && cl.link.relay.empty())
        wrong = open ? "--open goes with --host --relay URL" : "--join-anyone wants --relay URL";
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

namespace {

// The usage's words, laid out for a terminal or a message box.
const char* const kForms[] = {"", " --host [PORT]", " --join HOST[:PORT] CODE", " --host --relay URL",
                              " --join CODE --relay URL", " --host --relay URL --open", " --join-anyone --relay URL"};
const char kAbout[] = "Naval battle against the computer, or against a partner over the network.";
struct Item {
    const char* name;
    const char* meaning;
};
const Item kOptions[] = {
    {"--fullscreen", "start in fullscreen (F11 or Alt+Enter switches back)"},
    {"--window", "start in a window (the default)"},
    {"--scores", "print the scores (as the F8 window shows them) and exit"},
    {"--list", "print the link games hosted on this network and exit"},
    {"--host [PORT]",
     "host a link game (port 28110 unless given); prints the address, port and join code for the partner "
     "on one line"},
    {"--join HOST[:PORT] CODE", "join the link game hosted there, with its join code"},
    {"--relay URL",
     "host or join through a relay (korvo-server) for partners who cannot reach each other: ws:// or wss:// "
     "(or the browser edition's https:// address); the join code is the relay's room"},
    {"--open", "with --host --relay: open the game to anyone who asks"},
    {"--join-anyone", "with --relay: play the player who has waited longest for anyone (none waiting: wait for the next)"},
    {"--help", "show this help and exit"},
    {"--version", "show the version and exit"},
};
const char kKeysHead[] = "Keys beyond the original's, in the placement and in your turn:";
const Item kKeys[] = {
    {"F7", "opponent: 1 Original, 2 Strong, 3 Easy, Enter (a new game)"},
    {"F8", "scores: games won by board size, best wins, the last games"},
    {"F9", "link play: host a game, or join one"},
};

// `text` in lines of at most `width` characters (a longer word stands
// alone), each after `indent`; the first after `first` when given.
std::string Wrap(const std::string& text, size_t width, const std::string& indent, const std::string* first = nullptr) {
    std::string out, line;
    size_t at = 0;
    auto flush = [&]() {
        out += (out.empty() && first ? *first : indent) + line + "\n";
        line.clear();
    };
    while (at < text.size()) {
        size_t end = text.find(' ', at);
        if (end == std::string::npos) end = text.size();
        const std::string word = text.substr(at, end - at);
        at = end + 1;
        const size_t lead = (out.empty() && first ? first->size() : indent.size());
        if (!line.empty() && lead + line.size() + 1 + word.size() > width) flush();
        line += (line.empty() ? "" : " ") + word;
    }
    if (!line.empty() || out.empty()) flush();
    return out;
}

// A terminal: the names in a column, their meanings beside them from
// column 16 (a longer name stands on its own line).
constexpr size_t kTerminalWidth = 79, kMeaningColumn = 16;
std::string TerminalItems(const Item* items, size_t n) {
    std::string out;
    const std::string indent(kMeaningColumn, ' ');
    for (size_t i = 0; i < n; ++i) {
        std::string head = "  " + std::string(items[i].name);
        if (head.size() + 1 > kMeaningColumn) {
            out += head + "\n";
            head = indent;
        }
        head.resize(kMeaningColumn, ' ');
        out += Wrap(items[i].meaning, kTerminalWidth, indent, &head);
    }
    return out;
}

// A message box: its font is proportional, so columns of spaces do not
// line up, and it wraps long lines at its own edge, from its left margin.
// Each name has a line of its own at the margin, its meaning under it,
// indented alike, in lines short enough that the box never wraps them
// (Wine's box wraps at about 300 pixels, some 55 characters).
constexpr size_t kBoxWidth = 46;
const std::string kBoxIndent = "    ";
std::string BoxItems(const Item* items, size_t n) {
    std::string out;
    for (size_t i = 0; i < n; ++i) out += std::string(items[i].name) + "\n" + Wrap(items[i].meaning, kBoxWidth, kBoxIndent);
    return out;
}

}  // namespace

std::string UsageText(const std::string& program) {
    std::string out;
    for (const char* form : kForms)
        out += std::string(out.empty() ? "Usage: " : "       ") + program + " [--fullscreen | --window]" + form + "\n";
    return out + kAbout + "\n\n" + TerminalItems(kOptions, std::size(kOptions)) + "\n" + kKeysHead + "\n" +
           TerminalItems(kKeys, std::size(kKeys));
}

std::string UsageBoxText(const std::string& program) {
    // The box must fit a small screen whole: the options below say how the
    // link's ones go together, so the forms are not listed again.
    const std::string out = "Usage:\n" + kBoxIndent + program + " [OPTION]...\n";
    return out + "\n" + Wrap(kAbout, kBoxWidth, "") + "\n" + BoxItems(kOptions, std::size(kOptions)) + "\n" +
           Wrap(kKeysHead, kBoxWidth, "") + BoxItems(kKeys, std::size(kKeys));
}

std::string VersionText() { return std::string("korvo ") + KORVO_VERSION + "\n"; }

bool AnswerCommandLine(const CommandLine& cl, const std::string& program, Answer& out) {
    switch (cl.action) {
    case CommandLine::Help:
        out = {UsageText(program), false, 0, UsageBoxText(program)};
        return true;
    case CommandLine::Version:
        out = {VersionText(), false, 0, VersionText()};
        return true;
    case CommandLine::Mistake:
        out = {program + ": " + cl.mistake + "\n" + UsageText(program), true, 2,
               Wrap(program + ": " + cl.mistake, kBoxWidth, "") + UsageBoxText(program)};
        return true;
    case CommandLine::Scores:  // KorvoMain prints them once the folders are chosen
    case CommandLine::List:    // KorvoMain asks the host to look: it has the network
    case CommandLine::Play:
        break;
    }
    return false;
}

}  // namespace korvo::common
