// uuencode decoding ("uuencode", "x-uuencode", "x-uue" transfer encodings): a "begin <mode>
// <name>" line, data lines whose first character gives their length, a line of count 0 and
// "end". The historical format has no RFC; POSIX uuencode(1) describes it.
#pragma once

#include "platform/io/input_stream.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace platform::mime {

// Decodes while it is read; faults throw Io failures at the read that reaches them, after the
// octets of the lines before them, and again at every later read. Lines end at LF, CR or CR LF.
// - Lines before the first that begins with "begin" (letter case kept) are skipped; none at all:
//   "UUDecoder: Missing begin".
// - The mode is the three characters after "begin " (columns 6..8, all present), a decimal
//   integer with an optional sign; otherwise
//   "UUDecoder: Error in mode: For input string: \"<the characters there>\"".
// - The name starts at column 10; a begin line of 10 characters or fewer:
//   "UUDecoder: Missing name: <the begin line>".
// - Empty lines are skipped. A data line whose count character is below " ":
//   "UUDecoder: Buffer format error"; one shorter than its count needs:
//   "UUDecoder: Short buffer error"; characters beyond the count are ignored.
// - The data ends at a line "end" or at a line of count 0, which must be followed by a line
//   "end" ("UUDecoder: Missing End after count 0 line"); the end of the data before either:
//   "UUDecoder: Missing end at EOF". Nothing after "end" is read.
class UuDecoder final : public io::InputStream {
  public:
    // quoting false: "UUDecoder: Missing name" without the begin line.
    explicit UuDecoder(std::unique_ptr<io::InputStream> raw, bool quoting = true);
    ~UuDecoder() override;
    UuDecoder(const UuDecoder&) = delete;
    UuDecoder& operator=(const UuDecoder&) = delete;

    std::size_t read(std::span<std::uint8_t> out) override;

  private:
    bool readLine(std::string& line);
    void readBegin();
    void decodeLine();
    [[noreturn]] void fault(std::string message);

    std::unique_ptr<io::InputStream> raw_;
    bool quoting_;
    std::unique_ptr<std::uint8_t[]> in_;
    std::size_t inPos_ = 0;
    std::size_t inEnd_ = 0;
    bool rawEnded_ = false;
    bool skipLf_ = false;  // the line before ended with CR: a LF right after it belongs to it
    bool begun_ = false;
    bool ended_ = false;
    std::string line_;
    std::string decoded_;
    std::size_t decodedPos_ = 0;
    std::optional<std::string> failure_;
};

}  // namespace platform::mime
