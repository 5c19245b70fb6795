// The browser edition's link play: always through a relay (a page can
// neither listen nor open a socket of its own), over the browser's
// WebSocket, with its secure random numbers and the hash of sha256.h.
// It lives in the page's second module (hosts/web/split_link.py), but for
// the two calls main makes at the start.
#pragma once
#include "link/crypto.h"
#include "link/transport.h"

namespace korvo::web {

LinkNetwork& PageLinkNetwork();
LinkCrypto& PageLinkCrypto();
// The code after '#' in the page's address, when it is a join code: the
// page was opened from a partner's link and joins at once. Empty: none.
std::string LinkCodeInAddress();
// The relay the site was built for (make web RELAY=...), else its own.
std::string PageRelay();

}  // namespace korvo::web
