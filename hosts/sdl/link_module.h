// Link play in the window comes from korvo-link.so (hosts/link/module.h),
// loaded the first time the game asks for the network: a window that never
// links maps none of the network, TLS and libsodium libraries.
#pragma once
#include <string>

#include "link/transport.h"

namespace korvo::sdl {

// Sets the game's link loader. `wake` lets the host, asleep, poll again.
void UseLinkModule(LinkWake wake);
// korvo --list through the module (after UseLinkModule): its text and exit code.
int ListLocalGames(double seconds, std::string& out);

}  // namespace korvo::sdl
