// A contiguous, growable octet buffer that never copies what it holds when it grows: its pages
// come from mmap and grow with mremap, which moves pages instead of copying them. It holds the
// whole input message and the whole plaintext, whose lengths are not known ahead.
#pragma once

#include "platform/io/input_stream.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace platform::io {

class ByteBuffer final : public OutputStream {
  public:
    ByteBuffer() = default;
    ~ByteBuffer() override;
    ByteBuffer(const ByteBuffer&) = delete;
    ByteBuffer& operator=(const ByteBuffer&) = delete;
    ByteBuffer(ByteBuffer&& other) noexcept;
    ByteBuffer& operator=(ByteBuffer&& other) noexcept;

    // Appends; throws std::bad_alloc when the memory cannot be had.
    void write(std::span<const std::uint8_t> data) override;
    void append(std::string_view text);
    // Makes room for at least n more octets and gives all the room there is; the span is
    // writable until the next growth. Throws std::bad_alloc when the memory cannot be had.
    std::span<std::uint8_t> spare(std::size_t n) override;
    // Counts n octets written into spare() as held.
    void commit(std::size_t n) override;
    void reserve(std::size_t capacity);

    const std::uint8_t* data() const { return data_; }

    std::size_t size() const { return size_; }

    // Octets it can hold without growing (growing may move data()).
    std::size_t capacity() const { return capacity_; }

    bool empty() const { return size_ == 0; }

    std::span<const std::uint8_t> view() const { return {data_, size_}; }

    std::string_view text() const { return {reinterpret_cast<const char*>(data_), size_}; }

  private:
    void grow(std::size_t needed);

    std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

// Reads a stream to its end into a buffer: in one read when the stream knows its size.
void readAll(InputStream& in, ByteBuffer& out);

}  // namespace platform::io
