// The packets that carry keys and session keys, as the packet layer reads them and the key
// layer uses them: secret-key and secret-subkey packets (RFC 4880 §5.5.3) and public-key
// encrypted session key packets (§5.1).
#pragma once

#include "platform/crypto/secret_bytes.h"

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace platform::openpgp {

// The magnitude octets of a multiprecision integer (§3.2), most significant first, exactly as
// stored (no leading zero octets, since the bit count says where the value starts).
using Mpi = std::vector<std::uint8_t>;

// §3.7; type 101 is GnuPG's private extension for keys whose secret part lives elsewhere.
struct S2kSpecifier {
    std::uint8_t type = 0;  // 0 simple, 1 salted, 3 iterated and salted, 101 GNU extension
    std::uint8_t hashAlgorithm = 0;
    std::array<std::uint8_t, 8> salt{};  // types 1 and 3
    std::uint8_t count = 0;              // type 3, the coded count octet
    std::uint8_t gnuMode = 0;            // type 101: 1 no secret part, 2 on a smartcard
};

struct SecretKeyPacket {
    std::uint8_t tag = 5;  // 5 secret key, 7 secret subkey
    std::uint8_t version = 0;
    std::uint32_t creationTime = 0;
    std::uint16_t validDays = 0;  // versions 2 and 3
    std::uint8_t algorithm = 0;
    // RSA: n, e. ElGamal: p, g, y. DSA: p, q, g, y. Empty for the elliptic-curve algorithms,
    // whose public fields (OID, point, KDF parameters) are kept unparsed in publicRaw.
    std::vector<Mpi> publicMpis;
    std::vector<std::uint8_t> publicRaw;
    // v4: the low 64 bits of the SHA-1 fingerprint (§12.2); v2/v3: the low 64 bits of n.
    std::uint64_t keyId = 0;
    std::uint8_t s2kUsage = 0;            // 0 unprotected, 254/255 with a specifier, else a cipher
    std::uint8_t symmetricAlgorithm = 0;  // the protection cipher; 0 when unprotected
    std::optional<S2kSpecifier> s2k;      // usage 254 and 255; the implied MD5 form is not stored
    std::vector<std::uint8_t> iv;         // the protection IV (empty when unprotected or a stub)
    // Everything after the IV to the end of the packet: the (possibly encrypted) secret values
    // with their checksum or SHA-1 hash. Empty for a stub. For v2/v3 keys the MPI bit counts
    // inside it are in the clear. Wiped when released, since unprotected keys are stored plain.
    crypto::SecretBytes secretMaterial;
};

// A public-key encrypted session key packet (tag 1).
struct PublicKeyEntry {
    std::uint8_t version = 0;
    std::uint64_t keyId = 0;  // 0: a wildcard recipient (§5.1, "speculative" key ID)
    std::uint8_t algorithm = 0;
    std::vector<Mpi> mpis;          // RSA: m^e mod n. ElGamal: g^k mod p, m * y^k mod p.
    std::vector<std::uint8_t> raw;  // ECDH and algorithms we do not know: the rest of the body
};

// A symmetric-key encrypted session key packet (tag 3): a session key behind a password,
// which the filter never has. Its body is kept unparsed.
struct SymmetricKeyEntry {
    std::vector<std::uint8_t> raw;
};

}  // namespace platform::openpgp
