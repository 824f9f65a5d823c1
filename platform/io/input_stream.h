// Pull-style byte streams. Decorators (transfer decoders, armor, packet bodies, ciphers,
// inflaters) each own the stream below them; only the bottom of a chain is a view.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace platform::io {

// read() fills up to out.size() octets and returns how many it gave. 0 means the end of the
// data and nothing else (given a non-empty span); short reads are normal. Errors are thrown as
// platform::Failure. There is no close: destructors release, never verify, never throw.
class InputStream {
  public:
    virtual ~InputStream() = default;
    [[nodiscard]] virtual std::size_t read(std::span<std::uint8_t> out) = 0;

    // The octets still to come when the stream knows them ahead (a regular file), so that a
    // reader can size its buffer once; 0 when it does not know. Only a hint: the data may end
    // sooner or later.
    virtual std::size_t sizeHint() const { return 0; }
};

class OutputStream {
  public:
    virtual ~OutputStream() = default;
    virtual void write(std::span<const std::uint8_t> data) = 0;

    // Memory of the stream's own to produce into directly instead of into a buffer that write()
    // then copies: at least `n` octets, or none when the stream lends none (the default). The
    // octets filled at its start are taken with commit(); the span is valid until then.
    virtual std::span<std::uint8_t> spare(std::size_t n) {
        (void)n;
        return {};
    }

    // Takes the first n octets of the last spare() span as written.
    virtual void commit(std::size_t n) { (void)n; }
};

// Reads until out is full or the data ends; returns the count.
[[nodiscard]] std::size_t readFully(InputStream& in, std::span<std::uint8_t> out);

// Reads and discards everything up to the end of the data.
void drain(InputStream& in);

}  // namespace platform::io
