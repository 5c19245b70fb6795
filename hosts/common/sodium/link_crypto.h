// Link play's hash and secure random numbers from libsodium (Linux builds).
#pragma once
#include "link/crypto.h"

namespace korvo::common {

// The one instance; null when libsodium cannot start.
LinkCrypto* SodiumLinkCrypto();

}  // namespace korvo::common
