#include "platform/io/byte_buffer.h"

#include "platform/io/core_dump.h"

#include <cstring>
#include <new>
#include <sys/mman.h>
#include <utility>

namespace platform::io {

namespace {

constexpr std::size_t kPage = 4096;
constexpr std::size_t kFirstCapacity = 64 * 1024;
// Up to this the capacity doubles; beyond it, it grows by a quarter, so that the address space
// of a large buffer (which a memory limit such as Dovecot's vsz_limit counts) stays within a
// quarter of what it holds. mremap moves pages, not octets, so the extra growths cost little.
constexpr std::size_t kDoublingLimit = 64 * 1024 * 1024;

// No buffer asks for transparent huge pages (MADV_HUGEPAGE): on a virtual machine that hands
// free memory back to its host, a 2 MiB page of memory freed a few seconds before costs ten
// times a 4 KiB one to fault in, and a mail server meets a large message after idle more often
// than back to back (docs/performance.md has the figures).

std::size_t roundUp(std::size_t n) {
    // Works because kPage is a power of two: 4097 becomes 8192, while 4096 stays as it is.
    return (n + kPage - 1) & ~(kPage - 1);
}

}  // namespace

ByteBuffer::~ByteBuffer() {
    if (data_ != nullptr) {
        munmap(data_, capacity_);
    }
}

ByteBuffer::ByteBuffer(ByteBuffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr))
    , size_(std::exchange(other.size_, 0))
    , capacity_(std::exchange(other.capacity_, 0)) {}

ByteBuffer& ByteBuffer::operator=(ByteBuffer&& other) noexcept {
    if (this != &other) {
        if (data_ != nullptr) {
            munmap(data_, capacity_);
        }
        // The source is left null and empty, so its destructor unmaps nothing and it can be filled
        // again.
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
        capacity_ = std::exchange(other.capacity_, 0);
    }
    return *this;
}

void ByteBuffer::grow(std::size_t needed) {
    std::size_t capacity = capacity_ == 0 ? kFirstCapacity : capacity_;
    while (capacity < needed) {
        if (capacity > SIZE_MAX / 2) {
            throw std::bad_alloc();
        }
        capacity = capacity < kDoublingLimit ? capacity * 2 : capacity + capacity / 4;
    }
    capacity = roundUp(capacity);
    void* mapped =
        data_ == nullptr
            ? mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)
            : mremap(data_, capacity_, capacity, MREMAP_MAYMOVE);
    if (mapped == MAP_FAILED) {
        throw std::bad_alloc();
    }
    // The message, the plaintext and the result live here.
    excludeFromCoreDumps(mapped, capacity);
    data_ = static_cast<std::uint8_t*>(mapped);
    capacity_ = capacity;
}

void ByteBuffer::reserve(std::size_t capacity) {
    if (capacity > capacity_) {
        grow(capacity);
    }
}

std::span<std::uint8_t> ByteBuffer::spare(std::size_t n) {
    // Keeps size_ + n from wrapping to a small sum that would seem to fit.
    if (n > SIZE_MAX - size_) {
        throw std::bad_alloc();
    }
    if (size_ + n > capacity_) {
        grow(size_ + n);
    }
    return {data_ + size_, capacity_ - size_};
}

void ByteBuffer::commit(std::size_t n) {
    // Unchecked: n must not exceed the span that spare() last gave.
    size_ += n;
}

void ByteBuffer::write(std::span<const std::uint8_t> data) {
    if (data.empty()) {
        return;
    }
    // The destination is taken after any growth. The data must not lie in this buffer, because
    // growing may move it before the copy.
    std::span<std::uint8_t> room = spare(data.size());
    std::memcpy(room.data(), data.data(), data.size());
    size_ += data.size();
}

void ByteBuffer::append(std::string_view text) {
    write({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

void readAll(InputStream& in, ByteBuffer& out) {
    constexpr std::size_t kReadSize = 256 * 1024;
    // One octet beyond the expected size, so that the read which finds the end needs no growth.
    std::size_t expected = in.sizeHint();
    // A hint of 0 means the size is unknown. The bound keeps the sum below from wrapping, and a
    // stream longer than its hint is still read to the end by the loop.
    if (expected != 0 && expected < SIZE_MAX - out.size() - 1) {
        out.reserve(out.size() + expected + 1);
    }
    for (;;) {
        std::span<std::uint8_t> room = out.spare(kReadSize);
        std::size_t n = in.read(room);
        if (n == 0) {
            return;
        }
        out.commit(n);
    }
}

}  // namespace platform::io
