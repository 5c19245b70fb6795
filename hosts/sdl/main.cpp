// Korvo in a window.
#include <unistd.h>

#include <climits>
#include <string>

#include "core/game.h"
#include "hosts/sdl/sdl_host.h"
#include "menu/settings_place.h"
#include "platform/console.h"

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
    (void)argc;
    std::string exe = SelfPath(argv[0]);
    korvo::sdl::SdlHost host;
    korvo::PlatformReset(&host);
    return korvo::RunKorvo(exe, korvo::ChooseSettingsDir(korvo::GatherSettingsPlaceFacts(korvo::ProgramDirFrom(exe))));
}
