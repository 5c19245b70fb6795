// korvo-link.so's one entry point (hosts/link/module.h).
#include "hosts/link/module.h"

#include <cstring>
#include <memory>

#include "hosts/common/sodium/link_crypto.h"
#include "hosts/link/local_games.h"
#include "hosts/link/relay_link.h"

extern "C" __attribute__((visibility("default"))) bool korvo_link_open(const char* version,
                                                                      const korvo::LinkWake* wake,
                                                                      korvo::LinkNetwork** network,
                                                                      korvo::LinkCrypto** crypto) {
    // The two strings must match exactly, and a null version or wake is refused. Every false
    // return comes before the out pointers are written, so the caller's values stay as they were.
    if (!version || std::strcmp(version, KORVO_VERSION) != 0 || !wake) return false;
    korvo::LinkCrypto* c = korvo::common::SodiumLinkCrypto();
    if (!c) return false;
    // Kept for the rest of the run, as the program's own network was.
    static std::unique_ptr<korvo::net::DesktopNetwork> desktop;
    // Made on the first successful call only. A later call gets the same network back, and the
    // wake it brings is not used.
    if (!desktop) desktop = std::make_unique<korvo::net::DesktopNetwork>(*wake);
    *network = desktop.get();
    *crypto = c;
    return true;
}

// Both pointers are dereferenced without a check, so korvo_link_open must have succeeded first.
extern "C" __attribute__((visibility("default"))) int korvo_link_list(korvo::LinkNetwork* network, double seconds,
                                                                     std::string* out) {
    return korvo::net::ListLocalGames(*network, seconds, *out);
}
