// Quoted-printable content transfer encoding (RFC 2045, section 6.7): a decoding stream that never
// fails and an encoder that writes lines of at most 76 characters with CR LF line breaks.
#pragma once

#include "platform/io/input_stream.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace platform::mime {

// Decodes quoted-printable while it is read; no input makes it fail. Readings of section 6.7:
// - "=" and two hexadecimal digits (either case) give one octet;
// - a soft line break is removed: "=" followed by CR LF, a lone LF or a lone CR, or by the end of
//   the data, with any spaces and tabs between the "=" and the break;
// - spaces and tabs that end a line (before CR, LF or the end of the data) are removed, as rule 3
//   asks: transports add and strip them, so they carry nothing;
// - any other "=" sequence is malformed and kept literally ("=4G" stays "=4G");
// - hard line breaks pass through as they are.
class QuotedPrintableDecoder final : public io::InputStream {
  public:
    explicit QuotedPrintableDecoder(std::unique_ptr<io::InputStream> raw);
    ~QuotedPrintableDecoder() override;
    QuotedPrintableDecoder(const QuotedPrintableDecoder&) = delete;
    QuotedPrintableDecoder& operator=(const QuotedPrintableDecoder&) = delete;

    std::size_t read(std::span<std::uint8_t> out) override;

  private:
    enum class State { Text, Space, Equals, EqualsHex, EqualsSpace, SoftCr };

    std::size_t decode(std::span<std::uint8_t> out);
    void finishAtEnd(std::span<std::uint8_t> out, std::size_t& produced);

    std::unique_ptr<io::InputStream> raw_;
    std::unique_ptr<std::uint8_t[]> in_;
    std::size_t inPos_ = 0;
    std::size_t inEnd_ = 0;
    bool rawEnded_ = false;
    State state_ = State::Text;
    std::uint8_t hex_ = 0;  // the first digit after "=" in EqualsHex
    std::string white_;  // spaces and tabs held until the next octet shows whether they end a line
    std::string spill_;  // decoded octets that did not fit the caller's span
    std::size_t spillPos_ = 0;
};

// Streaming quoted-printable encoder. Every line break of the content (CR LF, a lone CR, a lone
// LF) is written as CR LF; lines, the soft break "=" included, hold at most 76 characters; "=",
// and octets outside 33..126 other than a space or tab inside a line, are written as "=XX" in
// upper-case hexadecimal; a space or tab that ends a line or the content is written as =20 / =09.
// finish() must be called once, after the last write; the destructor writes nothing.
class QuotedPrintableEncoder final : public io::OutputStream {
  public:
    explicit QuotedPrintableEncoder(io::OutputStream& out) : out_(out) {}

    void write(std::span<const std::uint8_t> data) override;
    void finish();

  private:
    io::OutputStream& out_;
    std::size_t column_ = 0;
    int white_ = -1;  // a space or tab not yet written: whether it ends a line is not known yet
    bool afterCr_ = false;
};

void encodeQuotedPrintable(std::span<const std::uint8_t> data, io::OutputStream& out);
void encodeQuotedPrintable(io::InputStream& in, io::OutputStream& out);

}  // namespace platform::mime
