#include "platform/openpgp/ecdh_private_key.h"

#include "platform/core/failure.h"
#include "platform/crypto/ecdh.h"
#include "platform/crypto/hash.h"
#include "platform/crypto/hkdf.h"
#include "platform/crypto/key_wrap.h"
#include "platform/openpgp/private_key_impl.h"

#include <algorithm>
#include <string>

namespace platform::openpgp {

namespace {

// An OID in its dotted form (X.690 §8.19), for a failure text.
std::string dotted(std::span<const std::uint8_t> oid) {
    if (oid.empty()) {
        return "";
    }
    // The first octet packs two arcs as 40 * first + second. The first is capped at 2 because only
    // under 2 may the second exceed 39: 43 gives 1.3, and 120 gives 2.40, not 3.0.
    std::string text = std::to_string(std::min(oid[0] / 40, 2)) + "." +
                       std::to_string(oid[0] - 40 * std::min(oid[0] / 40, 2));
    unsigned long arc = 0;
    for (std::uint8_t octet : oid.subspan(1)) {
        // Seven bits per octet, high bit set while more follow: 0x81 0x04 gives (1 << 7) | 4 =
        // 132.
        arc = (arc << 7) | (octet & 0x7Fu);
        if ((octet & 0x80) == 0) {
            text += "." + std::to_string(arc);
            arc = 0;
        }
    }
    return text;
}

// The KEK length in octets. 0 marks a cipher that is not AES; recoverSessionData turns it into a
// failure, so a key naming such a cipher can still be constructed.
std::size_t keyWrapKeyLength(SymmetricAlgorithm cipher) {
    switch (cipher) {
        case SymmetricAlgorithm::Aes128:
            return 16;
        case SymmetricAlgorithm::Aes192:
            return 24;
        case SymmetricAlgorithm::Aes256:
            return 32;
        default:
            return 0;
    }
}

// RFC 9580 §11.5: the KEK is the KDF hash cut to the key length of the key-wrap cipher, which
// is AES key wrap (RFC 3394). The one rule for the KDF parameters, applied when the key is
// made, so that key selection and the key listing (which unlocks every key) judge alike.
void requireUsableKdf(const EcdhKdf& kdf) {
    std::size_t kekLength = keyWrapKeyLength(kdf.keyWrapCipher);
    if (kekLength == 0) {
        fail(FailureKind::OpenPgp,
             "ECDH key-wrap cipher is not AES: " + std::to_string(wireOctet(kdf.keyWrapCipher)));
    }
    // Fails for a hash this filter does not have.
    crypto::Hasher hasher(kdf.hash);
    if (hasher.digestSize() < kekLength) {
        fail(FailureKind::OpenPgp,
             "ECDH KDF hash " + std::to_string(wireOctet(kdf.hash)) +
                 " too short for its key-wrap cipher " +
                 std::to_string(wireOctet(kdf.keyWrapCipher)));
    }
}

// RFC 6637 §8: the padding to a multiple of 8 octets, n octets of value n.
crypto::SecretBytes withoutPadding(const crypto::SecretBytes& padded) {
    std::size_t n = padded.empty() ? 0 : padded[padded.size() - 1];
    // The bound by padded.size() keeps the loop's index and the final subtraction from wrapping;
    // empty input gives n = 0 and fails. For example, 40 octets ending in five octets of value 5
    // leave 35.
    bool valid = n >= 1 && n <= 8 && n <= padded.size();
    for (std::size_t i = 0; valid && i < n; ++i) {
        valid = padded[padded.size() - 1 - i] == n;
    }
    if (!valid) {
        fail(FailureKind::OpenPgp, "bad session key padding");
    }
    return padded.prefix(padded.size() - n);
}

class EcdhKey final : public PrivateKey {
  public:
    EcdhKey(const PublicKeyPacket& key, Curve curve, crypto::SecretBytes secret)
        : curve_(curve)
        , secret_(std::move(secret))
        , kdf_(*key.kdf)
        , kekLength_(keyWrapKeyLength(key.kdf->keyWrapCipher)) {
        // RFC 9580 §11.5: Param = curve OID with its length, the algorithm, the KDF parameters,
        // "Anonymous Sender    " and the recipient's fingerprint.
        param_.push_back(static_cast<std::uint8_t>(key.curveOid.size()));
        param_.insert(param_.end(), key.curveOid.begin(), key.curveOid.end());
        param_.push_back(wireOctet(PublicKeyAlgorithm::Ecdh));
        // The 3 counts the octets after it: the 1, the hash and the cipher.
        param_.insert(param_.end(), {3, 1, wireOctet(kdf_.hash), wireOctet(kdf_.keyWrapCipher)});
        // The four trailing spaces bring the text to 20 octets and are hashed with it; trimming
        // them would change every derived KEK.
        static constexpr std::string_view kSender = "Anonymous Sender    ";
        param_.insert(param_.end(), kSender.begin(), kSender.end());
        param_.insert(param_.end(), key.fingerprint.begin(), key.fingerprint.end());
    }

