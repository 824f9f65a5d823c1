// Session key packets: public-key encrypted (tag 1, RFC 4880 §5.1) and symmetric-key encrypted
// (tag 3, §5.3), parsed from a whole packet body.
#pragma once

#include "platform/openpgp/packets/key_packets.h"

#include <span>

namespace platform::openpgp {

// Version, recipient key ID and algorithm; RSA (1, 2) one MPI, ElGamal (16, 20) two MPIs.
// ECDH (18) keeps the rest of the body raw, and so does every other algorithm: such an entry
// names another recipient's key, which this reader must not let stop the user's own entry
// (a deliberate choice: it is never usable, so it is kept rather than rejected).
// Throws "truncated packet body" when the fixed fields or the MPIs do not fit.
PublicKeyEntry parsePublicKeyEntry(std::span<const std::uint8_t> body);

// Kept unparsed: the filter never has a password.
SymmetricKeyEntry parseSymmetricKeyEntry(std::span<const std::uint8_t> body);

}  // namespace platform::openpgp
