// Where the host's network and cryptography are kept for the game.
#include "link/crypto.h"
#include "link/transport.h"

namespace korvo {

namespace {
LinkNetwork* network = nullptr;
LinkCrypto* crypto = nullptr;
LinkLoader loader = nullptr;
bool loadFailed = false;

// Link play's code is taken in the first time it is wanted.
void Load() {
    if (!loader || network) return;
    loadFailed = !loader();
    if (!loadFailed) loader = nullptr;
}
}  // namespace

void SetLinkNetwork(LinkNetwork* n) { network = n; }
LinkNetwork* CurrentLinkNetwork() {
    Load();
    return network;
}
void SetLinkCrypto(LinkCrypto* c) { crypto = c; }
LinkCrypto* CurrentLinkCrypto() {
    Load();
    return crypto;
}
void SetLinkLoader(LinkLoader load) {
    loader = load;
    loadFailed = false;
}
bool LinkLoadFailed() { return loadFailed; }

}  // namespace korvo
