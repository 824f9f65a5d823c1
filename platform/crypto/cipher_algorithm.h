// libgcrypt's cipher for an OpenPGP symmetric algorithm ID, shared by the CFB and the AEAD
// ciphers of this folder.
#pragma once

#include "platform/wire/vocabulary.h"

#include <cstddef>

namespace platform::crypto {

// libgcrypt's algorithm for an OpenPGP ID and key length; 0 when the ID is not supported.
// libgcrypt's own numbering differs (its 6 is not DES), so every ID is mapped explicitly.
int gcryCipherAlgorithm(wire::SymmetricAlgorithm algorithm, std::size_t keyLength);

}  // namespace platform::crypto
