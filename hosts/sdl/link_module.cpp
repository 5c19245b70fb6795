/*
 * Finds the link-play shared library at run time and plugs its network and crypto into the
 * program. UseLinkModule stores the wake callback and registers Load as the loader; Load tries its
 * paths in turn and installs what the first module to accept this version hands back.
 * ListLocalGames calls the listing function that Load looked up.
 */
#include "hosts/sdl/link_module.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <string>

#include "hosts/link/module.h"
#include "link/crypto.h"

#ifndef KORVO_LINK_MODULE_DIR
#define KORVO_LINK_MODULE_DIR ""
#endif

namespace korvo::sdl {

namespace {

constexpr char kModule[] = "korvo-link.so";
// The module is given this object's address, so it has to outlive Load.
LinkWake linkWake;
KorvoLinkList listGames = nullptr;

// Beside the program (a build, a copy that travels with its module), then
// where an installed game keeps it.
std::string ModuleBesideProgram() {
    char buf[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return {};
    // readlink writes no terminating zero, so the length comes from n.
    std::string path(buf, size_t(n));
    const size_t slash = path.rfind('/');
    // "/opt/korvo/korvo" gives "/opt/korvo/korvo-link.so".
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1) + kModule;
}

bool Load() {
    const std::string installed = KORVO_LINK_MODULE_DIR;
    for (const std::string& path : {ModuleBesideProgram(), installed.empty() ? installed : installed + "/" + kModule}) {
        if (path.empty() || access(path.c_str(), R_OK) != 0) continue;
        void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!module) {
            std::fprintf(stderr, "korvo: link play: %s\n", dlerror());
            continue;
        }
        auto open = reinterpret_cast<KorvoLinkOpen>(dlsym(module, "korvo_link_open"));
        LinkNetwork* network = nullptr;
        LinkCrypto* crypto = nullptr;
        if (open && open(KORVO_VERSION, &linkWake, &network, &crypto)) {
            // Looked up only after open succeeds, so it cannot point into a module closed below.
            listGames = reinterpret_cast<KorvoLinkList>(dlsym(module, "korvo_link_list"));
            SetLinkNetwork(network);
            SetLinkCrypto(crypto);
            return true;
        }
        std::fprintf(stderr, "korvo: link play: %s is not this version's\n", path.c_str());
        dlclose(module);
    }
    return false;
}

}  // namespace

void UseLinkModule(LinkWake wake) {
    linkWake = std::move(wake);
    SetLinkLoader(Load);
}

int ListLocalGames(double seconds, std::string& out) {
    LinkNetwork* network = CurrentLinkNetwork();
    // A module lacking korvo_link_list still supplies a network, so both are checked.
    if (!network || !listGames) {
        out = "Games on this network: link play could not be loaded\n";
        return 1;
    }
    return listGames(network, seconds, &out);
}

}  // namespace korvo::sdl
