// libgcrypt's message digest for an OpenPGP hash algorithm ID, shared by the hashes and the
// HMAC of this folder.
#pragma once

#include "platform/wire/vocabulary.h"

namespace platform::crypto {

// libgcrypt's algorithm for an OpenPGP ID; 0 when the ID is not supported.
int gcryHashAlgorithm(wire::HashAlgorithm algorithm);

}  // namespace platform::crypto
