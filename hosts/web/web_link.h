// The browser edition's link play: always through a relay (a page can
// neither listen nor open a socket of its own), over the browser's
// WebSocket, with its secure random numbers and the hash of sha256.h.
// It lives in the page's second module (hosts/web/split_link.py), but for
// the calls main and the page's link box make before a link is asked for.
#pragma once
#include "link/crypto.h"
#include "link/link_start.h"
#include "link/transport.h"

namespace korvo::web {

LinkNetwork& PageLinkNetwork();
LinkCrypto& PageLinkCrypto();
// The code after '#' in the page's address, when it is a join code: the
// page was opened from a partner's link and joins at once. Empty: none.
std::string LinkCodeInAddress();
// The relay the site was built for (make web RELAY=...), else its own.
std::string PageRelay();
// That code as the link the game opens (through the site's relay); mode
// None when there is none.
LinkStart LinkStartInAddress();
// While on, the page's link box may hand the game a code pasted into the
// address (hosts/web/link.js); off once the run has ended.
void WatchLinkAddress(bool on);

}  // namespace korvo::web
