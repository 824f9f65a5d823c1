// Test-side construction of OpenPGP packets (RFC 4880 §4.2) with chosen framing, of the
// packets payload tests need, and of ASCII armor with a right or a wrong checksum. The CRC-24
// and Radix-64 here are written independently of the code under test.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace test {

using Bytes = std::vector<std::uint8_t>;

Bytes bytes(std::string_view text);
std::string text(const Bytes& octets);
Bytes concat(std::initializer_list<Bytes> parts);

enum class Framing {
    Old1,              // old format, length type 0
    Old2,              // length type 1
    Old4,              // length type 2
    OldIndeterminate,  // length type 3: the packet runs to the end of the data
    New1,              // new format, one-octet length (body < 192)
    New2,              // two-octet length (192..8383)
    New5,              // five-octet length
};

// A packet of `tag` with the given framing. Old formats need tag < 16.
Bytes packet(std::uint8_t tag, const Bytes& body, Framing framing = Framing::New5);

// A new-format packet with partial body lengths: each exponent e gives a partial chunk of
// 2^e octets, and what is left of the body follows as the last chunk with a definite length.
Bytes partialPacket(std::uint8_t tag, const Bytes& body, std::initializer_list<int> exponents);
// The same with every chunk 2^exponent octets long, the rest in the last, definite one.
Bytes chunkedPacket(std::uint8_t tag, const Bytes& body, int exponent);

// A multiprecision integer from its magnitude octets (leading zero octets dropped).
Bytes mpi(const Bytes& magnitude);

// Bodies and packets.
Bytes literalBody(const Bytes& content,
                  char format = 'b',
                  std::string_view name = "",
                  std::uint32_t date = 0);
Bytes literalPacket(const Bytes& content, Framing framing = Framing::New5);
Bytes markerPacket();
Bytes compressedPacket(std::uint8_t algorithm,
                       const Bytes& compressed,
                       Framing framing = Framing::New5);
Bytes onePassPacket(std::uint8_t hashAlgorithm,
                    std::uint8_t publicKeyAlgorithm,
                    std::uint64_t keyId,
                    bool last = true);
// A v4 signature body with hashed and unhashed subpacket areas given whole (use subpacket()).
Bytes signatureV4Body(std::uint8_t type,
                      std::uint8_t publicKeyAlgorithm,
                      std::uint8_t hashAlgorithm,
                      const Bytes& hashed,
                      const Bytes& unhashed,
                      const Bytes& values);
Bytes signatureV3Body(std::uint8_t type,
                      std::uint8_t publicKeyAlgorithm,
                      std::uint8_t hashAlgorithm,
                      std::uint64_t keyId,
                      const Bytes& values,
                      std::uint8_t version = 3);
// A subpacket in the shortest length form (§5.2.3.1).
Bytes subpacket(std::uint8_t type, const Bytes& data);
Bytes signaturePacket(const Bytes& body, Framing framing = Framing::New5);
// A public-key encrypted session key body with the given MPIs or raw rest.
Bytes pkeskBody(std::uint64_t keyId,
                std::uint8_t algorithm,
                const Bytes& rest,
                std::uint8_t version = 3);

// A v4 public key body: version 4, creation time, algorithm, then the algorithm's public
// fields as given (e.g. concat({mpi(n), mpi(e)}) for RSA).
Bytes publicKeyV4Body(std::uint8_t algorithm,
                      const Bytes& publicFields,
                      std::uint32_t created = 0x5F000000);
// A v4 RSA secret key body, unprotected (usage 0), with made-up values that parse.
Bytes unprotectedRsaSecretKeyBody(std::uint8_t seed = 1);

// CRC-24 (§6.1), bit by bit.
std::uint32_t crc24(const Bytes& data);
// Plain base64 without line breaks.
std::string base64(const Bytes& data);

struct ArmorOptions {
    std::string headerLine = "-----BEGIN PGP MESSAGE-----";
    std::vector<std::string> headers = {"Version: test"};
    std::string lineEnd = "\n";
    std::size_t lineChars = 64;
    bool rightCrc = true;
    bool withCrc = true;
    bool withTail = true;
};

std::string armor(const Bytes& data, const ArmorOptions& options = {});

}  // namespace test
