// Link play's hash and secure random numbers from the system's own
// cryptography (BCrypt) in the Windows edition.
#pragma once
#include "link/crypto.h"

namespace korvo::win32 {

// The one instance; null when the system's SHA-256 cannot be opened.
LinkCrypto* SystemLinkCrypto();

}  // namespace korvo::win32