    PublicKeyAlgorithm algorithm() const override { return PublicKeyAlgorithm::Ecdh; }

    crypto::SecretBytes recoverSessionData(const PublicKeyEntry& entry) const override {
        if (entry.algorithm != PublicKeyAlgorithm::Ecdh) {
            failKeyMismatch(PublicKeyAlgorithm::Ecdh, entry.algorithm);
        }
        if (entry.ephemeral.empty()) {
            // The entry's fields did not fit and were kept raw.
            fail(FailureKind::OpenPgp, "truncated packet body");
        }
        crypto::SecretBytes kek = keyEncryptionKey(sharedSecret(entry.ephemeral));
        return withoutPadding(crypto::aesKeyUnwrap(kek.view(), entry.wrappedKey));
    }

  private:
    crypto::SecretBytes sharedSecret(std::span<const std::uint8_t> ephemeral) const {
        // The Weierstrass curves take the scalar and the ephemeral point as stored; only the
        // legacy Curve25519 form needs the conversion below.
        if (curve_ != Curve::Curve25519Legacy) {
            return crypto::weierstrassSharedSecret(curve_, secret_.view(), ephemeral);
        }
        // The legacy form prefixes the native point with 0x40 and stores the scalar as a
        // big-endian MPI (its leading zero octets dropped).
        if (ephemeral.size() != 33 || ephemeral[0] != 0x40) {
            fail(FailureKind::OpenPgp, "malformed ephemeral point");
        }
        // A longer secret would make the reversed copy below run past the 32-octet buffer.
        if (secret_.size() > 32) {
            fail(FailureKind::OpenPgp, "Exception constructing key");
        }
        crypto::SecretBytes scalar(32);
        // Reversing puts the least significant octet first. A 31-octet secret fills indices 0 to
        // 30, so index 31, the dropped leading zero, has to be zero already in the new buffer.
        std::reverse_copy(secret_.view().begin(), secret_.view().end(), scalar.data());
        return crypto::montgomerySharedSecret(
            crypto::Montgomery::X25519, scalar.view(), ephemeral.subspan(1));
    }

    // RFC 9580 §11.5: the key's hash over 00 00 00 01, the shared x and Param, cut to the KEK.
    crypto::SecretBytes keyEncryptionKey(const crypto::SecretBytes& shared) const {
        crypto::Hasher hasher(kdf_.hash, crypto::Hasher::Memory::Secure);
        static constexpr std::uint8_t kCounter[] = {0, 0, 0, 1};
        hasher.update(kCounter);
        hasher.update(shared.view());
        hasher.update(param_);
        // requireUsableKdf made sure that the digest is as long as the KEK.
        return crypto::SecretBytes(hasher.digest().first(kekLength_));
    }

