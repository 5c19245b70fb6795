// The window's link play as a shared library of its own (korvo-link.so):
// the network (Asio, Beast), TLS (OpenSSL) and the hash and random numbers
// (libsodium) are taken into memory only when the player first links
// (hosts/sdl/link_module.cpp loads it). One function crosses: the version
// must be the program's own, since the two share C++ classes.
#pragma once
#include <string>

#include "link/crypto.h"
#include "link/transport.h"

extern "C" {
// Sets `network` and `crypto` (the module's, for the rest of the run) and
// returns true; false when `version` is not the module's or libsodium
// cannot start. `wake` is called from the link's threads (LinkWake).
using KorvoLinkOpen = bool (*)(const char* version, const korvo::LinkWake* wake, korvo::LinkNetwork** network,
                               korvo::LinkCrypto** crypto);
bool korvo_link_open(const char* version, const korvo::LinkWake* wake, korvo::LinkNetwork** network,
                     korvo::LinkCrypto** crypto);
// korvo --list over the module's network (net::ListLocalGames): its text
// into `out`, its exit code returned.
using KorvoLinkList = int (*)(korvo::LinkNetwork* network, double seconds, std::string* out);
int korvo_link_list(korvo::LinkNetwork* network, double seconds, std::string* out);
}
