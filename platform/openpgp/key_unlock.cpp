#include "platform/openpgp/key_unlock.h"

#include "platform/core/failure.h"
#include "platform/crypto/cipher.h"
#include "platform/crypto/hash.h"
#include "platform/openpgp/body_cursor.h"
#include "platform/openpgp/ecdh_private_key.h"
#include "platform/openpgp/private_key_impl.h"
#include "platform/openpgp/public_key_algorithms.h"
#include "platform/openpgp/s2k.h"

#include <algorithm>
#include <optional>
#include <string>

namespace platform::openpgp {

namespace {

// The key length a protection cipher ID calls for. IDEA and SAFER have one, though no cipher
// here runs them.
std::size_t protectionKeyLength(SymmetricAlgorithm algorithm) {
    switch (algorithm) {
        case SymmetricAlgorithm::Idea:
        case SymmetricAlgorithm::Cast5:
        case SymmetricAlgorithm::Blowfish:
        case SymmetricAlgorithm::Safer:
        case SymmetricAlgorithm::Aes128:
            return 16;
        case SymmetricAlgorithm::TripleDes:
        case SymmetricAlgorithm::Aes192:
            return 24;
        case SymmetricAlgorithm::Des:
            return 8;
        case SymmetricAlgorithm::Aes256:
        case SymmetricAlgorithm::Twofish:
            return 32;
        default:
            return 0;
    }
}

[[noreturn]] void failDecrypting() {
    fail(FailureKind::OpenPgp, "Exception decrypting key");
}

[[noreturn]] void failConstructing() {
    fail(FailureKind::OpenPgp, "Exception constructing key");
}

std::string hex(unsigned value) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    do {
        text.insert(text.begin(), kDigits[value & 15]);
        value >>= 4;
    } while (value != 0);
    return text;
}

std::uint16_t sum16(std::span<const std::uint8_t> data) {
    unsigned sum = 0;
    for (std::uint8_t octet : data) {
        sum += octet;
    }
    return static_cast<std::uint16_t>(sum);
}

// The private values, read one after another from the unlocked material; a value the material
// does not hold fails the construction of the key.
class ValueReader {
  public:
    explicit ValueReader(std::span<const std::uint8_t> data) : values_(data) {}

    crypto::SecretBytes nextMpi() {
        return take([this] { return values_.mpiMagnitude(); });
    }

    // A fixed-length value (the native keys of RFC 9580 §5.5.5.7 to §5.5.5.10).
    crypto::SecretBytes nextOctets(std::size_t length) {
        return take([this, length] { return values_.bytes(length); });
    }

  private:
    template <class Read>
    crypto::SecretBytes take(Read read) {
        try {
            return crypto::SecretBytes(read());
        } catch (const Failure& cause) {
            throw Failure(FailureKind::OpenPgp, "Exception constructing key", cause);
        }
    }

