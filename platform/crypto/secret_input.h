// A whole stream read into wiped memory: for inputs that may hold unprotected key material
// (a secret keyring file, a secret-key packet's body), so that no copy is left in freed memory.
#pragma once

#include "platform/crypto/secret_bytes.h"
#include "platform/io/input_stream.h"

#include <cstddef>

namespace platform::crypto {

// Everything `in` gives, in wiped memory that grows by copying into a larger buffer (the old one
// wiped), starting at `capacity` octets; *size is the number of octets held.
SecretBytes readAllSecret(io::InputStream& in, std::size_t capacity, std::size_t* size);

}  // namespace platform::crypto
