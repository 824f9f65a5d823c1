// Reading a header block (RFC 5322 section 2.2, RFC 2045 section 3) into a header list.
//
// Lines end at LF, CR or CR LF. A line beginning with SP or HT (a line of only spaces and tabs
// too) continues the header before it and is joined to it with CR LF. The block ends at the first
// empty line or at the end of the data. Octets are taken one for one as characters.
#pragma once

#include "platform/io/input_stream.h"
#include "platform/mime/header_list.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace platform::mime {

struct HeaderBlock {
    HeaderList headers;
    // Offset of the first octet after the line that ends the block (after the empty line's line
    // break), or the size of the data when the block runs to its end.
    std::size_t end = 0;
    // True when an empty line ended the block, false when the data ended first.
    bool terminated = false;
};

// Reads the header block at the start of `octets`; never fails.
HeaderBlock readHeaderBlock(std::span<const std::uint8_t> octets);

// Whether one physical line (without its line break) reads as a header field line: a field name
// of printable ASCII other than ':' directly followed by ':' (RFC 5322 §2.2, §3.6.8), or a
// continuation line beginning with SP or HT.
bool isHeaderFieldLine(std::string_view line) noexcept;

// Whether the octets begin with a header block: an empty line, and before it only header field
// and continuation lines. Text without one must not lose its lines to a header list.
bool beginsWithHeaderBlock(std::span<const std::uint8_t> octets) noexcept;

// Reads header lines from `in` up to the first empty line or the end of the data. Reads only as
// far as the next octet it needs (through a lookahead buffer: what the stream gives in one read
// may be buffered beyond the empty line, but no further read is made). A failure of the stream
// is raised as the MIME failure "Error in input stream" wrapping it.
HeaderList readHeaderLines(io::InputStream& in);

}  // namespace platform::mime
