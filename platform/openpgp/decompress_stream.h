// Decompression of a compressed data packet's content (RFC 4880 §5.6, §9.3): uncompressed,
// ZIP (raw deflate, RFC 1951), ZLIB (RFC 1950) and BZip2, as streams.
#pragma once

#include "platform/io/input_stream.h"
#include "platform/openpgp/wire_names.h"

#include <cstdint>
#include <memory>

namespace platform::openpgp {

// A stream of the decompressed content of `compressed`, the packet body after its algorithm
// octet. Throws "can't recognise compression algorithm: N" for an unknown algorithm; the
// returned stream throws OpenPGP failures for damaged data as it is read.
std::unique_ptr<io::InputStream> openDecompressed(CompressionAlgorithm algorithm,
                                                  std::unique_ptr<io::InputStream> compressed);

}  // namespace platform::openpgp
