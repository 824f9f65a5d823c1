// Test-side construction of whole PGP/MIME encrypted messages (RFC 3156 §4) from chosen
// OpenPGP packets: RSA session key packets (RFC 4880 §5.1, EME-PKCS1-v1_5 of §13.1),
// password-entry dummies, encrypted data with and without a modification detection code
// (§5.7, §5.13), and a throwaway home directory holding a keyring for the filter.
#pragma once

#include "support/output_checks.h"
#include "support/packet_builder.h"
#include "support/run_filter.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace test {

// A keyring of tests/data/filter (see make-keyrings.sh there): "ecc-rsa.gpg" (an ECDSA ring
// with an ECDH subkey; an RSA ring of signing primary, encryption subkey, signing subkey),
// "stub-rsa.gpg" (that RSA ring with a stub primary), "locked-rsa.gpg" (an RSA ring protected
// with a non-empty passphrase, then the RSA ring).
Bytes filterKeyring(std::string_view fileName);
// The transferable secret keys of a keyring file, each as its raw packets, in file order.
std::vector<Bytes> rings(const Bytes& keyring);
// The key IDs of one ring's secret keys (primary, then the secret subkeys), in file order.
std::vector<std::uint64_t> keyIds(const Bytes& ring);
// The RSA ring of ecc-rsa.gpg alone.
const Bytes& rsaRing();

// The top-level packets of raw OpenPGP data, each with its header, in order.
std::vector<Bytes> splitPackets(const Bytes& data);
// The packet tag of one packet as splitPackets gives it.
std::uint8_t packetTag(const Bytes& packet);

// Algorithm octet, key, two-octet checksum (RFC 4880 §5.1); `checksumDelta` spoils it.
Bytes sessionData(std::uint8_t algorithm, const Bytes& key, std::uint16_t checksumDelta = 0);

// A version 3 RSA session key packet for the RSA key `encryptTo` found in `keyring`, naming
// `namedKeyId` (0: a wildcard recipient).
Bytes rsaPkesk(const Bytes& keyring,
               std::uint64_t encryptTo,
               std::uint64_t namedKeyId,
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
Bytes seipdPacket(std::uint8_t algorithm,
                  const Bytes& key,
                  const Bytes& payload,
                  const EncryptOptions& options = {});
Bytes sedPacket(std::uint8_t algorithm, const Bytes& key, const Bytes& payload);

// Chunked AEAD data, encrypted here with libgcrypt's modes and an HMAC-built HKDF: version 2
// SEIPD (RFC 9580 §5.13.2; tag 18) and the AEAD encrypted data packet (tag 20) of GnuPG and
// RNP. The options spoil it in the ways a tampered or cut message would be.
struct AeadOptions {
    std::uint8_t chunkOctet = 0;       // chunks of 2^(c+6) octets (c above 20: written only)
    std::uint8_t version = 0;          // 0: the packet's own (2 for tag 18, 1 for tag 20)
    Bytes saltOrIv;                    // empty: random
    std::size_t flipOctet = SIZE_MAX;  // index into the chunks and tags behind the fixed fields
    bool flipFinalTag = false;
    std::size_t cutOctets = 0;  // octets dropped from the end of the body
};

// AEAD mode IDs: 1 EAX, 2 OCB, 3 GCM.
Bytes seipdV2Packet(std::uint8_t cipher,
                    std::uint8_t mode,
                    const Bytes& sessionKey,
                    const Bytes& payload,
                    const AeadOptions& options = {});
Bytes aeadPacket(std::uint8_t cipher,
                 std::uint8_t mode,
                 const Bytes& sessionKey,
                 const Bytes& payload,
                 const AeadOptions& options = {});

// The PGP/MIME wrapper around armored data. `headers` are the message header lines (each
// ending in CR LF) before the multipart Content-Type line.
inline constexpr std::string_view kDefaultHeaders =
    "From: Alice <alice@example.org>\r\nTo: Bob <bob@example.org>\r\nSubject: test\r\n"
    "Message-ID: <m1@example.org>\r\nMIME-Version: 1.0\r\n";
std::string pgpMimeMessage(const std::string& armored, std::string_view headers = kDefaultHeaders);

// The common case: one RSA entry for the encryption subkey of rsaRing(), AES-128, tag 18, armored,
// wrapped.
std::string encryptedMessage(const Bytes& payload, std::string_view headers = kDefaultHeaders);
// An AES-128 session key used throughout (its session data with algorithm 7).
const Bytes& sessionKey();

// Compressed data bodies made of stored (uncompressed) deflate blocks (RFC 1951 §3.2.4):
// raw deflate for ZIP (1) and inside a zlib stream (RFC 1950) for ZLIB (2).
Bytes storedDeflate(const Bytes& data);
Bytes storedZlib(const Bytes& data);

// A home directory with .gnupg/secring.gpg holding `keyring`; removed with its content.
class Home {
  public:
    explicit Home(const Bytes& keyring);

    std::string path() const { return dir_.path().string(); }

  private:
    testsupport::TempDir dir_;
};

// A signed result as the filter writes it (RFC 3156 §5), taken apart. The generated boundary
// is replaced by "BOUNDARY" in `head`.
struct SignedResult {
    std::string head;    // the message header block with its empty line
    std::string entity;  // the first part, headers and body, without the CR LF before "--"
    std::string armor;   // the armored signature block of the second part
    std::vector<std::string> signatureBodies;  // the packet bodies in the armored block
};

// Fails unless the output has exactly that layout, with the armored block checked.
::testing::AssertionResult readSignedResult(const std::string& out, SignedResult& result);

// Runs the filter binary on `input` with a fresh home holding `keyring`.
testsupport::FilterRun runWithKeyring(const Bytes& keyring,
                                      const std::string& input,
                                      const std::string& locale = "C.UTF-8",
                                      testsupport::Stdout stdoutMode = testsupport::Stdout::Pipe);

}  // namespace test
