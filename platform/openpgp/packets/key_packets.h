// The packets that carry keys and session keys, as the packet layer reads them and the key
// layer uses them: public-key and secret-key packets of versions 2 to 6 (RFC 9580 §5.5.2,
// §5.5.3; version 5 as LibrePGP defines it) and public-key encrypted session key packets of
// versions 3 and 6 (§5.1).
#pragma once

#include "platform/crypto/secret_bytes.h"
#include "platform/openpgp/wire_names.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform::openpgp {

// The magnitude octets of a multiprecision integer (§3.2), most significant first, exactly as
// stored (no leading zero octets, since the bit count says where the value starts).
using Mpi = std::vector<std::uint8_t>;

// §3.7; type 101 is GnuPG's private extension for keys whose secret part lives elsewhere.
struct S2kSpecifier {
    S2kType type = S2kType::Simple;
    HashAlgorithm hashAlgorithm = fromWire<HashAlgorithm>(0);
    std::array<std::uint8_t, 8> salt{};  // types 1 and 3
    std::uint8_t count = 0;              // type 3, the coded count octet
    std::uint8_t gnuMode = 0;            // type 101: 1 no secret part, 2 on a smartcard
};

// The KDF parameters of an ECDH key (RFC 9580 §11.5; RFC 6637 §9).
struct EcdhKdf {
    HashAlgorithm hash = fromWire<HashAlgorithm>(0);
    SymmetricAlgorithm keyWrapCipher = SymmetricAlgorithm::Plaintext;
};

// A public key or public subkey packet (tags 6 and 14), and the public part of a secret one.
struct PublicKeyPacket {
    PacketTag tag = PacketTag::PublicKey;
    std::uint8_t version = 0;
    std::uint32_t creationTime = 0;
    std::uint16_t validDays = 0;  // versions 2 and 3
    PublicKeyAlgorithm algorithm = fromWire<PublicKeyAlgorithm>(0);
    // RSA: n, e. ElGamal: p, g, y. DSA: p, q, g, y. Empty for the other algorithms.
    std::vector<Mpi> publicMpis;
    // ECDH, ECDSA and legacy EdDSA: the curve OID (without its length octet).
    std::vector<std::uint8_t> curveOid;
    // ECDH, ECDSA, legacy EdDSA: the point's MPI magnitude (0x04 x y, or 0x40 and the native
    // Curve25519 or Ed25519 octets). X25519, X448, Ed25519, Ed448: the fixed-length public key.
    std::vector<std::uint8_t> point;
    std::optional<EcdhKdf> kdf;  // ECDH only
    // v4: SHA-1 over 0x99, a two-octet length and the public body (§5.5.4.2); v6: SHA-256 over
    // 0x9B, a four-octet length and the body (§5.5.4.3); v5: the same over 0x9A. Empty for
    // versions 2 and 3 and for a key whose public body cannot be told apart.
    std::vector<std::uint8_t> fingerprint;
    // v4: the low 64 bits of the fingerprint; v5 and v6: its first 64 bits; v2 and v3: the low
    // 64 bits of n. 0 when the key cannot be identified.
    std::uint64_t keyId = 0;
    // Why the key can open nothing ("unsupported key version: 5", "unsupported public-key
    // algorithm: 35"); none for a key of a version and algorithm this reader knows.
    std::optional<std::string> unusable;
};

struct SecretKeyPacket : PublicKeyPacket {
    // S2kUsage's values (254 and 255 with a specifier), else the legacy cipher ID.
    std::uint8_t s2kUsage = wireOctet(S2kUsage::Unprotected);
    // The protection cipher; Plaintext when unprotected.
    SymmetricAlgorithm symmetricAlgorithm = SymmetricAlgorithm::Plaintext;
    std::optional<S2kSpecifier> s2k;  // usage 254 and 255; the implied MD5 form is not stored
    std::vector<std::uint8_t> iv;     // the protection IV (empty when unprotected or a stub)
    // Everything after the IV to the end of the packet: the (possibly encrypted) secret values
    // with their checksum or SHA-1 hash (v6 unprotected: no checksum). Empty for a stub. For
    // v2/v3 keys the MPI bit counts inside it are in the clear. Wiped when released, since
    // unprotected keys are stored plain. Empty for an unusable key.
    crypto::SecretBytes secretMaterial;
};

// Usages 254 and 255 carry a cipher octet and an S2K specifier (RFC 9580 §3.7.2.1).
constexpr bool withS2kSpecifier(std::uint8_t usage) {
    return usage == wireOctet(S2kUsage::Cfb) || usage == wireOctet(S2kUsage::MalleableCfb);
}

// A public-key encrypted session key packet (tag 1).
struct PublicKeyEntry {
    std::uint8_t version = 0;  // 3 or 6
    // 0: a wildcard recipient (§5.1, "speculative" key ID). For version 6 the low 64 bits of a
    // v4 fingerprint or the first 64 bits of a v6 one, 0 for an anonymous recipient.
    std::uint64_t keyId = 0;
    // Version 6: the recipient's key version and fingerprint; both 0 and empty for an
    // anonymous recipient.
    std::uint8_t keyVersion = 0;
    std::vector<std::uint8_t> fingerprint;
    PublicKeyAlgorithm algorithm = fromWire<PublicKeyAlgorithm>(0);
    std::vector<Mpi> mpis;  // RSA: m^e mod n. ElGamal: g^k mod p, m * y^k mod p.
    // ECDH: the ephemeral point's MPI magnitude; X25519, X448: the ephemeral public key.
    std::vector<std::uint8_t> ephemeral;
    // ECDH, X25519, X448: the AES-wrapped session data (RFC 3394).
    std::vector<std::uint8_t> wrappedKey;
    // X25519 and X448 in a version 3 entry: the session key's cipher, stored in the clear.
    std::optional<SymmetricAlgorithm> clearCipher;
    std::vector<std::uint8_t> raw;  // algorithms we do not know: the rest of the body
};

// A symmetric-key encrypted session key packet (tag 3): a session key behind a password,
// which the filter never has. Its body is kept unparsed.
struct SymmetricKeyEntry {
    std::vector<std::uint8_t> raw;
};

}  // namespace platform::openpgp
