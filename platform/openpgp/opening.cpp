#include "platform/openpgp/opening.h"

#include "platform/crypto/cipher.h"
#include "platform/failure.h"
#include "platform/openpgp/cfb_stream.h"
#include "platform/openpgp/integrity_stream.h"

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

class ProtectedData final : public DecryptedData {
  public:
    explicit ProtectedData(std::unique_ptr<IntegrityStream> stream) : stream_(std::move(stream)) {}

    io::InputStream& stream() override { return *stream_; }

    bool integrityProtected() const override { return true; }

    void verify() override { stream_->verify(); }

  private:
    std::unique_ptr<IntegrityStream> stream_;
};

[[noreturn]] void failStarting(const Failure& cause) {
    throw Failure(FailureKind::OpenPgp, "Exception starting decryption", cause);
}

// Tag 18 opens with its version octet, which is read and not checked; false when the body is
// empty.
bool skipVersion(io::InputStream& body) {
    std::uint8_t version = 0;
    return io::readFully(body, {&version, 1}) == 1;
}

}  // namespace

std::unique_ptr<DecryptedData> openEntry(const PublicKeyEntry& entry,
                                         const PrivateKey& key,
                                         EncryptedData& data) {
    return openEncryptedData(recoverSessionKey(entry, key), data);
}

std::unique_ptr<DecryptedData> openEncryptedData(const SessionKey& session, EncryptedData& data) {
    if (!session.algorithm) {
        // RFC 9580 §5.1: a version 6 entry goes with version 2 SEIPD data only.
        fail(FailureKind::OpenPgp, "version 6 session key for version 1 encrypted data");
    }
    std::uint8_t algorithm = wireOctet(*session.algorithm);
    bool tag18 = data.tag == 18;

    if (algorithm == 0) {
        // No cipher: the body is the payload as it stands. Tag 18 without a cipher has no MDC to
        // check, so it is not reported as protected.
        if (tag18) {
            skipVersion(*data.body);
        }
        return std::make_unique<PlainData>(std::move(data.body), false);
    }
    std::size_t blockSize = crypto::cipherBlockSize(algorithm);
    if (blockSize == 0) {
        fail(FailureKind::OpenPgp, "cannot recognise cipher");
    }
    std::unique_ptr<crypto::CfbCipher> cipher;
    try {
        // The key is taken at the length it came with; the cipher's key schedule judges it.
        cipher = std::make_unique<crypto::CfbCipher>(algorithm, session.key.view(), !tag18);
    } catch (const Failure& cause) {
        failStarting(cause);
    }
    std::size_t prefixLength = blockSize + 2;

    if (tag18) {
        if (!skipVersion(*data.body)) {
            failStarting(Failure(FailureKind::OpenPgp, "integrity protected data without version"));
        }
        auto cfb = std::make_unique<CfbStream>(std::move(data.body), std::move(cipher), false);
        std::unique_ptr<IntegrityStream> stream =
            IntegrityStream::open(std::move(cfb), prefixLength);
        if (!stream) {
            failStarting(Failure(FailureKind::OpenPgp,
                                 "integrity protected data shorter than its prefix and "
                                 "modification detection code"));
        }
        return std::make_unique<ProtectedData>(std::move(stream));
    }

    auto cfb = std::make_unique<CfbStream>(std::move(data.body), std::move(cipher), true);
    // The repeated prefix octets are deliberately not compared: a quick check would be a
    // decryption oracle.
    crypto::SecretBytes prefix(prefixLength);
    if (io::readFully(*cfb, prefix.span()) != prefixLength) {
        failStarting(Failure(FailureKind::OpenPgp, "encrypted data shorter than its prefix"));
    }
    return std::make_unique<PlainData>(std::move(cfb), false);
}

}  // namespace platform::openpgp
