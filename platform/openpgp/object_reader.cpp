#include "platform/openpgp/object_reader.h"

#include "platform/core/failure.h"
#include "platform/openpgp/body_stream.h"
#include "platform/openpgp/decompress_stream.h"
#include "platform/openpgp/packet_header.h"
#include "platform/openpgp/packet_input.h"
#include "platform/openpgp/packets/key_packet_parser.h"
#include "platform/openpgp/packets/session_key_packets.h"
#include "platform/openpgp/packets/signature.h"

#include <algorithm>
#include <array>
#include <string>

namespace platform::openpgp {

namespace {

// A streamed body handed to a caller; the reader keeps the body too, to skip what is left.
class SharedBody final : public io::InputStream {
  public:
    explicit SharedBody(std::shared_ptr<BodyStream> body) : body_(std::move(body)) {}

    std::size_t read(std::span<std::uint8_t> out) override { return body_->read(out); }

  private:
    std::shared_ptr<BodyStream> body_;
};

// The first `limit` octets of a body at most.
std::vector<std::uint8_t> readBodyUpTo(BodyStream& body, std::size_t limit) {
    std::vector<std::uint8_t> out;
    std::size_t used = 0;
    while (used < limit) {
        if (out.size() == used) {
            out.resize(std::min(limit, std::max<std::size_t>(out.size() * 2, 4096)));
        }
        std::size_t n = body.read(std::span<std::uint8_t>(out).subspan(used));
        if (n == 0) {
            break;
        }
        used += n;
    }
    out.resize(used);
    return out;
}

// The packets that start an object a payload declines, whatever their bodies hold.
bool hasNoPlaceInPayload(PacketTag tag) {
    switch (tag) {
        case PacketTag::PublicKeyEncryptedSessionKey:
        case PacketTag::SymmetricKeyEncryptedSessionKey:
        case PacketTag::SecretKey:
        case PacketTag::PublicKey:
        case PacketTag::PublicSubkey:
            return true;
        default:
            return false;
    }
}

// Reads the packets of one object.
class Packets {
  public:
    Packets(const std::shared_ptr<PacketInput>& in, ReadAllowance& allowance)
        : in_(in), allowance_(allowance) {}

    // The tag of the next packet, none at the end of the data or before an octet that starts
    // no header. Padding packets (RFC 9580 §5.14) on the way are read and dropped: they may
    // stand anywhere.
    std::optional<PacketTag> peekTag() {
        for (;;) {
            std::optional<PacketTag> tag = packetTagOf(in_->peek());
            if (tag != PacketTag::Padding) {
                return tag;
            }
            skip(header());
        }
    }

    // The next packet's header, none at the end of the data; each header read takes one packet
    // of the allowance.
    std::optional<PacketHeader> nextHeader() {
        std::optional<PacketHeader> h = readPacketHeader(*in_);
        if (h) {
            if (allowance_.packets == 0) {
                fail(FailureKind::OpenPgp,
                     "too many packets in the decrypted data: more than " +
                         std::to_string(kMaxPayloadPackets));
            }
            --allowance_.packets;
        }
        return h;
    }

    PacketHeader header() {
        std::optional<PacketHeader> h = nextHeader();
        if (!h) {
            fail(FailureKind::OpenPgp, "premature end of packet header");
        }
        return *h;
    }

    std::vector<std::uint8_t> body(const PacketHeader& h) {
        BodyStream b(in_, h, allowance_.chunks);
        return readBody(b);
    }

    // A signature packet's body for the payload. Signatures are a few hundred octets; past
    // kMaxSignatureBody a body is refused before it is held: a definite length before anything
    // is read, another length once its octets pass the ceiling. The bodies held before it take
    // their part of the ceiling (the allowance).
    std::vector<std::uint8_t> signatureBody(const PacketHeader& h) {
        if (h.lengthKind == BodyLength::Definite && h.length > kMaxSignatureBody) {
            fail(FailureKind::OpenPgp,
                 "signature packet too large: " + std::to_string(h.length) + " octets");
        }
        BodyStream b(in_, h, allowance_.chunks);
        std::vector<std::uint8_t> body = readBodyUpTo(b, allowance_.signatureOctets + 1);
        if (body.size() > allowance_.signatureOctets) {
            fail(FailureKind::OpenPgp,
                 "signature packet too large: more than " + std::to_string(kMaxSignatureBody) +
                     " octets");
        }
        allowance_.signatureOctets -= body.size();
        return body;
    }

