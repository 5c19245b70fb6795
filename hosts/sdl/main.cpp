// Korvo in a window.
#include <unistd.h>

#include <climits>
#include <string>

#include "hosts/common/korvo_main.h"
#include "hosts/sdl/sdl_host.h"
#include "hosts/sdl/window_identity.h"
#ifdef KORVO_WITH_LINK
#include "hosts/sdl/link_module.h"
#endif

namespace {

// The running program's own file, where the settings file lives beside it.
std::string SelfPath(const char* argv0) {
    char buf[PATH_MAX];
    // readlink writes no terminating zero, so the string is built from the returned length; a
    // failure gives -1 and falls through to SDL's base path.
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n > 0) return std::string(buf, size_t(n));
    if (char* base = SDL_GetBasePath()) {
        std::string dir = base;
        SDL_free(base);
        std::string name = argv0 ? argv0 : "korvo";
        size_t slash = name.find_last_of('/');
        // SDL's base path ends in a separator, so only the last component of argv0 is appended:
        // "./bin/korvo" contributes "korvo".
        return dir + (slash == std::string::npos ? name : name.substr(slash + 1));
    }
    return argv0 ? argv0 : "korvo";
}

}  // namespace

int main(int argc, char** argv) {
    korvo::sdl::NameTheApplication();
    // Declared before `services`, whose callbacks hold the host by reference, so it outlives them.
    korvo::sdl::SdlHost host;
    korvo::common::HostServices services;
    services.programPath = SelfPath(argv[0]);
    services.wake = [&host] { host.Wake(); };
#ifdef KORVO_WITH_LINK
    // Link play comes from korvo-link.so, loaded when the game first wants it.
    services.network = [](const korvo::LinkWake& wake) -> korvo::LinkNetwork* {
        korvo::sdl::UseLinkModule(wake);
        return nullptr;
    };
    services.listGames = [](std::string& text) {
        // ListLocalGames needs the loader set first; the empty wake does nothing, as a listing has
        // no sleeping game to rouse.
        korvo::sdl::UseLinkModule([] {});
        return korvo::sdl::ListLocalGames(3.0, text);
    };
#endif
    services.terminalBreak = true;
    services.start = [&host](const korvo::common::StartChoices& c) {
        host.StartFullscreen(c.fullscreen);
        host.StartStateChosen(c.stateChosen);
        host.KeepRecordsIn(c.dataDir);
    };
    // Blocks until the queued sound has played out. The host's destructor finishes the sound
    // again, which returns at once because the worker is already gone.
    services.finish = [&host](int) { host.FinishSound(); };
    return korvo::common::KorvoMain(host, services, argc, argv);
}
