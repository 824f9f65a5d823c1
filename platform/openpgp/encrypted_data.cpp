#include "platform/openpgp/encrypted_data.h"

#include "platform/core/failure.h"
#include "platform/crypto/aead_cipher.h"
#include "platform/crypto/cipher.h"
#include "platform/crypto/hkdf.h"
#include "platform/openpgp/aead_stream.h"
#include "platform/openpgp/cfb_stream.h"
#include "platform/openpgp/integrity_stream.h"

#include <array>
#include <string>

namespace platform::openpgp {

namespace {

class PlainData final : public DecryptedData {
  public:
    PlainData(std::unique_ptr<io::InputStream> stream, bool integrityProtected)
        : stream_(std::move(stream)), integrityProtected_(integrityProtected) {}

    io::InputStream& stream() override { return *stream_; }

    bool integrityProtected() const override { return integrityProtected_; }

    void verify() override {}

  private:
    std::unique_ptr<io::InputStream> stream_;
    bool integrityProtected_;
};

class MdcData final : public DecryptedData {
  public:
    explicit MdcData(std::unique_ptr<IntegrityStream> stream) : stream_(std::move(stream)) {}

    io::InputStream& stream() override { return *stream_; }

    bool integrityProtected() const override { return true; }

    bool readsInBlocks() const override { return true; }

    void verify() override { stream_->verify(); }

  private:
    std::unique_ptr<IntegrityStream> stream_;
};

class AuthenticatedData final : public DecryptedData {
  public:
    explicit AuthenticatedData(std::unique_ptr<AeadStream> stream) : stream_(std::move(stream)) {}

    io::InputStream& stream() override { return *stream_; }

    bool integrityProtected() const override { return true; }

    bool readsInBlocks() const override { return true; }

    void verify() override { stream_->verify(); }

