#include "platform/crypto/hkdf.h"

#include "platform/core/failure.h"
#include "platform/crypto/hash_algorithm.h"
#include "platform/crypto/library.h"

#include <algorithm>
#include <string>

#include <gcrypt.h>

namespace platform::crypto {

namespace {

// HKDF is offered over the SHA-2 hashes only: OpenPGP derives keys with SHA-256 and SHA-512
// (RFC 9580 §5.1.6, §5.1.7, §5.13.2).
bool hkdfHash(HashAlgorithm hash) {
    return hash == HashAlgorithm::Sha256 || hash == HashAlgorithm::Sha384 ||
           hash == HashAlgorithm::Sha512;
}

// One HMAC context in secure memory, rekeyed for each use.
class Hmac {
  public:
    explicit Hmac(int algorithm) : algorithm_(algorithm) {
        if (gcry_md_open(&md_, algorithm, GCRY_MD_FLAG_HMAC | GCRY_MD_FLAG_SECURE) != 0) {
            fail(FailureKind::OpenPgp, "cannot open HMAC");
        }
    }

    ~Hmac() { gcry_md_close(md_); }

    Hmac(const Hmac&) = delete;
    Hmac& operator=(const Hmac&) = delete;

    std::size_t size() const { return gcry_md_get_algo_dlen(algorithm_); }

    void start(std::span<const std::uint8_t> key) {
        gcry_md_reset(md_);
        // HMAC takes keys of any length, the empty one included; libgcrypt wants a pointer.
        static const std::uint8_t kNoKey = 0;
        if (gcry_md_setkey(md_, key.empty() ? &kNoKey : key.data(), key.size()) != 0) {
            fail(FailureKind::OpenPgp, "cannot set the HMAC key");
        }
    }

    void update(std::span<const std::uint8_t> data) {
        gcry_md_write(md_, data.data(), data.size());
    }

    std::span<const std::uint8_t> result() { return {gcry_md_read(md_, algorithm_), size()}; }

  private:
    int algorithm_;
    gcry_md_hd_t md_ = nullptr;
};

}  // namespace

SecretBytes hkdf(HashAlgorithm hash,
                 std::span<const std::uint8_t> inputKey,
                 std::span<const std::uint8_t> salt,
                 std::span<const std::uint8_t> info,
                 std::size_t length) {
    initialize();
    int algorithm = hkdfHash(hash) ? gcryHashAlgorithm(hash) : 0;
    if (algorithm == 0) {
        fail(FailureKind::OpenPgp, "unknown hash algorithm: " + std::to_string(wireOctet(hash)));
    }
    Hmac hmac(algorithm);
    std::size_t digest = hmac.size();
    if (length > 255 * digest) {
        fail(FailureKind::OpenPgp, "HKDF output too long");
    }
    // RFC 5869 §2.2: a missing salt is HashLen zero octets, which HMAC pads to the same key
    // as the empty one.
    hmac.start(salt);
    hmac.update(inputKey);
    SecretBytes prk(hmac.result());

    // §2.3: T(i) = HMAC(PRK, T(i-1) | info | i).
    SecretBytes out(length);
    std::size_t done = 0;
    for (std::uint8_t counter = 1; done < length; ++counter) {
        hmac.start(prk.view());
        if (done != 0) {
            hmac.update(out.view().subspan(done - digest, digest));
        }
        hmac.update(info);
        hmac.update({&counter, 1});
        std::span<const std::uint8_t> block = hmac.result();
        std::size_t n = std::min(digest, length - done);
        std::copy_n(block.begin(), n, out.data() + done);
        done += n;
    }
    return out;
}

}  // namespace platform::crypto
