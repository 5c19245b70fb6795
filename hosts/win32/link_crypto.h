// Link play's hash and secure random numbers on Windows (BCrypt).
#pragma once
#include "link/crypto.h"

namespace korvo::win32 {

LinkCrypto* BcryptLinkCrypto();

}  // namespace korvo::win32