  private:
    std::unique_ptr<AeadStream> stream_;
};

[[noreturn]] void failStarting(const Failure& cause) {
    throw Failure(FailureKind::OpenPgp, "Exception starting decryption", cause);
}

[[noreturn]] void failStarting(const char* cause) {
    failStarting(Failure(FailureKind::OpenPgp, cause));
}

// The first `length` octets of the body: the fixed fields before the encrypted octets. An
// opening attempt that fails (pass 2 tries key after key on the same data) leaves them in
// data.head, so that the next attempt reads the same fields. Empty when the body ends first.
std::span<const std::uint8_t> head(EncryptedData& data, std::size_t length) {
    if (data.head.size() < length) {
        std::size_t had = data.head.size();
        data.head.resize(length);
        std::span<std::uint8_t> more = std::span(data.head).subspan(had);
        std::size_t got = io::readFully(*data.body, more);
        data.head.resize(had + got);
        if (got != more.size()) {
            return {};
        }
    }
    return std::span<const std::uint8_t>(data.head).first(length);
}

SymmetricAlgorithm cipherNamedBy(const SessionKey& session) {
    if (!session.algorithm) {
        fail(FailureKind::OpenPgp, "session key without cipher for encrypted data that names none");
    }
    return *session.algorithm;
}

std::unique_ptr<crypto::CfbCipher> cfbCipher(SymmetricAlgorithm algorithm,
                                             std::span<const std::uint8_t> key,
                                             bool resync) {
    // Algorithm 0 ("plaintext", RFC 9580 §9.3) has no block size either: data that names it
    // would be neither encrypted nor checked, and is refused like an unknown cipher.
    if (crypto::cipherBlockSize(algorithm) == 0) {
        fail(FailureKind::OpenPgp, "cannot recognise cipher");
    }
    try {
        // The key is taken at the length it came with; the cipher's key schedule judges it.
        return std::make_unique<crypto::CfbCipher>(algorithm, key, resync);
    } catch (const Failure& cause) {
        failStarting(cause);
    }
}

// Tag 9: OpenPGP CFB with its resynchronisation (RFC 4880 §13.9).
std::unique_ptr<DecryptedData> openUnprotected(const SessionKey& session, EncryptedData& data) {
    SymmetricAlgorithm algorithm = cipherNamedBy(session);
    auto cipher = cfbCipher(algorithm, session.key.view(), true);
    std::size_t prefixLength = cipher->blockSize() + 2;
    auto cfb = std::make_unique<CfbStream>(std::move(data.body), std::move(cipher), true);
    // The repeated prefix octets are deliberately not compared: a quick check would be a
    // decryption oracle.
    crypto::SecretBytes prefix(prefixLength);
    if (io::readFully(*cfb, prefix.span()) != prefixLength) {
        failStarting("encrypted data shorter than its prefix");
    }
    return std::make_unique<PlainData>(std::move(cfb), false);
}

// Tag 18 version 1: plain CFB under a zero IV, then the MDC (RFC 9580 §5.13.1).
std::unique_ptr<DecryptedData> openWithMdc(const SessionKey& session, EncryptedData& data) {
    SymmetricAlgorithm algorithm = cipherNamedBy(session);
    auto cipher = cfbCipher(algorithm, session.key.view(), false);
    std::size_t prefixLength = cipher->blockSize() + 2;
    auto cfb = std::make_unique<CfbStream>(std::move(data.body), std::move(cipher), false);
    std::unique_ptr<IntegrityStream> stream = IntegrityStream::open(std::move(cfb), prefixLength);
    if (!stream) {
        failStarting(
            "integrity protected data shorter than its prefix and modification detection code");
    }
    return std::make_unique<MdcData>(std::move(stream));
}

constexpr std::size_t kSaltSize = 32;
constexpr std::uint8_t kLargestSeipdChunkOctet = 16;       // RFC 9580 §5.13.2: 4 MiB
constexpr std::uint8_t kLargestAeadPacketChunkOctet = 21;  // 128 MiB, as older RNP wrote

struct AeadFields {
    SymmetricAlgorithm cipher;
    AeadAlgorithm mode;
    std::uint8_t chunkOctet;
};

// The cipher, AEAD algorithm and chunk size octets behind the version octet.
AeadFields readAeadFields(EncryptedData& data, std::uint8_t largestChunkOctet) {
    std::span<const std::uint8_t> fixed = head(data, 4);
    if (fixed.empty()) {
        failStarting("AEAD encrypted data shorter than its fixed fields");
    }
    AeadFields f{
        fromWire<SymmetricAlgorithm>(fixed[1]), fromWire<AeadAlgorithm>(fixed[2]), fixed[3]};
    if (crypto::cipherBlockSize(f.cipher) == 0) {
        fail(FailureKind::OpenPgp, "cannot recognise cipher");
    }
    // RFC 9580 §5.13.3 to §5.13.5: the AEAD modes take 16-octet block ciphers only.
    if (crypto::cipherBlockSize(f.cipher) != crypto::AeadCipher::kBlockSize) {
        fail(FailureKind::OpenPgp, "unsupported AEAD cipher: " + std::to_string(fixed[1]));
    }
    if (crypto::AeadCipher::nonceSize(f.mode) == 0) {
        fail(FailureKind::OpenPgp, "unsupported AEAD algorithm: " + std::to_string(fixed[2]));
    }
    if (f.chunkOctet > largestChunkOctet) {
        // A chunk is held until its tag is checked, so its size bounds memory.
        fail(FailureKind::OpenPgp, "unsupported AEAD chunk size: " + std::to_string(fixed[3]));
    }
    return f;
}

std::array<std::uint8_t, AeadStream::kHeaderSize> aeadHeader(PacketTag tag,
                                                             std::uint8_t version,
                                                             const AeadFields& f) {
    // The packet tag in new format (bits 7 and 6 set) begins the associated data.
    return {
        newFormatHeaderOctet(tag), version, wireOctet(f.cipher), wireOctet(f.mode), f.chunkOctet};
}

std::unique_ptr<crypto::AeadCipher> aeadCipher(const AeadFields& f,
                                               std::span<const std::uint8_t> key) {
    try {
        return std::make_unique<crypto::AeadCipher>(f.cipher, f.mode, key);
    } catch (const Failure& cause) {
        failStarting(cause);
    }
}

std::size_t chunkSize(const AeadFields& f) {
    return std::size_t{1} << (f.chunkOctet + 6);
}

// Tag 18 version 2 (RFC 9580 §5.13.2): message key and IV by HKDF-SHA256 from the session key,
// the salt and the header octets. The packet names its cipher; the one a version 3 entry
// names is not consulted.
std::unique_ptr<DecryptedData> openSeipdV2(const SessionKey& session, EncryptedData& data) {
    AeadFields f = readAeadFields(data, kLargestSeipdChunkOctet);
    std::span<const std::uint8_t> fixed = head(data, 4 + kSaltSize);
    if (fixed.empty()) {
        failStarting("SEIPD data shorter than its salt");
    }
    std::span<const std::uint8_t> salt = fixed.subspan(4);
    auto header = aeadHeader(PacketTag::SymmetricallyEncryptedIntegrityProtectedData, 2, f);
    std::size_t keySize = crypto::cipherKeySize(f.cipher);
    std::size_t ivSize = crypto::AeadCipher::nonceSize(f.mode) - 8;
    crypto::SecretBytes derived = crypto::hkdf(
        crypto::HashAlgorithm::Sha256, session.key.view(), salt, header, keySize + ivSize);
    auto cipher = aeadCipher(f, derived.view().first(keySize));
    std::span<const std::uint8_t> iv = derived.view().subspan(keySize);
    auto stream = std::make_unique<AeadStream>(std::move(data.body),
                                               std::move(cipher),
                                               AeadStream::Layout::SeipdV2,
                                               header,
                                               std::vector<std::uint8_t>(iv.begin(), iv.end()),
                                               chunkSize(f));
    return std::make_unique<AuthenticatedData>(std::move(stream));
}

// Tag 20 version 1: the session key keys the cipher directly; the IV follows the fields.
std::unique_ptr<DecryptedData> openAeadPacket(const SessionKey& session, EncryptedData& data) {
    cipherNamedBy(session);
    AeadFields f = readAeadFields(data, kLargestAeadPacketChunkOctet);
    // GnuPG and RNP write OCB and EAX here; GCM came with SEIPD version 2 only.
    if (f.mode == AeadAlgorithm::Gcm) {
        fail(FailureKind::OpenPgp,
             "unsupported AEAD algorithm: " + std::to_string(wireOctet(f.mode)));
    }
    std::span<const std::uint8_t> fixed = head(data, 4 + crypto::AeadCipher::nonceSize(f.mode));
    if (fixed.empty()) {
        failStarting("AEAD encrypted data shorter than its initialisation vector");
    }
    std::vector<std::uint8_t> iv(fixed.begin() + 4, fixed.end());
    auto header = aeadHeader(PacketTag::AeadEncryptedData, 1, f);
    auto cipher = aeadCipher(f, session.key.view());
    auto stream = std::make_unique<AeadStream>(std::move(data.body),
                                               std::move(cipher),
                                               AeadStream::Layout::AeadPacket,
                                               header,
                                               std::move(iv),
                                               chunkSize(f));
    return std::make_unique<AuthenticatedData>(std::move(stream));
}

[[noreturn]] void failVersion(std::uint8_t version) {
    fail(FailureKind::OpenPgp, "unsupported encrypted data version: " + std::to_string(version));
}

std::uint8_t readVersion(EncryptedData& data) {
    std::span<const std::uint8_t> version = head(data, 1);
    if (version.empty()) {
        failStarting("encrypted data without version");
    }
    return version[0];
}

}  // namespace

std::unique_ptr<DecryptedData> openEncryptedData(const SessionKey& session, EncryptedData& data) {
    // Only a successful opening takes the body; a failed one leaves it for the next key.
    if (!data.body) {
        fail(FailureKind::OpenPgp, "encrypted data opened twice");
    }
    switch (data.tag) {
        case PacketTag::SymmetricallyEncryptedIntegrityProtectedData: {
            std::uint8_t version = readVersion(data);
            if (version == 1) {
                return openWithMdc(session, data);
            }
            if (version == 2) {
                return openSeipdV2(session, data);
            }
            failVersion(version);
        }
        case PacketTag::AeadEncryptedData: {
            std::uint8_t version = readVersion(data);
            if (version != 1) {
                failVersion(version);
            }
            return openAeadPacket(session, data);
        }
        default:
            return openUnprotected(session, data);
    }
}

}  // namespace platform::openpgp
