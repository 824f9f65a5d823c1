#include "platform/openpgp/object_reader.h"

#include "platform/failure.h"
#include "platform/openpgp/body_stream.h"
#include "platform/openpgp/decompress_stream.h"
#include "platform/openpgp/packet_header.h"
#include "platform/openpgp/packet_input.h"
#include "platform/openpgp/packets/key_packet_parser.h"
#include "platform/openpgp/packets/session_key_packets.h"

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

enum Tag : std::uint8_t {
    kPkesk = 1,
    kSignature = 2,
    kSkesk = 3,
    kOnePass = 4,
    kSecretKey = 5,
    kPublicKey = 6,
    kSecretSubkey = 7,
    kCompressed = 8,
    kEncrypted = 9,
    kMarker = 10,
    kLiteral = 11,
    kTrust = 12,
    kUserId = 13,
    kPublicSubkey = 14,
    kUserAttribute = 17,
    kEncryptedProtected = 18,
    kGnuPrivate = 61,
};

// Reads the packets of one object.
class Packets {
  public:
    explicit Packets(const std::shared_ptr<PacketInput>& in) : in_(in) {}

    int peekTag() { return packetTagOf(in_->peek()); }

    PacketHeader header() {
        std::optional<PacketHeader> h = readPacketHeader(*in_);
        if (!h) {
            fail(FailureKind::OpenPgp, "premature end of packet header");
        }
        return *h;
    }

    std::vector<std::uint8_t> body(const PacketHeader& h) {
        BodyStream b(in_, h);
        return readBody(b);
    }

    crypto::SecretBytes secretBody(const PacketHeader& h) {
        BodyStream b(in_, h);
        return readSecretBody(b);
    }

    void skip(const PacketHeader& h) {
        BodyStream b(in_, h);
        b.skipRest();
    }

    void skipAll(int tag) {
        while (peekTag() == tag) {
            skip(header());
        }
    }

    void optionalTrust() {
        if (peekTag() == kTrust) {
            skip(header());
        }
    }

    // Key signatures, each with an optional trust packet.
    void keySignatures() {
        while (peekTag() == kSignature) {
            Signature::parse(body(header()), SignatureMode::Keyring);
            optionalTrust();
        }
    }

    void userIds() {
        while (peekTag() == kUserId || peekTag() == kUserAttribute) {
            skip(header());
            optionalTrust();
            keySignatures();
        }
    }

    std::shared_ptr<BodyStream> stream(const PacketHeader& h) {
        return std::make_shared<BodyStream>(in_, h);
    }

  private:
    const std::shared_ptr<PacketInput>& in_;
};

SecretKeyRing readSecretRing(Packets& p, const PacketHeader& first) {
    std::vector<SecretKeyPacket> keys;
    std::vector<PublicKeyPacket> publicSubkeys;
    keys.push_back(parseSecretKeyPacket(PacketTag::SecretKey, p.secretBody(first).view()));
    p.skipAll(kGnuPrivate);
    p.optionalTrust();
    p.keySignatures();
    p.userIds();
    for (;;) {
        int tag = p.peekTag();
        if (tag == kSecretSubkey) {
            keys.push_back(
                parseSecretKeyPacket(PacketTag::SecretSubkey, p.secretBody(p.header()).view()));
            p.skipAll(kGnuPrivate);
        } else if (tag == kPublicSubkey) {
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
    while (p.peekTag() == kPublicSubkey) {
        keys.push_back(parsePublicKeyPacket(PacketTag::PublicSubkey, p.body(p.header())));
        p.optionalTrust();
        p.keySignatures();
    }
    return PublicKeyRing(std::move(keys));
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

PublicSubkey& Object::publicSubkey() {
    return expect<openpgp::PublicSubkey>(value_, ObjectKind::PublicSubkey, kind());
}

RawPacket& Object::rawPacket() {
    return expect<openpgp::RawPacket>(value_, ObjectKind::RawPacket, kind());
}

ObjectReader::ObjectReader(std::unique_ptr<io::InputStream> source)
    : in_(std::make_shared<PacketInput>(std::move(source))) {}

ObjectReader::ObjectReader(io::InputStream& source) : in_(std::make_shared<PacketInput>(source)) {}

ObjectReader::~ObjectReader() = default;

std::optional<Object> ObjectReader::next() {
    if (open_) {
        open_->skipRest();
        open_.reset();
    }
    std::optional<PacketHeader> first = readPacketHeader(*in_);
    if (!first) {
        return std::nullopt;
    }
    Packets p(in_);
    const PacketHeader& h = *first;
    switch (h.tag) {
        case kPkesk:
        case kSkesk: {
            EncryptedDataList list;
            PacketHeader cur = h;
            for (;;) {
                if (cur.tag == kPkesk) {
                    list.entries.emplace_back(parsePublicKeyEntry(p.body(cur)));
                } else if (cur.tag == kSkesk) {
                    list.entries.emplace_back(parseSymmetricKeyEntry(p.body(cur)));
                } else if (cur.tag == kEncrypted || cur.tag == kEncryptedProtected) {
                    break;
                } else {
                    fail(FailureKind::OpenPgp,
                         "unknown packet type encountered: " + std::to_string(cur.tag));
                }
                std::optional<PacketHeader> nextHeader = readPacketHeader(*in_);
                if (!nextHeader) {
                    fail(FailureKind::OpenPgp,
                         "end of data where an encrypted data packet was expected");
                }
                cur = *nextHeader;
            }
            open_ = p.stream(cur);
            list.data.tag = cur.tag;
            list.data.body = std::make_unique<SharedBody>(open_);
            return Object(std::move(list));
        }
        case kSignature: {
            SignatureGroup group;
            group.signatures.push_back(Signature::parse(p.body(h), SignatureMode::Payload));
            while (p.peekTag() == kSignature) {
                group.signatures.push_back(
                    Signature::parse(p.body(p.header()), SignatureMode::Payload));
            }
            return Object(std::move(group));
        }
        case kOnePass: {
            OnePassSignatureGroup group;
            p.skip(h);
            group.count = 1;
            while (p.peekTag() == kOnePass) {
                p.skip(p.header());
                ++group.count;
            }
            return Object(group);
        }
        case kSecretKey:
            return Object(readSecretRing(p, h));
        case kPublicKey:
            return Object(readPublicRing(p, h));
        case kCompressed: {
            open_ = p.stream(h);
            std::array<std::uint8_t, 1> algorithm{};
            if (io::readFully(*open_, algorithm) != 1) {
                fail(FailureKind::OpenPgp, "truncated packet body");
            }
            return Object(CompressedData(algorithm[0], std::make_unique<SharedBody>(open_)));
        }
        case kMarker:
            p.skip(h);
            return Object(Marker{});
        case kLiteral: {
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
        case kPublicSubkey:
            return Object(PublicSubkey{parsePublicKeyPacket(PacketTag::PublicSubkey, p.body(h))});
        default:
            if (h.tag >= 60) {
                return Object(RawPacket{h.tag, p.body(h)});
            }
            fail(FailureKind::OpenPgp, "unknown object in stream: " + std::to_string(h.tag));
    }
}

}  // namespace platform::openpgp
