#include "platform/crypto/crc24_sum.h"

#include "platform/crypto/library.h"

#include <new>

#include <gcrypt.h>

namespace platform::crypto {

struct Crc24Sum::Handle {
    gcry_md_hd_t md = nullptr;
};

namespace {

gcry_md_hd_t openCrc24() {
    initialize();
    gcry_md_hd_t md = nullptr;
    if (gcry_md_open(&md, GCRY_MD_CRC24_RFC2440, 0) != 0 || md == nullptr) {
        throw std::bad_alloc();
    }
    return md;
}

}  // namespace

Crc24Sum::Crc24Sum() : handle_(new Handle{openCrc24()}) {}

Crc24Sum::~Crc24Sum() {
    gcry_md_close(handle_->md);
    delete handle_;
}

void Crc24Sum::update(std::span<const std::uint8_t> data) {
    if (!data.empty()) {
        gcry_md_write(handle_->md, data.data(), data.size());
    }
}

std::uint32_t Crc24Sum::value() const {
    // Reading finishes a digest, so the value is read from a copy and the sum can go on.
    gcry_md_hd_t copy = nullptr;
    if (gcry_md_copy(&copy, handle_->md) != 0 || copy == nullptr) {
        throw std::bad_alloc();
    }
    const unsigned char* crc = gcry_md_read(copy, GCRY_MD_CRC24_RFC2440);
    std::uint32_t result =
        crc == nullptr
            ? 0
            : (std::uint32_t{crc[0]} << 16) | (std::uint32_t{crc[1]} << 8) | std::uint32_t{crc[2]};
    gcry_md_close(copy);
    return result;
}

void Crc24Sum::reset() {
    gcry_md_reset(handle_->md);
}

}  // namespace platform::crypto
