// Korvo in a window.
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <string>

#include "core/game.h"
#include "hosts/common/command_line.h"
#include "hosts/common/sodium/link_crypto.h"
#include "hosts/sdl/sdl_host.h"
#include "hosts/sdl/window_identity.h"
#ifdef KORVO_WITH_LINK
#include "hosts/link/websocket_link.h"
#endif
#include "menu/settings_place.h"
#include "platform/console.h"
#include "platform/host.h"

namespace {

// The running program's own file, where the settings file lives beside it.
std::string SelfPath(const char* argv0) {
    char buf[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n > 0) return std::string(buf, size_t(n));
    if (char* base = SDL_GetBasePath()) {
        std::string dir = base;
        SDL_free(base);
        std::string name = argv0 ? argv0 : "korvo";
        size_t slash = name.find_last_of('/');
        return dir + (slash == std::string::npos ? name : name.substr(slash + 1));
    }
    return argv0 ? argv0 : "korvo";
}

}  // namespace

int main(int argc, char** argv) {
    using korvo::common::CommandLine;
    const CommandLine cl = korvo::common::ParseCommandLine(argc, argv);
    switch (cl.action) {
    case CommandLine::Help:
        std::fputs(korvo::common::UsageText("korvo").c_str(), stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
    case CommandLine::Version:
        std::fputs(korvo::common::VersionText().c_str(), stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
    case CommandLine::Mistake:
        std::fprintf(stderr, "korvo: %s\n%s", cl.mistake.c_str(), korvo::common::UsageText("korvo").c_str());
        return 2;
    case CommandLine::Play:
        break;
    }
    std::string exe = SelfPath(argv[0]);
    korvo::sdl::NameTheApplication();
    korvo::sdl::SdlHost host;
    host.StartFullscreen(cl.fullscreen);
    korvo::PlatformReset(&host);
#ifdef KORVO_WITH_LINK
    korvo::net::WebSocketNetwork network([&host] { host.Wake(); });
    korvo::SetLinkNetwork(&network);
#endif
    korvo::SetLinkCrypto(korvo::common::SodiumLinkCrypto());
    korvo::SetLinkStart(cl.link);
    // Ctrl-C at the terminal is the game's Ctrl-Break, which stops nothing.
    korvo::ClaimTerminalBreak(true);
    return korvo::RunKorvo(exe, korvo::ChooseSettingsDir(korvo::GatherSettingsPlaceFacts(korvo::ProgramDirFrom(exe))));
}
