// Test-side construction of whole PGP/MIME encrypted messages (RFC 3156 §4) from chosen
// OpenPGP packets: RSA session key packets (RFC 4880 §5.1, EME-PKCS1-v1_5 of §13.1),
// password-entry dummies, encrypted data with and without a modification detection code
// (§5.7, §5.13), and a throwaway home directory holding a keyring for the filter.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "support/output_checks.h"
#include "support/packet_builder.h"

namespace test {

// The fixture keyrings under tests/data/keyrings and their key IDs.
Bytes fixtureKeyring(std::string_view fileName);
namespace keys {
// rsa-dsa.gpg: RSA primary, RSA subkey; DSA primary, ElGamal subkey.
inline constexpr std::uint64_t kRsaPrimary = 0x1EFC06AFE29EBD9CULL;
inline constexpr std::uint64_t kRsaSubkey = 0x16B5BE67358A5891ULL;
// protected-rsa.gpg: an RSA ring protected with a non-empty passphrase, then the ring above.
inline constexpr std::uint64_t kProtectedSubkey = 0x50C58E8E92C4277BULL;
// ecc-rsa.gpg: ECDSA primary, ECDH subkey; RSA primary (sign), RSA subkey, RSA subkey (sign).
inline constexpr std::uint64_t kEcdhSubkey = 0x5D3F3E7858166738ULL;
inline constexpr std::uint64_t kRsa1kPrimary = 0x94CC59BC782D5094ULL;
inline constexpr std::uint64_t kRsa1kSubkey = 0xBA24E06640710FEDULL;
}  // namespace keys

// The top-level packets of raw OpenPGP data, each with its header, in order.
std::vector<Bytes> splitPackets(const Bytes& data);
// The packet tag of one packet as splitPackets gives it.
std::uint8_t packetTag(const Bytes& packet);

// Algorithm octet, key, two-octet checksum (RFC 4880 §5.1); `checksumDelta` spoils it.
Bytes sessionData(std::uint8_t algorithm, const Bytes& key, std::uint16_t checksumDelta = 0);

// A version 3 RSA session key packet for the RSA key `encryptTo` found in `keyring`, naming
// `namedKeyId` (0: a wildcard recipient).
Bytes rsaPkesk(const Bytes& keyring, std::uint64_t encryptTo, std::uint64_t namedKeyId,
               const Bytes& session);
// A password entry (tag 3): version 4, AES-128, iterated and salted S2K, no encrypted key.
Bytes skeskPacket();

struct EncryptOptions {
    Framing framing = Framing::New5;
    bool repeatPrefix = true;  // the two check octets repeat the last two of the random prefix
    std::size_t flipOctet = SIZE_MAX;  // index into the encrypted body (after the version octet)
};
// Encrypted data with a modification detection code (tag 18) or without (tag 9) under the
// session algorithm and key; algorithm 0 stores the payload as it stands.
Bytes seipdPacket(std::uint8_t algorithm, const Bytes& key, const Bytes& payload,
                  const EncryptOptions& options = {});
Bytes sedPacket(std::uint8_t algorithm, const Bytes& key, const Bytes& payload);

// The PGP/MIME wrapper around armored data. `headers` are the message header lines (each
// ending in CR LF) before the multipart Content-Type line.
inline constexpr std::string_view kDefaultHeaders =
    "From: Alice <alice@example.org>\r\nTo: Bob <bob@example.org>\r\nSubject: test\r\n"
    "Message-ID: <m1@example.org>\r\nMIME-Version: 1.0\r\n";
std::string pgpMimeMessage(const std::string& armored,
                           std::string_view headers = kDefaultHeaders);

// The common case: one RSA entry for the rsa-dsa.gpg subkey, AES-128, tag 18, armored, wrapped.
std::string encryptedMessage(const Bytes& payload, std::string_view headers = kDefaultHeaders);
// An AES-128 session key used throughout (its session data with algorithm 7).
const Bytes& sessionKey();

// A home directory with .gnupg/secring.gpg holding `keyring`; removed with its content.
class Home {
public:
    explicit Home(const Bytes& keyring);
    std::string path() const { return dir_.path().string(); }

private:
    testsupport::TempDir dir_;
};

}  // namespace test
