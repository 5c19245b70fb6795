// Where the host's network and cryptography are kept for the game.
#include "link/crypto.h"
#include "link/transport.h"

namespace korvo {

namespace {
LinkNetwork* network = nullptr;
LinkCrypto* crypto = nullptr;
}  // namespace

void SetLinkNetwork(LinkNetwork* n) { network = n; }
LinkNetwork* CurrentLinkNetwork() { return network; }
void SetLinkCrypto(LinkCrypto* c) { crypto = c; }
LinkCrypto* CurrentLinkCrypto() { return crypto; }

}  // namespace korvo