    crypto::SecretBytes secretBody(const PacketHeader& h) {
        BodyStream b(in_, h, allowance_.chunks);
        return readSecretBody(b);
    }

    void skip(const PacketHeader& h) {
        BodyStream b(in_, h, allowance_.chunks);
        b.skipRest();
    }

    void skipAll(PacketTag tag) {
        while (peekTag() == tag) {
            skip(header());
        }
    }

    void optionalTrust() {
        if (peekTag() == PacketTag::Trust) {
            skip(header());
        }
    }

    // Key signatures, each with an optional trust packet.
    void keySignatures() {
        while (peekTag() == PacketTag::Signature) {
            Signature::parse(body(header()), SignatureMode::Keyring);
            optionalTrust();
        }
    }

    void userIds() {
        while (peekTag() == PacketTag::UserId || peekTag() == PacketTag::UserAttribute) {
            skip(header());
            optionalTrust();
            keySignatures();
        }
    }

    std::shared_ptr<BodyStream> stream(const PacketHeader& h) {
        return std::make_shared<BodyStream>(in_, h, allowance_.chunks);
    }

  private:
    const std::shared_ptr<PacketInput>& in_;
    ReadAllowance& allowance_;
};

SecretKeyRing readSecretRing(Packets& p, const PacketHeader& first) {
    std::vector<SecretKeyPacket> keys;
    std::vector<PublicKeyPacket> publicSubkeys;
    keys.push_back(parseSecretKeyPacket(PacketTag::SecretKey, p.secretBody(first).view()));
    p.skipAll(PacketTag::GnuPrivate);
    p.optionalTrust();
    p.keySignatures();
    p.userIds();
    for (;;) {
        std::optional<PacketTag> tag = p.peekTag();
        if (tag == PacketTag::SecretSubkey) {
            keys.push_back(
                parseSecretKeyPacket(PacketTag::SecretSubkey, p.secretBody(p.header()).view()));
            p.skipAll(PacketTag::GnuPrivate);
        } else if (tag == PacketTag::PublicSubkey) {
            publicSubkeys.push_back(
                parsePublicKeyPacket(PacketTag::PublicSubkey, p.body(p.header())));
        } else {
            break;
        }
        p.optionalTrust();
        p.keySignatures();
    }
    return SecretKeyRing(std::move(keys), std::move(publicSubkeys));
}

PublicKeyRing readPublicRing(Packets& p, const PacketHeader& first) {
    std::vector<PublicKeyPacket> keys;
    keys.push_back(parsePublicKeyPacket(PacketTag::PublicKey, p.body(first)));
    p.optionalTrust();
    p.keySignatures();
    p.userIds();
    while (p.peekTag() == PacketTag::PublicSubkey) {
        keys.push_back(parsePublicKeyPacket(PacketTag::PublicSubkey, p.body(p.header())));
        p.optionalTrust();
        p.keySignatures();
    }
    return PublicKeyRing(std::move(keys));
}

// Tag 9 (RFC 4880 §5.7), tag 18 (RFC 9580 §5.13) and tag 20, the AEAD encrypted data packet
// of GnuPG 2.3+ and RNP.
bool isEncryptedDataTag(PacketTag tag) {
    return tag == PacketTag::SymmetricallyEncryptedData ||
           tag == PacketTag::SymmetricallyEncryptedIntegrityProtectedData ||
           tag == PacketTag::AeadEncryptedData;
}

// The session key packets and the encrypted data packet behind them; the body of that packet is
// left unread in `open`.
EncryptedDataList readEncryptedDataList(Packets& p,
                                        const PacketHeader& first,
                                        std::shared_ptr<BodyStream>& open) {
    EncryptedDataList list;
    PacketHeader cur = first;
    for (;;) {
        PacketTag tag = cur.tag;
        if (tag == PacketTag::PublicKeyEncryptedSessionKey) {
            list.entries.emplace_back(parsePublicKeyEntry(p.body(cur)));
        } else if (tag == PacketTag::SymmetricKeyEncryptedSessionKey) {
            // Password entries of every version (4, and 5 and 6 with AEAD) are kept unparsed.
            list.entries.emplace_back(parseSymmetricKeyEntry(p.body(cur)));
        } else if (tag == PacketTag::Padding) {
            p.skip(cur);
        } else if (isEncryptedDataTag(tag)) {
            break;
        } else {
            fail(FailureKind::OpenPgp,
                 "unknown packet type encountered: " + std::to_string(wireOctet(cur.tag)));
        }
        std::optional<PacketHeader> nextHeader = p.nextHeader();
        if (!nextHeader) {
            fail(FailureKind::OpenPgp, "end of data where an encrypted data packet was expected");
        }
        cur = *nextHeader;
    }
    open = p.stream(cur);
    list.data.tag = cur.tag;
    list.data.body = std::make_unique<SharedBody>(open);
    return list;
}

}  // namespace

std::string_view objectKindName(ObjectKind kind) {
    switch (kind) {
        case ObjectKind::EncryptedDataList:
            return "encrypted data list";
        case ObjectKind::SignatureGroup:
            return "signature group";
        case ObjectKind::OnePassSignatureGroup:
            return "one-pass signature group";
        case ObjectKind::SecretKeyRing:
            return "secret key ring";
        case ObjectKind::PublicKeyRing:
            return "public key ring";
        case ObjectKind::CompressedData:
            return "compressed data";
        case ObjectKind::Marker:
            return "marker";
        case ObjectKind::LiteralData:
            return "literal data";
        case ObjectKind::PublicSubkey:
            return "public subkey";
        case ObjectKind::RawPacket:
            break;
    }
    return "raw packet";
}

std::unique_ptr<io::InputStream> CompressedData::open() {
    if (!content_) {
        fail(FailureKind::OpenPgp, "compressed data opened twice");
    }
    return openDecompressed(algorithm_, std::move(content_));
}

namespace {

template <class T>
T& expect(Object::Value& value, ObjectKind wanted, ObjectKind actual) {
    T* p = std::get_if<T>(&value);
    if (p == nullptr) {
        fail(FailureKind::TypeMismatch,
             std::string(objectKindName(actual)) + " is not a " +
                 std::string(objectKindName(wanted)));
    }
    return *p;
}

}  // namespace

EncryptedDataList& Object::encryptedDataList() {
    return expect<EncryptedDataList>(value_, ObjectKind::EncryptedDataList, kind());
}

std::vector<Signature>& Object::signatures() {
    return expect<SignatureGroup>(value_, ObjectKind::SignatureGroup, kind()).signatures;
}

SecretKeyRing& Object::secretKeyRing() {
    return expect<openpgp::SecretKeyRing>(value_, ObjectKind::SecretKeyRing, kind());
}

PublicKeyRing& Object::publicKeyRing() {
    return expect<openpgp::PublicKeyRing>(value_, ObjectKind::PublicKeyRing, kind());
}

CompressedData& Object::compressedData() {
    return expect<openpgp::CompressedData>(value_, ObjectKind::CompressedData, kind());
}

io::InputStream& Object::literalContent() {
    return *expect<openpgp::LiteralData>(value_, ObjectKind::LiteralData, kind()).content;
}

RawPacket& Object::rawPacket() {
    return expect<openpgp::RawPacket>(value_, ObjectKind::RawPacket, kind());
}

ObjectReader::ObjectReader(std::unique_ptr<io::InputStream> source,
                           ObjectContext context,
                           ReadAllowance* allowance)
    : in_(std::make_shared<PacketInput>(std::move(source)))
    , context_(context)
    , allowance_(allowance != nullptr ? allowance : &ownAllowance_) {}

ObjectReader::ObjectReader(io::InputStream& source, ObjectContext context, ReadAllowance* allowance)
    : in_(std::make_shared<PacketInput>(source))
    , context_(context)
    , allowance_(allowance != nullptr ? allowance : &ownAllowance_) {}

ObjectReader::~ObjectReader() = default;

std::optional<Object> ObjectReader::next() {
    if (open_) {
        open_->skipRest();
        open_.reset();
    }
    Packets p(in_, *allowance_);
    std::optional<PacketHeader> first = p.nextHeader();
    // Padding packets (RFC 9580 §5.14) may stand before any object: read and dropped.
    while (first && first->tag == PacketTag::Padding) {
        p.skip(*first);
        first = p.nextHeader();
    }
    if (!first) {
        return std::nullopt;
    }
    const PacketHeader& h = *first;
    if (context_ == ObjectContext::Payload && hasNoPlaceInPayload(h.tag)) {
        // Left unread, and passed over only if reading goes on.
        open_ = p.stream(h);
        return Object(RawPacket{h.tag});
    }
    switch (h.tag) {
        case PacketTag::PublicKeyEncryptedSessionKey:
        case PacketTag::SymmetricKeyEncryptedSessionKey:
            return Object(readEncryptedDataList(p, h, open_));
        case PacketTag::Signature: {
            SignatureGroup group;
            group.signatures.push_back(
                Signature::parse(p.signatureBody(h), SignatureMode::Payload));
            while (p.peekTag() == PacketTag::Signature) {
                group.signatures.push_back(
                    Signature::parse(p.signatureBody(p.header()), SignatureMode::Payload));
            }
            return Object(std::move(group));
        }
        case PacketTag::OnePassSignature: {
            // Read whole and dropped, whatever the version (3, or 6 with its salt and
            // fingerprint, RFC 9580 §5.4).
            OnePassSignatureGroup group;
            p.skip(h);
            group.count = 1;
            while (p.peekTag() == PacketTag::OnePassSignature) {
                p.skip(p.header());
                ++group.count;
            }
            return Object(group);
        }
        case PacketTag::SecretKey:
            return Object(readSecretRing(p, h));
        case PacketTag::PublicKey:
            return Object(readPublicRing(p, h));
        case PacketTag::CompressedData: {
            open_ = p.stream(h);
            std::array<std::uint8_t, 1> algorithm{};
            if (io::readFully(*open_, algorithm) != 1) {
                fail(FailureKind::OpenPgp, "truncated packet body");
            }
            return Object(CompressedData(fromWire<CompressionAlgorithm>(algorithm[0]),
                                         std::make_unique<SharedBody>(open_)));
        }
        case PacketTag::Marker:
            p.skip(h);
            return Object(Marker{});
        case PacketTag::LiteralData: {
            open_ = p.stream(h);
            // Format octet, file name length, file name, four-octet date: all dropped.
            std::array<std::uint8_t, 255> scratch{};
            if (io::readFully(*open_, std::span(scratch).first(2)) != 2) {
                fail(FailureKind::OpenPgp, "truncated packet body");
            }
            std::size_t skip = std::size_t{scratch[1]} + 4;
            std::size_t got = io::readFully(*open_, std::span(scratch).first(scratch[1]));
            got += io::readFully(*open_, std::span(scratch).first(4));
            if (got != skip) {
                fail(FailureKind::OpenPgp, "truncated packet body");
            }
            return Object(LiteralData{std::make_unique<SharedBody>(open_)});
        }
        case PacketTag::PublicSubkey:
            return Object(PublicSubkey{parsePublicKeyPacket(PacketTag::PublicSubkey, p.body(h))});
        default:
            if (isPrivateTag(h.tag)) {
                // Its body is never used: left unread, and passed over only if reading goes on.
                open_ = p.stream(h);
                return Object(RawPacket{h.tag});
            }
            fail(FailureKind::OpenPgp,
                 "unknown object in stream: " + std::to_string(wireOctet(h.tag)));
    }
}

}  // namespace platform::openpgp
