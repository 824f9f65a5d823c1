// Session key packets: public-key encrypted (tag 1, RFC 9580 §5.1) of versions 3 and 6, and
// symmetric-key encrypted (tag 3, §5.3), parsed from a whole packet body.
#pragma once

#include "platform/openpgp/packets/key_packets.h"

#include <span>

namespace platform::openpgp {

// Version and recipient (v3: the key ID; v6: key version and fingerprint, from which the key ID
// is taken), algorithm, and its fields: RSA (1, 2) one MPI, ElGamal (16, 20) two MPIs, ECDH (18)
// the ephemeral point and the wrapped key (§5.1.4), X25519 (25) and X448 (26) the ephemeral key,
// for v3 the cipher octet in the clear, and the wrapped key (§5.1.6, §5.1.7). Every other
// algorithm keeps the rest of the body raw: such an entry names another recipient's key, which
// this reader must not let stop the user's own entry (a deliberate choice: it is never usable,
// so it is kept rather than rejected); so does an elliptic-curve entry whose fields do not fit.
// A version other than 6 is read as version 3. Throws "truncated packet body" when the fixed
// fields or the MPIs of RSA and ElGamal do not fit.
PublicKeyEntry parsePublicKeyEntry(std::span<const std::uint8_t> body);

// Kept unparsed: the filter never has a password.
SymmetricKeyEntry parseSymmetricKeyEntry(std::span<const std::uint8_t> body);

}  // namespace platform::openpgp
