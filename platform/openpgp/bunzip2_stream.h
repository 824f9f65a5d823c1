// Decompressing stream for the BZip2 compression algorithm of RFC 4880 §9.3 (algorithm 3):
// one bzip2 stream, "BZh" and a block-size digit followed by its blocks.
#pragma once

#include "platform/io/input_stream.h"

#include <memory>

namespace platform::openpgp {

// A stream of the decompressed content of the first bzip2 stream in `compressed`; what follows
// its end-of-stream marker (a second, concatenated stream included) is ignored.
// Reads throw an OpenPGP failure when the data does not begin with "BZ", "CRC Error" for a
// damaged block header or a block or stream checksum that differs, and another failure for
// data that ends early. A stream that begins with "BZ" but not with "BZh" and a digit 1 to 9
// has empty content.
std::unique_ptr<io::InputStream> openBunzip2(std::unique_ptr<io::InputStream> compressed);

}  // namespace platform::openpgp