    Curve curve_;
    crypto::SecretBytes secret_;
    EcdhKdf kdf_;
    std::size_t kekLength_;
    std::vector<std::uint8_t> param_;
};

// X25519 and X448 (RFC 9580 §5.1.6, §5.1.7): the KEK is HKDF over the ephemeral key, the
// recipient's public key and the shared secret; the wrapped octets are the session key alone.
class NativeEcdhKey final : public PrivateKey {
  public:
    NativeEcdhKey(const PublicKeyPacket& key, crypto::SecretBytes secret)
        : algorithm_(key.algorithm), publicKey_(key.point), secret_(std::move(secret)) {}

    PublicKeyAlgorithm algorithm() const override { return algorithm_; }

    crypto::SecretBytes recoverSessionData(const PublicKeyEntry& entry) const override {
        if (entry.algorithm != algorithm_) {
            failKeyMismatch(algorithm_, entry.algorithm);
        }
        if (entry.ephemeral.empty()) {
            // The entry's fields did not fit and were kept raw.
            fail(FailureKind::OpenPgp, "truncated packet body");
        }
        // Any algorithm other than X25519 is handled as X448 from here on, so the key must have
        // been made for one of these two.
        bool x25519 = algorithm_ == PublicKeyAlgorithm::X25519;
        crypto::SecretBytes shared = crypto::montgomerySharedSecret(
            x25519 ? crypto::Montgomery::X25519 : crypto::Montgomery::X448,
            secret_.view(),
            entry.ephemeral);
        // The order ephemeral key, public key, shared secret is part of the derivation, and the
        // sender must have used the same one. The buffer is a SecretBytes because it ends with the
        // shared secret.
        crypto::SecretBytes input(entry.ephemeral.size() + publicKey_.size() + shared.size());
        std::copy(entry.ephemeral.begin(), entry.ephemeral.end(), input.data());
        std::copy(publicKey_.begin(), publicKey_.end(), input.data() + entry.ephemeral.size());
        std::copy(shared.view().begin(),
                  shared.view().end(),
                  input.data() + entry.ephemeral.size() + publicKey_.size());
        static constexpr std::string_view kX25519 = "OpenPGP X25519";
        static constexpr std::string_view kX448 = "OpenPGP X448";
        std::string_view info = x25519 ? kX25519 : kX448;
        // The salt is empty. X25519 goes with SHA-256 and a 16-octet KEK, X448 with SHA-512 and a
        // 32-octet one.
        crypto::SecretBytes kek =
            crypto::hkdf(x25519 ? HashAlgorithm::Sha256 : HashAlgorithm::Sha512,
                         input.view(),
                         {},
                         std::span(reinterpret_cast<const std::uint8_t*>(info.data()), info.size()),
                         x25519 ? 16 : 32);
        return crypto::aesKeyUnwrap(kek.view(), entry.wrappedKey);
    }

  private:
    PublicKeyAlgorithm algorithm_;
    std::vector<std::uint8_t> publicKey_;
    crypto::SecretBytes secret_;
};

}  // namespace

std::unique_ptr<PrivateKey> makeNativeEcdhKey(const PublicKeyPacket& key,
                                              crypto::SecretBytes secret) {
    return std::make_unique<NativeEcdhKey>(key, std::move(secret));
}

std::unique_ptr<PrivateKey> makeEcdhKey(const PublicKeyPacket& key, crypto::SecretBytes secret) {
    std::optional<Curve> curve = curveFromOid(key.curveOid);
    if (!curve || *curve == Curve::Ed25519Legacy) {
        fail(FailureKind::OpenPgp, "unknown elliptic curve: " + dotted(key.curveOid));
    }
    if (!key.kdf || key.fingerprint.empty()) {
        fail(FailureKind::OpenPgp, "Exception constructing key");
    }
    requireUsableKdf(*key.kdf);
    return std::make_unique<EcdhKey>(key, *curve, std::move(secret));
}

}  // namespace platform::openpgp
