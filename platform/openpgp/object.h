// The objects an object reader yields (RFC 4880 §4.3, §11): one per packet, or per run of
// packets that belong together (a group of same-tag packets, a transferable key, the session
// key packets with the encrypted data packet behind them).
#pragma once

#include "platform/io/input_stream.h"
#include "platform/openpgp/encrypted_data.h"
#include "platform/openpgp/keyring.h"
#include "platform/openpgp/packets/key_packets.h"
#include "platform/openpgp/packets/signature.h"

#include <cstdint>
#include <memory>
#include <string_view>
#include <variant>
#include <vector>

namespace platform::openpgp {

enum class ObjectKind : std::uint8_t {
    EncryptedDataList,      // tags 1 and 3, then 9, 18 or 20
    SignatureGroup,         // tag 2
    OnePassSignatureGroup,  // tag 4
    SecretKeyRing,          // tag 5
    PublicKeyRing,          // tag 6
    CompressedData,         // tag 8
    Marker,                 // tag 10
    LiteralData,            // tag 11
    PublicSubkey,           // tag 14
    RawPacket,              // tags 60 to 63, and what has no place in a payload
};

// "secret key ring", "public key ring", ... for failure texts.
std::string_view objectKindName(ObjectKind kind);

using SessionKeyEntry = std::variant<PublicKeyEntry, SymmetricKeyEntry>;

struct EncryptedDataList {
    std::vector<SessionKeyEntry> entries;  // in message order
    EncryptedData data;                    // whoever opens it moves data.body out
};

struct SignatureGroup {
    std::vector<Signature> signatures;  // parsed in payload mode
};

struct OnePassSignatureGroup {
    std::size_t count = 0;  // read whole and dropped
};

struct Marker {};

// The algorithm octet has been read; the rest of the body is the compressed content.
class CompressedData {
  public:
    CompressedData(CompressionAlgorithm algorithm, std::unique_ptr<io::InputStream> content)
        : algorithm_(algorithm), content_(std::move(content)) {}

    CompressionAlgorithm algorithm() const { return algorithm_; }

    // The decompressed content, once; throws "can't recognise compression algorithm: N".
    std::unique_ptr<io::InputStream> open();

  private:
    CompressionAlgorithm algorithm_;
    std::unique_ptr<io::InputStream> content_;
};

// Format octet, file name and date have been read and dropped.
struct LiteralData {
    std::unique_ptr<io::InputStream> content;  // the rest of the body, unchanged
};

struct PublicSubkey {
    PublicKeyPacket key;
};

// A packet of tags 60 to 63, or one that has no place in a payload (ObjectContext). The body
// is left unread: nothing uses it, and it may be as long as the data around it.
struct RawPacket {
    PacketTag tag = PacketTag::Reserved;
};

class Object {
  public:
    using Value = std::variant<EncryptedDataList,
                               SignatureGroup,
                               OnePassSignatureGroup,
                               openpgp::SecretKeyRing,
                               openpgp::PublicKeyRing,
                               openpgp::CompressedData,
                               openpgp::Marker,
                               openpgp::LiteralData,
                               openpgp::PublicSubkey,
                               openpgp::RawPacket>;

    explicit Object(Value value) : value_(std::move(value)) {}

    // The variant alternatives are in ObjectKind order.
    ObjectKind kind() const { return static_cast<ObjectKind>(value_.index()); }

    // Each accessor throws a type-mismatch failure for an object of another kind.
    EncryptedDataList& encryptedDataList();
    std::vector<Signature>& signatures();
    openpgp::SecretKeyRing& secretKeyRing();
    openpgp::PublicKeyRing& publicKeyRing();
    openpgp::CompressedData& compressedData();
    // The content of a literal-data object, read through to the end of its packet.
    io::InputStream& literalContent();
    openpgp::RawPacket& rawPacket();

    Value& value() { return value_; }

  private:
    Value value_;
};

}  // namespace platform::openpgp
