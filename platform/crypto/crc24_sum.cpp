#include "platform/crypto/crc24_sum.h"

#include "platform/crypto/library.h"

#include <new>

#include <gcrypt.h>

namespace platform::crypto {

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

void Crc24Sum::Close::operator()(gcry_md_handle* md) const noexcept {
    gcry_md_close(md);
}

Crc24Sum::Crc24Sum() : md_(openCrc24()) {}

void Crc24Sum::update(std::span<const std::uint8_t> data) {
    if (!data.empty()) {
        gcry_md_write(md_.get(), data.data(), data.size());
    }
}

std::uint32_t Crc24Sum::value() const {
    // Reading finishes a digest, so the value is read from a copy and the sum can go on.
    gcry_md_hd_t copied = nullptr;
    if (gcry_md_copy(&copied, md_.get()) != 0 || copied == nullptr) {
        throw std::bad_alloc();
    }
    std::unique_ptr<gcry_md_handle, Close> copy(copied);
    const unsigned char* crc = gcry_md_read(copy.get(), GCRY_MD_CRC24_RFC2440);
    if (crc == nullptr) {
        return 0;
    }
    return std::uint32_t{crc[0]} << 16 | std::uint32_t{crc[1]} << 8 | std::uint32_t{crc[2]};
}

void Crc24Sum::reset() {
    gcry_md_reset(md_.get());
}

}  // namespace platform::crypto
