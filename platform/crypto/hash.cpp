#include "platform/crypto/hash.h"

#include "platform/core/failure.h"
#include "platform/crypto/hash_algorithm.h"
#include "platform/crypto/library.h"

#include <cstring>
#include <string>

#include <gcrypt.h>

namespace platform::crypto {

struct Hasher::Handle {
    gcry_md_hd_t md = nullptr;
    int algo = 0;

    ~Handle() { gcry_md_close(md); }
};

int gcryHashAlgorithm(HashAlgorithm algorithm) {
    switch (algorithm) {
        case HashAlgorithm::Md5:
            return GCRY_MD_MD5;
        case HashAlgorithm::Sha1:
            return GCRY_MD_SHA1;
        case HashAlgorithm::Ripemd160:
            return GCRY_MD_RMD160;
        case HashAlgorithm::Sha256:
            return GCRY_MD_SHA256;
        case HashAlgorithm::Sha384:
            return GCRY_MD_SHA384;
        case HashAlgorithm::Sha512:
            return GCRY_MD_SHA512;
        case HashAlgorithm::Sha224:
            return GCRY_MD_SHA224;
        default:
            return 0;
    }
}

Hasher::Hasher(HashAlgorithm algorithm, Memory memory) : handle_(std::make_unique<Handle>()) {
    initialize();
    handle_->algo = gcryHashAlgorithm(algorithm);
    if (handle_->algo == 0 ||
        gcry_md_open(
            &handle_->md, handle_->algo, memory == Memory::Secure ? GCRY_MD_FLAG_SECURE : 0) != 0) {
        fail(FailureKind::OpenPgp,
             "unknown hash algorithm: " + std::to_string(static_cast<int>(algorithm)));
    }
}

Hasher::~Hasher() = default;

void Hasher::update(std::span<const std::uint8_t> data) {
    gcry_md_write(handle_->md, data.data(), data.size());
}

std::span<const std::uint8_t> Hasher::digest() {
    return {gcry_md_read(handle_->md, handle_->algo), digestSize()};
}

std::size_t Hasher::digestSize() const {
    return gcry_md_get_algo_dlen(handle_->algo);
}

void Hasher::reset() {
    gcry_md_reset(handle_->md);
}

std::array<std::uint8_t, 20> sha1(std::span<const std::uint8_t> data) {
    initialize();
    std::array<std::uint8_t, 20> out{};
    gcry_md_hash_buffer(GCRY_MD_SHA1, out.data(), data.data(), data.size());
    return out;
}

}  // namespace platform::crypto