    BodyCursor values_;
};

void checkV4Integrity(const crypto::SecretBytes& plain, bool sha1Check) {
    std::size_t n = sha1Check ? 20 : 2;
    if (plain.size() < n) {
        failDecrypting();
    }
    std::span<const std::uint8_t> body = plain.view().first(plain.size() - n);
    std::span<const std::uint8_t> stored = plain.view().last(n);
    std::array<std::uint8_t, 20> computed{};
    if (sha1Check) {
        // Through a hash context that libgcrypt wipes on release: the one-shot sha1() leaves
        // the last block of the private values in an unwiped context on the stack.
        crypto::Hasher hasher(crypto::HashAlgorithm::Sha1, crypto::Hasher::Memory::Secure);
        hasher.update(body);
        std::span<const std::uint8_t> digest = hasher.digest();
        std::copy(digest.begin(), digest.end(), computed.begin());
    } else {
        std::uint16_t sum = sum16(body);
        computed[0] = static_cast<std::uint8_t>(sum >> 8);
        computed[1] = static_cast<std::uint8_t>(sum);
    }
    for (std::size_t i = 0; i < n; ++i) {
        if (computed[i] != stored[i]) {
            fail(FailureKind::OpenPgp,
                 "checksum mismatch at " + std::to_string(i) + " of " + std::to_string(n));
        }
    }
}

// Versions 2 and 3 encrypt only the MPI magnitudes, each starting on a fresh CFB block; the bit
// counts and the final checksum stay in the clear.
void decryptV3(crypto::CfbCipher& cipher, crypto::SecretBytes& plain) {
    if (plain.size() < 2) {
        failDecrypting();
    }
    std::span<std::uint8_t> values = plain.span().first(plain.size() - 2);
    BodyCursor layout(values);
    while (!layout.atEnd()) {
        std::size_t start = layout.position() + 2;
        std::size_t length = 0;
        try {
            length = layout.mpiMagnitude().size();
        } catch (const Failure&) {
            failDecrypting();
        }
        cipher.sync();
        cipher.decrypt(values.subspan(start, length));
    }
    unsigned stored = (unsigned{plain[plain.size() - 2]} << 8) | plain[plain.size() - 1];
    unsigned computed = sum16(values);
    if (stored != computed) {
        fail(FailureKind::OpenPgp,
             "checksum mismatch: passphrase wrong, expected " + hex(stored) + " found " +
                 hex(computed));
    }
}

crypto::SecretBytes decryptMaterial(const SecretKeyPacket& key,
                                    std::span<const std::uint8_t> passphrase) {
    bool withSpecifier = withS2kSpecifier(key.s2kUsage);
    SymmetricAlgorithm cipherId =
        withSpecifier ? key.symmetricAlgorithm : fromWire<SymmetricAlgorithm>(key.s2kUsage);
    std::size_t keyLength = protectionKeyLength(cipherId);
    if (keyLength == 0) {
        fail(FailureKind::OpenPgp,
             "unknown symmetric algorithm: " + std::to_string(wireOctet(cipherId)));
    }
    S2kSpecifier implied;  // a bare cipher octet: simple S2K over MD5 (§3.7.2.1)
    implied.hashAlgorithm = HashAlgorithm::Md5;
    if (withSpecifier && !key.s2k) {
        failDecrypting();
    }
    crypto::SecretBytes derived =
        deriveKey(withSpecifier ? *key.s2k : implied, passphrase, keyLength);
    // IDEA protects no key here: the session ciphers take it, key protection keeps refusing it.
    if (cipherId == SymmetricAlgorithm::Idea || crypto::cipherBlockSize(cipherId) == 0) {
        fail(FailureKind::OpenPgp, "cannot recognise cipher");
    }
    bool v4 = key.version >= 4;
    std::optional<crypto::CfbCipher> cipher;
    try {
        cipher.emplace(cipherId, derived.view(), !v4);
        cipher->setIv(key.iv);
    } catch (const Failure& cause) {
        throw Failure(FailureKind::OpenPgp, "Exception decrypting key", cause);
    }
    crypto::SecretBytes plain(key.secretMaterial.view());
    if (v4) {
        cipher->decrypt(plain.span());
        checkV4Integrity(plain, key.s2kUsage == wireOctet(S2kUsage::Cfb));
    } else {
        decryptV3(*cipher, plain);
    }
    return plain;
}

std::unique_ptr<PrivateKey> rsaKey(const SecretKeyPacket& key, ValueReader& values) {
    const std::vector<Mpi>& pub = key.publicMpis;
    if (pub.size() < 2) {
        failConstructing();
    }
    crypto::SecretBytes d = values.nextMpi();
    crypto::SecretBytes p = values.nextMpi();
    crypto::SecretBytes q = values.nextMpi();
    crypto::SecretBytes u = values.nextMpi();
    try {
        return makeRsaKey(key.algorithm, pub[0], pub[1], d, p, q, u);
    } catch (const Failure& cause) {
        throw Failure(FailureKind::OpenPgp, "Exception constructing key", cause);
    }
}

std::unique_ptr<PrivateKey> elgamalKey(const SecretKeyPacket& key, ValueReader& values) {
    const std::vector<Mpi>& pub = key.publicMpis;
    if (pub.size() < 3) {
        failConstructing();
    }
    crypto::SecretBytes x = values.nextMpi();
    try {
        return makeElgamalKey(key.algorithm, pub[0], pub[1], pub[2], x);
    } catch (const Failure& cause) {
        throw Failure(FailureKind::OpenPgp, "Exception constructing key", cause);
    }
}

// The private values of the key's algorithm (RFC 9580 §5.5.5).
std::unique_ptr<PrivateKey> privateKey(const SecretKeyPacket& key,
                                       const crypto::SecretBytes& plain) {
    const PublicKeyAlgorithmTraits* traits = traitsOf(key.algorithm);
    if (traits == nullptr) {
        fail(FailureKind::OpenPgp, "unknown public key algorithm encountered");
    }
    ValueReader values(plain.view());
    bool opensSessionKeys = traits->sessionKeyFields != SessionKeyFields::None;
    switch (traits->keyFields) {
        case KeyFields::Rsa:
            return rsaKey(key, values);
        case KeyFields::Elgamal:
            return elgamalKey(key, values);
        case KeyFields::Ecdh:
            return makeEcdhKey(key, values.nextMpi());
        case KeyFields::Native: {
            crypto::SecretBytes secret = values.nextOctets(traits->nativeLength);
            if (opensSessionKeys) {
                return makeNativeEcdhKey(key, std::move(secret));
            }
            return makeSigningKey(key.algorithm);
        }
        case KeyFields::Dsa:
        case KeyFields::Curve:
            values.nextMpi();
            return makeSigningKey(key.algorithm);
    }
    fail(FailureKind::OpenPgp, "unknown public key algorithm encountered");
}

}  // namespace

Unlocker::Unlocker(std::string_view passphrase)
    : passphrase_(
          std::span(reinterpret_cast<const std::uint8_t*>(passphrase.data()), passphrase.size())) {}

std::unique_ptr<PrivateKey> Unlocker::unlock(const SecretKeyPacket& key) const {
    if (key.unusable) {
        fail(FailureKind::OpenPgp, *key.unusable);
    }
    // A stub carries no secret part at all, whatever its specifier says.
    if (key.secretMaterial.empty()) {
        return nullptr;
    }
    crypto::SecretBytes plain = key.s2kUsage == wireOctet(S2kUsage::Unprotected)
                                    ? key.secretMaterial
                                    : decryptMaterial(key, passphrase_.view());
    // Unprotected material keeps its checksum unchecked; reading stops after the last value.
    return privateKey(key, plain);
}

}  // namespace platform::openpgp
