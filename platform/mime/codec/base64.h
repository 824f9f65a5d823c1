// Base64 content transfer encoding (RFC 2045, section 6.8): a decoding stream and a line-breaking
// encoder. The decoder is strict about quanta and padding but skips every octet outside the
// alphabet (line breaks, spaces, anything else), as section 6.8 asks of decoders.
#pragma once

#include "platform/codec/radix64.h"
#include "platform/io/input_stream.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace platform::mime {

// Decodes base64 while it is read. A fault throws an Io failure at the read that reaches it: the
// octets decoded before the fault are delivered first (a read stops short of the fault), the next
// read throws, and so does every read after it. The faults, counted in valid characters of the
// current quantum:
// - the data ends after 1 to 3 valid characters of a quantum:
//     "needed 4 valid base64 characters but only got N before EOF";
// - "=" comes after 0 or 1 valid characters of a quantum (a stray "=" between quanta included):
//     "needed at least 2 valid base64 characters, but only got N before padding character (=)";
// - after two valid characters and "=", the data ends before the second "=":
//     "hit EOF while looking for padding characters (=)";
// - after two valid characters and "=", a valid character comes before the second "=":
//     "found valid base64 character after a padding character (=)".
// Each text starts with "BASE64Decoder: Error in encoded stream: " and ends with
// ", the M most recent characters were: \"...\"": the last M (at most 10) characters consumed,
// every octet counted, valid or not, the faulting one included; none when nothing was consumed.
// A complete padded quantum ends only that quantum: decoding goes on after it, so concatenated
// base64 bodies decode as one.
class Base64Decoder final : public io::InputStream {
  public:
    // quoting false: failure texts end before the ", the M most recent characters" part.
    explicit Base64Decoder(std::unique_ptr<io::InputStream> raw, bool quoting = true);
    ~Base64Decoder() override;
    Base64Decoder(const Base64Decoder&) = delete;
    Base64Decoder& operator=(const Base64Decoder&) = delete;

    std::size_t read(std::span<std::uint8_t> out) override;

  private:
    bool refill(std::size_t wanted);
    std::size_t decode(std::span<std::uint8_t> out);
    std::size_t takeSpill(std::span<std::uint8_t> out);
    void fault(const std::string& what);
    std::string recentCharacters() const;

    std::unique_ptr<io::InputStream> raw_;
    bool quoting_;
    std::unique_ptr<std::uint8_t[]> in_;
    std::size_t inPos_ = 0;
    std::size_t inEnd_ = 0;
    bool rawEnded_ = false;
    // Characters consumed before the current input block, and the last ones of them.
    std::uint64_t consumedBefore_ = 0;
    std::uint8_t history_[10] = {};
    std::size_t historyLen_ = 0;
    codec::radix64::Decoder decoder_{codec::radix64::Others::Skipped};
    // A quantum's octets decoded for a read of fewer than 3 octets.
    std::uint8_t spill_[3] = {};
    std::size_t spillPos_ = 0;
    std::size_t spillEnd_ = 0;
    std::optional<std::string> failure_;
};

// Streaming base64 encoder: 76-character lines, each full line followed by CR LF; a last, shorter
// line gets no line break. finish() writes the final quantum with its padding and must be called
// once, after the last write; the destructor writes nothing.
class Base64Encoder final : public io::OutputStream {
  public:
    explicit Base64Encoder(io::OutputStream& out);

    void write(std::span<const std::uint8_t> data) override;
    void finish();

  private:
    io::OutputStream& out_;
    codec::radix64::Encoder encoder_;
};

// The whole of data, or everything the stream gives, base64-encoded into out.
void encodeBase64(std::span<const std::uint8_t> data, io::OutputStream& out);
void encodeBase64(io::InputStream& in, io::OutputStream& out);

}  // namespace platform::mime
