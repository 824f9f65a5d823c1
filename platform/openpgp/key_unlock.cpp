#include "platform/openpgp/key_unlock.h"

#include "platform/crypto/cipher.h"
#include "platform/crypto/hash.h"
#include "platform/failure.h"
#include "platform/openpgp/private_key_impl.h"
#include "platform/openpgp/s2k.h"

#include <algorithm>
#include <optional>
#include <string>

namespace platform::openpgp {

namespace {

// The key length a protection cipher ID calls for. IDEA (1) and SAFER (5) have one, though
// no cipher here runs them.
std::size_t protectionKeyLength(std::uint8_t algorithm) {
    switch (algorithm) {
        case 1:
        case 3:
        case 4:
        case 5:
        case 7:
            return 16;
        case 2:
        case 8:
            return 24;
        case 6:
            return 8;
        case 9:
        case 10:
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

// The octet length of the MPI at `pos` (after its two-octet bit count), if the data holds it.
std::optional<std::size_t> mpiLength(std::span<const std::uint8_t> data, std::size_t pos) {
    if (pos > data.size() || data.size() - pos < 2) {
        return std::nullopt;
    }
    std::size_t bits = (std::size_t{data[pos]} << 8) | data[pos + 1];
    std::size_t length = (bits + 7) / 8;
    if (data.size() - pos - 2 < length) {
        return std::nullopt;
    }
    return length;
}

// Reads the private values one MPI after another from the unlocked material.
class ValueReader {
  public:
    explicit ValueReader(std::span<const std::uint8_t> data) : data_(data) {}

    crypto::SecretBytes next() {
        std::optional<std::size_t> length = mpiLength(data_, pos_);
        if (!length) {
            failConstructing();
        }
        crypto::SecretBytes value(data_.subspan(pos_ + 2, *length));
        pos_ += 2 + *length;
        return value;
    }

  private:
    std::span<const std::uint8_t> data_;
    std::size_t pos_ = 0;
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
    std::size_t pos = 0;
    while (pos < values.size()) {
        std::optional<std::size_t> length = mpiLength(values, pos);
        if (!length) {
            failDecrypting();
        }
        cipher.sync();
        cipher.decrypt(values.subspan(pos + 2, *length));
        pos += 2 + *length;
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
    bool withSpecifier = key.s2kUsage == 254 || key.s2kUsage == 255;
    std::uint8_t cipherId = withSpecifier ? key.symmetricAlgorithm : key.s2kUsage;
    std::size_t keyLength = protectionKeyLength(cipherId);
    if (keyLength == 0) {
        fail(FailureKind::OpenPgp, "unknown symmetric algorithm: " + std::to_string(cipherId));
    }
    S2kSpecifier implied;  // a bare cipher octet: simple S2K over MD5 (§3.7.2.1)
    implied.hashAlgorithm = static_cast<std::uint8_t>(crypto::HashAlgorithm::Md5);
    if (withSpecifier && !key.s2k) {
        failDecrypting();
    }
    crypto::SecretBytes derived =
        deriveKey(withSpecifier ? *key.s2k : implied, passphrase, keyLength);
    if (crypto::cipherBlockSize(cipherId) == 0) {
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
        checkV4Integrity(plain, key.s2kUsage == 254);
    } else {
        decryptV3(*cipher, plain);
    }
    return plain;
}

}  // namespace

Unlocker::Unlocker(std::string_view passphrase)
    : passphrase_(
          std::span(reinterpret_cast<const std::uint8_t*>(passphrase.data()), passphrase.size())) {}

std::unique_ptr<PrivateKey> Unlocker::unlock(const SecretKeyPacket& key) const {
    // A stub carries no secret part at all, whatever its specifier says.
    if (key.secretMaterial.empty()) {
        return nullptr;
    }
    crypto::SecretBytes plain =
        key.s2kUsage == 0 ? key.secretMaterial : decryptMaterial(key, passphrase_.view());

    // Unprotected material keeps its checksum unchecked; reading stops after the last value.
    ValueReader values(plain.view());
    const std::vector<Mpi>& pub = key.publicMpis;
    switch (key.algorithm) {
        case 1:
        case 2:
        case 3: {
            if (pub.size() < 2) {
                failConstructing();
            }
            crypto::SecretBytes d = values.next();
            crypto::SecretBytes p = values.next();
            crypto::SecretBytes q = values.next();
            crypto::SecretBytes u = values.next();
            try {
                return makeRsaKey(key.algorithm, pub[0], pub[1], d, p, q, u);
            } catch (const Failure& cause) {
                throw Failure(FailureKind::OpenPgp, "Exception constructing key", cause);
            }
        }
        case 16:
        case 20: {
            if (pub.size() < 3) {
                failConstructing();
            }
            crypto::SecretBytes x = values.next();
            try {
                return makeElgamalKey(key.algorithm, pub[0], pub[1], pub[2], x);
            } catch (const Failure& cause) {
                throw Failure(FailureKind::OpenPgp, "Exception constructing key", cause);
            }
        }
        case 17:
            return makeDsaKey(values.next());
        default:
            fail(FailureKind::OpenPgp, "unknown public key algorithm encountered");
    }
}

}  // namespace platform::openpgp
